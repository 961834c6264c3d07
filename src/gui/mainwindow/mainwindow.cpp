#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "desktop/fieldhelp.h"
#include "dialogs/passworddialog.h"
#include "dialogs/quickstartwindow.h"
#include "files/listfile.h"
#include "files/listrules.h"
#include "mainwindow/keyrouter.h"
#include "messages.h"
#include "widgets/filelistbox.h"
#include "widgets/glyphbutton.h"
#include "widgets/imagecontrol.h"
#include "widgets/owncolours.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

static void initResources() {
    Q_INIT_RESOURCE(tessaryn);
}

namespace {

// The built-in start picture, 320 x 240.
const QString kStartPicture = QStringLiteral(":/startpicture.jpg");

// The application's colours with every role marked as set. The window
// itself is black (around the picture); a widget given the application's
// palette as it comes, with no role marked, would take that black from the
// window instead, and its black text would not show.
QPalette applicationColours() {
    QPalette colours = QApplication::palette();
    colours.setResolveMask(~QPalette::ResolveMask(0));
    return colours;
}

QWidget* makePanel(QWidget* parent, const QString& name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    return panel;
}

} // namespace

TForm1::TForm1(const QStringList& commandLineFiles, QWidget* parent)
    : QMainWindow(parent), m_commandLineFiles(commandLineFiles) {
    initResources();
    // A skin would otherwise stop the window's font from reaching the
    // controls it styles, and the font command must reach them all. Set
    // before the first control exists, so every window of the program takes
    // fonts the same way, skinned or not.
    QApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tessaryn"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setOwnColours(this, pal);
    setAutoFillBackground(true);

    createControls();
    createActions();
    createMenus();
    // Each control has its own colours or its parent's from the start, as
    // after a skin came off.
    applyOwnColours(this);
    resize(482, 302 + menuBar()->sizeHint().height());

    m_keyRouter = new KeyRouter(this);
    qApp->installEventFilter(m_keyRouter);

    FormCreate();
}

TForm1::~TForm1() {
    // A running search hands entries to the lists: end it before they go.
    stopSearches();
    qApp->removeEventFilter(m_keyRouter);
}

// ---- Controls, commands, menus ------------------------------------------------

void TForm1::createControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto* stack = new QGridLayout(client);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    setCentralWidget(client);

    // The list view: title, one of the two lists, button bar.
    m_panel1 = makePanel(client, QStringLiteral("Panel1"));
    auto* listLayout = new QVBoxLayout(m_panel1);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);

    m_panelTitle = new QLabel(m_panel1);
    m_panelTitle->setObjectName(QStringLiteral("PanelTitle"));
    m_panelTitle->setFixedHeight(41);
    m_panelTitle->setAlignment(Qt::AlignCenter);
    m_panelTitle->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_panelTitle->setAutoFillBackground(true);
    setOwnColours(m_panelTitle, applicationColours());
    listLayout->addWidget(m_panelTitle);

    m_listBoxJPG = new FileListBox(m_panel1);
    m_listBoxJPG->setObjectName(QStringLiteral("ListBoxJPG"));
    setOwnColours(m_listBoxJPG, applicationColours());
    listLayout->addWidget(m_listBoxJPG, 1);
    m_listBoxXXX = new FileListBox(m_panel1);
    m_listBoxXXX->setObjectName(QStringLiteral("ListBoxXXX"));
    setOwnColours(m_listBoxXXX, applicationColours());
    listLayout->addWidget(m_listBoxXXX, 1);
    connect(m_listBoxJPG, &FileListBox::userSelected, this,
            [this] { runCommand([this] { ListBoxJPGClick(); }); });
    connect(m_listBoxXXX, &FileListBox::userSelected, this,
            [this] { runCommand([this] { ListBoxXXXClick(); }); });
    connect(m_listBoxJPG, &FileListBox::userDoubleClicked, this,
            [this] { runCommand([this] { ListBoxJPGDblClick(); }); });
    connect(m_listBoxXXX, &FileListBox::userDoubleClicked, this,
            [this] { runCommand([this] { ListBoxXXXDblClick(); }); });

    m_panel2 = makePanel(m_panel1, QStringLiteral("Panel2"));
    m_panel2->setFixedHeight(41);
    m_panel2->setAutoFillBackground(true);
    setOwnColours(m_panel2, applicationColours());
    listLayout->addWidget(m_panel2);
    auto* buttons = new QHBoxLayout(m_panel2);
    buttons->setContentsMargins(0, 8, 0, 8);
    buttons->setSpacing(0);
    auto makeButton = [this](const QString& name, const QString& caption,
                             QStyle::StandardPixmap glyph, const QString& hint) {
        auto* b = new GlyphButton(glyph, caption, m_panel2);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setFixedHeight(25);
        b->setAutoDefault(false);
        return b;
    };
    m_buttonScanThread =
        makeButton("ButtonScanThread", "&Search", QStyle::SP_BrowserReload, "Scan for files");
    m_buttonRemove = makeButton("ButtonRemove", "&Remove", QStyle::SP_DialogDiscardButton,
                                "Remove the current entry from the list");
    m_buttonClear = makeButton("ButtonClear", "&Clear", QStyle::SP_DialogCancelButton,
                               "Clear all entries from the list");
    m_buttonClose =
        makeButton("ButtonClose", "&Close", QStyle::SP_DialogCloseButton, "Close application");
    // Search and Remove keep their place at the left, Clear and Close at the right.
    buttons->addSpacing(40);
    buttons->addWidget(m_buttonScanThread);
    buttons->addSpacing(25);
    buttons->addWidget(m_buttonRemove);
    buttons->addStretch(1);
    buttons->addSpacing(25);
    buttons->addWidget(m_buttonClear);
    buttons->addSpacing(29);
    buttons->addWidget(m_buttonClose);
    buttons->addSpacing(63);
    connect(m_buttonScanThread, &QPushButton::clicked, this,
            [this] { runCommand([this] { OpenSearchWindow(); }); });
    connect(m_buttonClear, &QPushButton::clicked, this,
            [this] { runCommand([this] { ButtonClearClick(); }); });
    connect(m_buttonClose, &QPushButton::clicked, this,
            [this] { runCommand([this] { ButtonCloseClick(); }); });

    // The image view: the picture centred on black.
    m_panelImage = makePanel(client, QStringLiteral("PanelImage"));
    m_panelImage->setFocusPolicy(Qt::StrongFocus);
    QPalette black = m_panelImage->palette();
    black.setColor(QPalette::Window, Qt::black);
    setOwnColours(m_panelImage, black);
    m_panelImage->setAutoFillBackground(true);
    auto* imageLayout = new QVBoxLayout(m_panelImage);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    m_image1 = new ImageControl(m_panelImage);
    m_image1->setObjectName(QStringLiteral("Image1"));
    {
        QFile start(kStartPicture);
        JpegPicture picture;
        if (start.open(QIODevice::ReadOnly) && picture.loadFromData(start.readAll()))
            m_image1->setPicture(picture);
    }
    imageLayout->addWidget(m_image1);
    connect(m_image1, &ImageControl::doubleClicked, this,
            [this] { runCommand([this] { Image1DblClick(); }); });

    // Both panels fill the client area; the image panel lies on top.
    stack->addWidget(m_panel1, 0, 0);
    stack->addWidget(m_panelImage, 0, 0);
    m_panelImage->raise();
    m_panel1->hide();
    m_panelImage->hide();

    // The Clear button is the window's cancel button: Esc presses it while
    // it can be used, that is while a list is shown (Encrypt All may leave
    // the list panel behind the picture).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (shownList() != ListKind::None && m_buttonClear->isVisibleTo(this) &&
            m_panel1->isVisible() && m_buttonClear->isEnabled())
            m_buttonClear->click();
    });
}

QAction* TForm1::addAction(const QString& name, const QString& caption, void (TForm1::*handler)(),
                           const QKeySequence& shortcut, const QString& hint) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (!hint.isEmpty()) {
        const int bar = hint.indexOf(QLatin1Char('|'));
        a->setToolTip(bar < 0 ? hint : hint.left(bar));
        a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    }
    if (handler)
        connect(a, &QAction::triggered, this,
                [this, handler] { runCommand([this, handler] { (this->*handler)(); }); });
    m_actions.insert(name, a);
    QWidget::addAction(a);
    return a;
}

QAction* TForm1::action(const QString& name) const {
    return m_actions.value(name);
}

void TForm1::createActions() {
    // File
    addAction("ActionFileOpen", "&Open", &TForm1::ActionFileOpenExecute);
    addAction("FileSaveAs1", "Save &As...", &TForm1::FileSaveAs1Execute, {},
              "Save As|Saves the active file with a new name");
    addAction("ActionFilePrint", "&Print", &TForm1::Print1Click);
    addAction("ActionFilePrinterSetup", "Printer &Setup", &TForm1::PrinterSetup1Click);
    addAction("ActionFileProperties", "&Properties", &TForm1::ActionFilePropertiesExecute);
    addAction("Exit1", "E&xit", &TForm1::Exit1Click, QKeySequence(Qt::ALT | Qt::Key_X));
    // Search
    addAction("ActionSearchFiles", "&Find Files", &TForm1::ActionSearchFilesExecute,
              QKeySequence(Qt::CTRL | Qt::Key_S));
    // View
    addAction("ActionViewImage", "&Image", &TForm1::ActionViewListBoxImageExecute,
              QKeySequence(Qt::CTRL | Qt::Key_I))
        ->setCheckable(true);
    addAction("ActionViewJPG", "&JPEG List", &TForm1::ActionViewJPGExecute,
              QKeySequence(Qt::CTRL | Qt::Key_J))
        ->setCheckable(true);
    addAction("ActionViewXXX", "&XXX List", &TForm1::ActionViewXXXExecute,
              QKeySequence(Qt::CTRL | Qt::Key_X))
        ->setCheckable(true);
    // The command has no shortcut of its own; its menu item carries Ctrl+Q.
    addAction("ActionViewQuickStart", "&Quick Start", &TForm1::ActionViewQuickStartExecute,
              QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Options
    addAction("ActionOptionEncrypt", "&Encrypt", &TForm1::ActionOptionEncryptExecute);
    addAction("ActionOptionDecrypt", "&Decrypt", &TForm1::ActionOptionDecryptExecute);
    addAction("ActionOptionRemove", "&Remove", &TForm1::ActionOptionRemoveExecute);
    addAction("ActionOptionEncryptAll", "Encrypt A&ll", &TForm1::ActionOptionEncryptAllExecute,
              QKeySequence(Qt::CTRL | Qt::Key_E));
    addAction("ActionOptionDecryptAll", "Decrypt &All", &TForm1::ActionOptionDecryptAllExecute,
              QKeySequence(Qt::CTRL | Qt::Key_D));
    addAction("ActionOptionFont", "&Font", &TForm1::ActionOptionFontExecute);
    addAction("ActionOptionsImage", "&Image", &TForm1::ActionOptionsImageExecute);
    addAction("ActionOptionsPassword", "Pass&word", &TForm1::ActionOptionsPasswordExecute);
    // Options / Skins: the tag of each item is its skin choice.
    const std::array<std::pair<const char*, const char*>, 3> skins = {
        {{"SkinXP", "&Blue"}, {"SkinSilver", "&Silver"}, {"SkinGreen", "&Green"}}};
    for (int tag = 0; tag < 3; ++tag) {
        QAction* a = addAction(skins[tag].first, skins[tag].second, nullptr);
        a->setCheckable(true);
        a->setData(tag);
        connect(a, &QAction::triggered, this,
                [this, tag] { runCommand([this, tag] { SkinClick(tag); }); });
    }
    addAction("SkinNone", "&Unskin", &TForm1::SkinNoneClick)->setCheckable(true);
    action("SkinNone")->setData(3);
    addAction("SkinLoad", "&Load", &TForm1::SkinLoadClick)->setCheckable(true);
    action("SkinLoad")->setData(4);
    // Help and Internet. The menu shows "&Index" and "Send &Mail For Help  "
    // for the commands captioned "&Topic Search" and "Send &Mail".
    addAction("HelpTopicSearch1", "&Index", &TForm1::HelpTopicSearch1Execute, {}, "Topic Search")
        ->setIconText("&Topic Search");
    addAction("HelpContents1", "&Contents", &TForm1::HelpContents1Execute, {}, "Help Contents");
    addAction("HelpOnHelp1", "&Help on Help", &TForm1::HelpOnHelp1Execute, {}, "Help on help");
    addAction("ActionHelpOnWeb", "Help On &Web", &TForm1::ActionHelpOnWebExecute);
    addAction("ActionSendMail", "Send &Mail For Help  ", &TForm1::ActionSendMailExecute)
        ->setIconText("Send &Mail");
    addAction("HelpAbout", "&About", &TForm1::HelpAboutExecute);
    addAction("BrowseURL1", "&Browse URL", &TForm1::BrowseURL1Execute, {}, "Browse URL");
    addAction("SendMail2", "&Send Mail...", &TForm1::SendMail2Execute, {}, "Send email");

    connect(m_buttonRemove, &QPushButton::clicked, action("ActionOptionRemove"), &QAction::trigger);
    // The Remove button follows its command's enabled state.
    connect(action("ActionOptionRemove"), &QAction::enabledChanged, m_buttonRemove,
            &QPushButton::setEnabled);
}

void TForm1::createMenus() {
    auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (QLatin1String(name) == QLatin1String("-"))
                menu->addSeparator();
            else
                menu->addAction(action(QString::fromLatin1(name)));
        }
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    bar->setAutoFillBackground(true);
    setOwnColours(bar, applicationColours());

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    add(file, {"ActionFileOpen", "-", "FileSaveAs1", "-", "ActionFilePrint",
               "ActionFilePrinterSetup", "-", "ActionFileProperties", "-", "Exit1"});
    QMenu* search = bar->addMenu(QStringLiteral("&Search"));
    search->setObjectName(QStringLiteral("Search1"));
    add(search, {"ActionSearchFiles"});
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("View1"));
    add(view, {"ActionViewImage", "ActionViewJPG", "ActionViewXXX", "-", "ActionViewQuickStart"});
    QMenu* internet = bar->addMenu(QStringLiteral("&Internet"));
    internet->setObjectName(QStringLiteral("Internet1"));
    add(internet, {"BrowseURL1", "SendMail2"});
    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("Options1"));
    add(options, {"ActionOptionEncrypt", "ActionOptionDecrypt", "-", "ActionOptionRemove", "-",
                  "ActionOptionEncryptAll", "ActionOptionDecryptAll", "-", "ActionOptionFont", "-",
                  "ActionOptionsImage", "-", "ActionOptionsPassword", "-"});
    QMenu* skins = options->addMenu(QStringLiteral("S&kins"));
    skins->setObjectName(QStringLiteral("Skins1"));
    add(skins, {"SkinXP", "SkinSilver", "SkinGreen", "SkinNone", "SkinLoad"});
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    add(help, {"HelpTopicSearch1", "HelpContents1", "HelpOnHelp1", "-", "ActionHelpOnWeb",
               "ActionSendMail", "-", "HelpAbout"});

    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    add(m_popupMenu1,
        {"ActionOptionEncryptAll", "ActionOptionDecryptAll", "-", "ActionOptionEncrypt",
         "ActionOptionDecrypt", "-", "ActionOptionRemove", "-", "ActionFileOpen", "FileSaveAs1",
         "ActionViewImage", "-", "ActionFilePrint", "-", "ActionFileProperties"});
}

// ---- Faces ------------------------------------------------------------------------

FileListBox* TForm1::listBox(ListKind kind) const {
    switch (kind) {
    case ListKind::Jpg:
        return m_listBoxJPG;
    case ListKind::Xxx:
        return m_listBoxXXX;
    case ListKind::None:
        break;
    }
    return nullptr;
}

// Each list box's own visibility flag decides, as the commands ask it.
bool TForm1::jpgListShown() const {
    return !m_listBoxJPG->isHidden();
}

bool TForm1::xxxListShown() const {
    return !m_listBoxXXX->isHidden();
}

bool TForm1::listShown(ListKind kind) const {
    return kind == ListKind::Jpg ? jpgListShown() : xxxListShown();
}

bool TForm1::imagePanelShown() const {
    return !m_panelImage->isHidden();
}

ListKind TForm1::shownList() const {
    if (jpgListShown())
        return ListKind::Jpg;
    if (xxxListShown())
        return ListKind::Xxx;
    return ListKind::None;
}

// ---- Start ------------------------------------------------------------------------

void TForm1::FormCreate() {
    // Each step runs on its own: an error is reported and the next step goes
    // on, so the password dialog opens and the lists are never lost.
    // 1. File dialogs: a name of a file that does not exist is accepted (the
    // viewer reports it); Save As does not ask before replacing a file.
    runCommand([this] {
        m_openDialog1 = new QFileDialog(this);
        m_openDialog1->setObjectName(QStringLiteral("OpenDialog1"));
        m_openDialog1->setOption(QFileDialog::DontUseNativeDialog);
        m_openDialog1->setFileMode(QFileDialog::AnyFile);
        m_openDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        m_saveDialog1 = new QFileDialog(this);
        m_saveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
        m_saveDialog1->setOption(QFileDialog::DontUseNativeDialog);
        m_saveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
        m_saveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    });
    // 2. Image view with the start picture.
    m_listBoxJPG->hide();
    m_listBoxXXX->hide();
    m_panelImage->show();
    m_image1->show();
    // 3. State.
    m_state.loadFailed = false;
    m_state.lastList = ListKind::None;
    m_state.firstActivation = true;
    m_state.startAnimation = true;
    m_state.activeDialogName = QStringLiteral("Form1");
    m_state.pendingEncryptAll = false;
    m_state.pendingDecryptAll = false;
    m_state.searchWindowOpen = false;
    m_state.noFilesPrompt = false;
    m_state.showQuickStart = false;
    // 4. Built-in values.
    runCommand([this] { setBuiltInValues(); });
    // 5. Check marks.
    action("ActionViewImage")->setChecked(true);
    action("ActionViewJPG")->setChecked(false);
    action("ActionViewXXX")->setChecked(false);
    // 6. File commands start disabled.
    for (const char* name : {"ActionFileProperties", "FileSaveAs1", "ActionFilePrint",
                             "ActionOptionDecrypt", "ActionOptionEncrypt", "ActionOptionDecryptAll",
                             "ActionOptionEncryptAll", "ActionOptionRemove"})
        action(QString::fromLatin1(name))->setEnabled(false);
    // 7. The Open dialog offers every picture kind the loader knows.
    resetOpenDialogFilters();
    // 8. Load progress is shown in the caption.
    installProgressHandler();
    // 9. - 14. Settings.
    // (9) "Quick Start" and the image options.
    runCommand([this] { readImageOptions(); });
    runCommand([this] { checkVersion(); });
    runCommand([this] { SetJPEGOptions(); });
    runCommand([this] { readFolders(); });
    runCommand([this] { readWindowPlacement(); });
    runCommand([this] { readWindowFont(); });
    // 15. Lists.
    FileLoad();
    // 16. Password dialog, modeless.
    runCommand([this] { ActionOptionsPasswordExecute(); });
    // 17. Stored skin.
    runCommand([this] { RestoreSkin(); });
}

void TForm1::applyWindowFont() {
    const FontSettings& s = m_state.font;
    QFont f = font();
    f.setPointSize(s.size > 0 ? s.size : 8);
    if (!s.name.isEmpty())
        f.setFamily(s.name);
    // A stored bold flag sets the style to bold alone; the others add to it.
    f.setBold(s.bold);
    f.setItalic(s.italic);
    f.setUnderline(s.underline);
    f.setStrikeOut(s.strikeout);
    setFont(f);
}

bool TForm1::event(QEvent* event) {
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        runCommand([this] { FormActivate(); });
    return result;
}

void TForm1::FormActivate() {
    if (m_state.firstActivation) {
        m_state.firstActivation = false;
        if (m_state.showQuickStart) {
            // The password dialog waits behind the quick start window and
            // takes the focus once that closes.
            TFormQuickStart* quickStart = openQuickStart();
            if (TFormPassword* dialog = m_currentPasswordDialog)
                connect(quickStart, &TFormQuickStart::closed, dialog, &TFormPassword::takeFocus);
        } else if (TFormPassword* dialog = m_currentPasswordDialog) {
            // Once this activation is through, the dialog takes the focus.
            QTimer::singleShot(0, dialog, [dialog] { dialog->takeFocus(); });
        }
    } else if (m_state.startAnimation) {
        m_state.startAnimation = false;
        RunStartAnimation();
    }
    if (m_state.pendingEncryptAll) {
        m_state.noFilesPrompt = true;
        m_state.pendingEncryptAll = false;
        ActionOptionEncryptAllExecute();
        m_state.noFilesPrompt = false;
    }
    if (m_state.pendingDecryptAll) {
        m_state.noFilesPrompt = true;
        m_state.pendingDecryptAll = false;
        ActionOptionDecryptAllExecute();
        m_state.noFilesPrompt = false;
    }
}

void TForm1::RunStartAnimation() {
    // The picture as it is now, decoded at 1/8, 1/4, 1/2 and 1/1, then
    // stretched to the control. No input is taken meanwhile.
    if (!m_image1->hasImage())
        return;
    JpegPicture& picture = m_image1->picture();
    picture.setPixelFormat(0);
    picture.setGrayscale(false);
    picture.setPerformance(0);
    picture.setProgressiveDisplay(false);
    picture.setProgressiveEncoding(false);
    m_image1->setProportional(false);
    m_image1->setStretch(false);
    m_image1->setIncrementalDisplay(false);
    for (int scale : {3, 2, 1, 0}) {
        picture.setScale(scale);
        m_image1->ensureDecoded();
        repaint();
        QThread::msleep(m_animationStepDelay);
    }
    m_image1->setStretch(true);
    repaint();
    QThread::msleep(m_animationStepDelay);
}

void TForm1::LoadParameters() {
    for (const QString& argument : m_commandLineFiles) {
        if (isShowableArgument(argument)) {
            m_state.startAnimation = false;
            runCommand([this, &argument] { ShowImageFile(argument); });
        } else {
            messages().information(kInvalidFiletypeMessage);
        }
    }
}

void TForm1::EnableOrDisable() {
    const ListKind shown = shownList();
    if (shown == ListKind::None)
        return;
    setFileFromListBox(shown);
    FileListBox* list = listBox(shown);
    const FileCommandStates s = fileCommandStates(shown, list->selectedIndex() >= 0, list->count());
    action("ActionOptionRemove")->setEnabled(s.remove);
    action("ActionOptionEncrypt")->setEnabled(s.encrypt);
    action("ActionOptionDecrypt")->setEnabled(s.decrypt);
    action("ActionOptionEncryptAll")->setEnabled(s.encryptAll);
    action("ActionOptionDecryptAll")->setEnabled(s.decryptAll);
    action("ActionViewImage")->setEnabled(s.viewImage);
    action("ActionFileProperties")->setEnabled(s.properties);
    action("ActionFilePrint")->setEnabled(s.print);
    action("FileSaveAs1")->setEnabled(s.saveAs);
}

void TForm1::Exit1Click() {
    close();
}

void TForm1::ButtonCloseClick() {
    close();
}

void TForm1::PopupMenu1Popup() {
    EnableOrDisable();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    runCommand([this] { PopupMenu1Popup(); });
    m_popupMenu1->popup(event->globalPos());
    event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_centreOnShow && !event->spontaneous()) {
        m_centreOnShow = false;
        if (QScreen* screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Running searches hand over what they found so far, so the lists saved
    // below are complete. They go on: a failed save keeps the window open.
    handOverSearchFinds();
    // Settings first, then the lists; a failure keeps the window open.
    bool saved = runCommand([this] {
        RegistrySave();
        FileSave();
    });
    if (saved) {
        // The close goes ahead: the searches end now. Whatever they found
        // meanwhile (a message shown while saving lets them go on) is saved too.
        const qsizetype listed = m_listBoxJPG->count() + m_listBoxXXX->count();
        stopSearches();
        if (m_listBoxJPG->count() + m_listBoxXXX->count() != listed)
            saved = runCommand([this] { FileSave(); });
    }
    if (saved)
        event->accept();
    else
        event->ignore();
}

// ---- Lists ---------------------------------------------------------------------

void TForm1::FileLoad() {
    for (ListKind kind : {ListKind::Jpg, ListKind::Xxx}) {
        ListFileKeeper& file = kind == ListKind::Jpg ? m_jpgListFile : m_xxxListFile;
        runCommand([this, kind, &file] {
            if (std::optional<QStringList> entries =
                    file.load(listFilePath(m_state.programFolder, kind)))
                listBox(kind)->setEntries(*entries);
        });
    }
}

void TForm1::FileSave() {
    ensureDataFolder(m_state.programFolder);
    m_jpgListFile.save(listFilePath(m_state.programFolder, ListKind::Jpg), m_listBoxJPG->entries());
    m_xxxListFile.save(listFilePath(m_state.programFolder, ListKind::Xxx), m_listBoxXXX->entries());
}

void TForm1::viewFromList(ListKind kind) {
    setFileFromListBox(kind);
    if (!m_state.loadFailed)
        ActionViewImageExecute();
}

void TForm1::setFileFromListBox(ListKind kind) {
    m_state.currentFile = m_state.openDialogFileName;
    FileListBox* list = listBox(kind);
    const int selected = list->selectedIndex();
    if (selected < 0)
        return;
    m_state.currentFile = list->entry(selected);
    ShowImageFile(m_state.currentFile);
}

void TForm1::SetFileFromListBoxJPG() {
    setFileFromListBox(ListKind::Jpg);
}

void TForm1::SetFileFromListBoxXXX() {
    setFileFromListBox(ListKind::Xxx);
}

void TForm1::ListBoxJPGClick() {
    EnableOrDisable();
}

void TForm1::ListBoxXXXClick() {
    EnableOrDisable();
}

void TForm1::listDoubleClicked(ListKind kind) {
    if (!listShown(kind))
        return;
    if (listBox(kind)->count() > 0) {
        viewFromList(kind);
    } else {
        OpenSearchWindow();
    }
}

void TForm1::ListBoxJPGDblClick() {
    listDoubleClicked(ListKind::Jpg);
}

void TForm1::ListBoxXXXDblClick() {
    listDoubleClicked(ListKind::Xxx);
}

void TForm1::ActionOptionRemoveExecute() {
    for (ListKind kind : {ListKind::Jpg, ListKind::Xxx}) {
        FileListBox* list = listBox(kind);
        const int selected = list->selectedIndex();
        if (!listShown(kind) || selected < 0)
            continue;
        list->deleteAt(selected);
        list->setSelectedIndex(-1);
    }
    // Remove, and Encrypt or Decrypt of that list, have nothing left to act on.
    disableCommandsWithoutEntry();
}

void TForm1::ButtonClearClick() {
    if (jpgListShown())
        m_listBoxJPG->clear();
    else
        m_listBoxXXX->clear();
    disableCommandsWithoutEntry();
}

void TForm1::disableCommandsWithoutEntry() {
    const ListKind shown = shownList();
    if (shown == ListKind::None || listBox(shown)->selectedIndex() < 0)
        action("ActionOptionRemove")->setEnabled(false);
    if (m_listBoxJPG->selectedIndex() < 0)
        action("ActionOptionEncrypt")->setEnabled(false);
    if (m_listBoxXXX->selectedIndex() < 0)
        action("ActionOptionDecrypt")->setEnabled(false);
}

// ---- Views and keys ------------------------------------------------------------

void TForm1::showList(ListKind kind) {
    const bool jpg = kind == ListKind::Jpg;
    m_state.lastList = kind;
    m_panelTitle->setText(jpg ? kJpegListTitle : kXxxListTitle);
    action("ActionViewJPG")->setChecked(jpg);
    action("ActionViewImage")->setChecked(false);
    action("ActionViewXXX")->setChecked(!jpg);
    m_panelImage->hide();
    m_panel1->show();
    listBox(kind)->show();
    listBox(jpg ? ListKind::Xxx : ListKind::Jpg)->hide();
    if (listBox(kind)->count() > 0)
        listBox(kind)->setFocus(Qt::OtherFocusReason);
    else
        m_buttonScanThread->setFocus(Qt::OtherFocusReason);
    EnableOrDisable();
}

void TForm1::ActionViewJPGExecute() {
    showList(ListKind::Jpg);
}

void TForm1::ActionViewXXXExecute() {
    showList(ListKind::Xxx);
}

void TForm1::ActionViewImageExecute() {
    action("ActionViewImage")->setChecked(true);
    action("ActionViewJPG")->setChecked(false);
    action("ActionViewXXX")->setChecked(false);
    m_panelImage->show();
    m_listBoxJPG->hide();
    m_listBoxXXX->hide();
    m_panel1->hide();
    m_panelImage->setFocus(Qt::OtherFocusReason);
}

void TForm1::ActionViewListBoxImageExecute() {
    if (xxxListShown()) {
        SetFileFromListBoxXXX();
        if (m_listBoxXXX->selectedIndex() >= 0)
            ActionViewImageExecute();
    }
    if (jpgListShown()) {
        SetFileFromListBoxJPG();
        if (m_listBoxJPG->selectedIndex() >= 0)
            ActionViewImageExecute();
    }
    // The checkable action toggles itself; the face decides its mark.
    action("ActionViewImage")->setChecked(shownList() == ListKind::None);
}

void TForm1::Image1DblClick() {
    Open1Click();
}

bool TForm1::enterOnShownList() {
    for (ListKind kind : {ListKind::Jpg, ListKind::Xxx}) {
        if (!listShown(kind))
            continue;
        FileListBox* list = listBox(kind);
        if (list->count() > 0 && list->hasFocus()) {
            viewFromList(kind);
        } else {
            OpenSearchWindow();
        }
        return true;
    }
    return false;
}

void TForm1::returnToLastList() {
    if (m_state.lastList == ListKind::Jpg)
        ActionViewJPGExecute();
    else if (m_state.lastList == ListKind::Xxx)
        ActionViewXXXExecute();
}

bool TForm1::FormShortCutEnter() {
    if (m_state.activeDialogName != QLatin1String("Form1"))
        return false;
    runCommand([this] {
        if (!enterOnShownList())
            returnToLastList();
    });
    return true;
}

void TForm1::FormShortCutF1() {
    const QString& dialogName = m_state.activeDialogName;
    QWidget* window = nullptr;
    if (dialogName == QLatin1String("Form1")) {
        window = this;
    } else {
        for (QWidget* w : findChildren<QWidget*>(dialogName)) {
            if (w->isWindow() &&
                (!window || w->isActiveWindow() || (w->isVisible() && !window->isVisible())))
                window = w;
        }
    }
    QStringList chain;
    if (window) {
        for (QWidget* w = window->focusWidget(); w && w != window; w = w->parentWidget())
            if (!w->objectName().isEmpty())
                chain.append(w->objectName());
    }
    const FieldHelp help = fieldHelpFor(dialogName, chain);
    runCommand([this, &help] { ShowFieldHelp(help.anchor); });
}

void TForm1::ShowFieldHelp(const QString& anchor) {
    emit fieldHelpRequested(anchor);
    if (anchor.isEmpty())
        HelpContents1Execute();
    else
        HelpOnField(anchor);
}

void TForm1::OpenSearchWindow() {
    emit searchWindowRequested();
    ButtonScanThreadClick();
}

void TForm1::FormKeyPress() {
    for (ListKind kind : {ListKind::Jpg, ListKind::Xxx}) {
        if (listShown(kind) && listBox(kind)->count() > 0) {
            viewFromList(kind);
            return;
        }
    }
    if (imagePanelShown())
        returnToLastList();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (!focusWidget() || focusWidget() == this)) {
        runCommand([this] { FormKeyPress(); });
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- Password --------------------------------------------------------------------

TFormPassword* TForm1::currentPasswordDialog() const {
    return m_currentPasswordDialog.data();
}

void TForm1::ActionOptionsPasswordExecute() {
    auto* dialog = new TFormPassword(this);
    m_currentPasswordDialog = dialog;
    dialog->setFont(font());
    dialog->show();
    // The keys go to the new dialog, whether or not a window manager would
    // hand them over. At start-up the first activation of this window does
    // it, once this window is shown.
    if (isVisible())
        dialog->takeFocus();
}
