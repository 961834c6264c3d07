// The main window's construction: its controls, commands and menus, and
// which of its faces is shown. What each part does is in the files beside
// this one: start and close (mainwindow_start.cpp), lists and views
// (mainwindow_lists.cpp), encrypt, decrypt and search
// (mainwindow_commands.cpp), the viewer (mainwindow_viewer.cpp), help and
// look (mainwindow_help.cpp), settings (mainwindow_settings.cpp).
#include "mainwindow/mainwindow.h"

#include "apperror.h"
#include "files/backgroundfilebatch.h"
#include "mainwindow/keyrouter.h"
#include "pictures/thumbnailloader.h"
#include "widgets/filelistbox.h"
#include "widgets/glyphbutton.h"
#include "widgets/imagecontrol.h"
#include "widgets/owncolours.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

static void initResources() {
    Q_INIT_RESOURCE(tessaryn);
}

namespace {

// The side of the square a thumbnail fits in, in pixels.
constexpr int kThumbnailSide = 96;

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

MainWindow::MainWindow(const QStringList& commandLineFiles, QWidget* parent)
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

    m_thumbnails =
        new ThumbnailLoader(kThumbnailSide, qint64(kDefaultThumbnailCacheMB) << 20, this);
    createControls();
    createActions();
    createMenus();
    // Each control has its own colours or its parent's from the start, as
    // after a skin came off.
    applyOwnColours(this);
    resize(482, 302 + menuBar()->sizeHint().height());

    m_keyRouter = new KeyRouter(this);
    qApp->installEventFilter(m_keyRouter);

    initialise();
}

MainWindow::~MainWindow() {
    // A running Encrypt All or Decrypt All stops after its file in hand and
    // hands its results over while the lists are still here.
    finishFileBatch();
    // A running search hands entries to the lists: end it before they go.
    stopSearches();
    qApp->removeEventFilter(m_keyRouter);
    // The lists leave thumbnail mode before the loader goes.
    m_jpegList->setThumbnailLoader(nullptr);
    m_xxxList->setThumbnailLoader(nullptr);
}

// ---- Controls, commands, menus ------------------------------------------------

void MainWindow::createControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto* stack = new QGridLayout(client);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    setCentralWidget(client);

    // The list view: title, one of the two lists, button bar.
    m_listPanel = makePanel(client, QStringLiteral("Panel1"));
    auto* listLayout = new QVBoxLayout(m_listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);

    m_listTitle = new QLabel(m_listPanel);
    m_listTitle->setObjectName(QStringLiteral("PanelTitle"));
    m_listTitle->setFixedHeight(41);
    m_listTitle->setAlignment(Qt::AlignCenter);
    m_listTitle->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_listTitle->setAutoFillBackground(true);
    setOwnColours(m_listTitle, applicationColours());
    listLayout->addWidget(m_listTitle);

    m_jpegList = new FileListBox(m_listPanel);
    m_jpegList->setObjectName(QStringLiteral("ListBoxJPG"));
    setOwnColours(m_jpegList, applicationColours());
    listLayout->addWidget(m_jpegList, 1);
    m_xxxList = new FileListBox(m_listPanel);
    m_xxxList->setObjectName(QStringLiteral("ListBoxXXX"));
    setOwnColours(m_xxxList, applicationColours());
    listLayout->addWidget(m_xxxList, 1);
    connect(m_jpegList, &FileListBox::userSelected, this,
            [this] { runCommand([this] { jpegListClicked(); }); });
    connect(m_xxxList, &FileListBox::userSelected, this,
            [this] { runCommand([this] { xxxListClicked(); }); });
    connect(m_jpegList, &FileListBox::userDoubleClicked, this,
            [this] { runCommand([this] { jpegListDoubleClicked(); }); });
    connect(m_xxxList, &FileListBox::userDoubleClicked, this,
            [this] { runCommand([this] { xxxListDoubleClicked(); }); });
    for (FileListBox* list : {m_jpegList, m_xxxList}) {
        connect(list, &FileListBox::thumbnailsWanted, this, &MainWindow::requestThumbnails);
        connect(list, &FileListBox::entriesAppended, m_thumbnails, &ThumbnailLoader::forget);
    }

    m_buttonPanel = makePanel(m_listPanel, QStringLiteral("Panel2"));
    m_buttonPanel->setFixedHeight(41);
    m_buttonPanel->setAutoFillBackground(true);
    setOwnColours(m_buttonPanel, applicationColours());
    listLayout->addWidget(m_buttonPanel);
    auto* buttons = new QHBoxLayout(m_buttonPanel);
    buttons->setContentsMargins(0, 8, 0, 8);
    buttons->setSpacing(0);
    auto makeButton = [this](const QString& name, const QString& caption,
                             QStyle::StandardPixmap glyph, const QString& hint) {
        auto* b = new GlyphButton(glyph, caption, m_buttonPanel);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setFixedHeight(25);
        b->setAutoDefault(false);
        return b;
    };
    m_buttonSearch =
        makeButton("ButtonScanThread", "&Search", QStyle::SP_BrowserReload, "Scan for files");
    m_buttonRemove = makeButton("ButtonRemove", "&Remove", QStyle::SP_DialogDiscardButton,
                                "Remove the current entry from the list");
    m_buttonClear = makeButton("ButtonClear", "&Clear", QStyle::SP_DialogCancelButton,
                               "Clear all entries from the list");
    m_buttonClose =
        makeButton("ButtonClose", "&Close", QStyle::SP_DialogCloseButton, "Close application");
    // Search and Remove keep their place at the left, Clear and Close at the right.
    buttons->addSpacing(40);
    buttons->addWidget(m_buttonSearch);
    buttons->addSpacing(25);
    buttons->addWidget(m_buttonRemove);
    buttons->addStretch(1);
    buttons->addSpacing(25);
    buttons->addWidget(m_buttonClear);
    buttons->addSpacing(29);
    buttons->addWidget(m_buttonClose);
    buttons->addSpacing(63);
    connect(m_buttonSearch, &QPushButton::clicked, this,
            [this] { runCommand([this] { openSearchWindow(); }); });
    connect(m_buttonClear, &QPushButton::clicked, this,
            [this] { runCommand([this] { clearShownList(); }); });
    connect(m_buttonClose, &QPushButton::clicked, this,
            [this] { runCommand([this] { closeClicked(); }); });

    // The image view: the picture centred on black.
    m_imagePanel = makePanel(client, QStringLiteral("PanelImage"));
    m_imagePanel->setFocusPolicy(Qt::StrongFocus);
    QPalette black = m_imagePanel->palette();
    black.setColor(QPalette::Window, Qt::black);
    setOwnColours(m_imagePanel, black);
    m_imagePanel->setAutoFillBackground(true);
    auto* imageLayout = new QVBoxLayout(m_imagePanel);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    m_pictureControl = new ImageControl(m_imagePanel);
    m_pictureControl->setObjectName(QStringLiteral("Image1"));
    {
        QFile start(kStartPicture);
        JpegPicture picture;
        if (start.open(QIODevice::ReadOnly) && picture.loadFromData(start.readAll()))
            m_pictureControl->setPicture(picture);
    }
    imageLayout->addWidget(m_pictureControl);
    connect(m_pictureControl, &ImageControl::doubleClicked, this,
            [this] { runCommand([this] { pictureDoubleClicked(); }); });

    // Both panels fill the client area; the image panel lies on top.
    stack->addWidget(m_listPanel, 0, 0);
    stack->addWidget(m_imagePanel, 0, 0);
    m_imagePanel->raise();
    m_listPanel->hide();
    m_imagePanel->hide();

    // The Clear button is the window's cancel button: Esc presses it while
    // it can be used, that is while a list is shown (Encrypt All may leave
    // the list panel behind the picture).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (shownList() != ListKind::None && m_buttonClear->isVisibleTo(this) &&
            m_listPanel->isVisible() && m_buttonClear->isEnabled())
            m_buttonClear->click();
    });
}

QAction* MainWindow::addAction(const QString& name, const QString& caption,
                               void (MainWindow::*handler)(), const QKeySequence& shortcut,
                               const QString& hint) {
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

QAction* MainWindow::action(const QString& name) const {
    return m_actions.value(name);
}

void MainWindow::createActions() {
    // File
    addAction("ActionFileOpen", "&Open", &MainWindow::openFile);
    addAction("FileSaveAs1", "Save &As...", &MainWindow::saveAs, {},
              "Save As|Saves the active file with a new name");
    addAction("ActionFilePrint", "&Print", &MainWindow::print);
    addAction("ActionFilePrinterSetup", "Printer &Setup", &MainWindow::setUpPrinter);
    addAction("ActionFileProperties", "&Properties", &MainWindow::showProperties);
    addAction("Exit1", "E&xit", &MainWindow::exitProgram, QKeySequence(Qt::ALT | Qt::Key_X));
    // Search
    addAction("ActionSearchFiles", "&Find Files", &MainWindow::findFiles,
              QKeySequence(Qt::CTRL | Qt::Key_S));
    // View
    addAction("ActionViewImage", "&Image", &MainWindow::viewSelectedPicture,
              QKeySequence(Qt::CTRL | Qt::Key_I))
        ->setCheckable(true);
    addAction("ActionViewJPG", "&JPEG List", &MainWindow::showJpegList,
              QKeySequence(Qt::CTRL | Qt::Key_J))
        ->setCheckable(true);
    addAction("ActionViewXXX", "&XXX List", &MainWindow::showXxxList,
              QKeySequence(Qt::CTRL | Qt::Key_X))
        ->setCheckable(true);
    addAction("ActionViewThumbnails", "&Thumbnails", &MainWindow::toggleThumbnails)
        ->setCheckable(true);
    // The command has no shortcut of its own; its menu item carries Ctrl+Q.
    addAction("ActionViewQuickStart", "&Quick Start", &MainWindow::showQuickStart,
              QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Options
    addAction("ActionOptionEncrypt", "&Encrypt", &MainWindow::encryptSelected);
    addAction("ActionOptionDecrypt", "&Decrypt", &MainWindow::decryptSelected);
    addAction("ActionOptionRemove", "&Remove", &MainWindow::removeSelected);
    addAction("ActionOptionEncryptAll", "Encrypt A&ll", &MainWindow::encryptAll,
              QKeySequence(Qt::CTRL | Qt::Key_E));
    addAction("ActionOptionDecryptAll", "Decrypt &All", &MainWindow::decryptAll,
              QKeySequence(Qt::CTRL | Qt::Key_D));
    addAction("ActionOptionFont", "&Font", &MainWindow::chooseFont);
    addAction("ActionOptionsImage", "&Image", &MainWindow::showImageOptions);
    addAction("ActionOptionsPassword", "Pass&word", &MainWindow::askForPassword);
    addAction("ActionOptionsSealed", "Sea&led Encryption", &MainWindow::toggleSealedEncryption)
        ->setCheckable(true);
    // Options / Skins: the tag of each item is its skin choice.
    const std::array<std::pair<const char*, const char*>, 3> skins = {
        {{"SkinXP", "&Blue"}, {"SkinSilver", "&Silver"}, {"SkinGreen", "&Green"}}};
    for (int tag = 0; tag < 3; ++tag) {
        QAction* a = addAction(skins[tag].first, skins[tag].second, nullptr);
        a->setCheckable(true);
        a->setData(tag);
        connect(a, &QAction::triggered, this,
                [this, tag] { runCommand([this, tag] { chooseSkin(tag); }); });
    }
    addAction("SkinNone", "&Unskin", &MainWindow::removeSkin)->setCheckable(true);
    action("SkinNone")->setData(3);
    addAction("SkinLoad", "&Load", &MainWindow::loadSkin)->setCheckable(true);
    action("SkinLoad")->setData(4);
    // Help and Internet. The menu shows "&Index" and "Send &Mail For Help  "
    // for the commands captioned "&Topic Search" and "Send &Mail".
    addAction("HelpTopicSearch1", "&Index", &MainWindow::showHelpIndex, {}, "Topic Search")
        ->setIconText("&Topic Search");
    addAction("HelpContents1", "&Contents", &MainWindow::showHelpContents, {}, "Help Contents");
    addAction("HelpOnHelp1", "&Help on Help", &MainWindow::showHelpOnHelp, {}, "Help on help");
    addAction("ActionHelpOnWeb", "Help On &Web", &MainWindow::openHelpOnWeb);
    addAction("ActionSendMail", "Send &Mail For Help  ", &MainWindow::mailForHelp)
        ->setIconText("Send &Mail");
    addAction("HelpAbout", "&About", &MainWindow::showAbout);
    addAction("BrowseURL1", "&Browse URL", &MainWindow::browseDefaultAddress, {}, "Browse URL");
    addAction("SendMail2", "&Send Mail...", &MainWindow::composeMail, {}, "Send email");

    connect(m_buttonRemove, &QPushButton::clicked, action("ActionOptionRemove"), &QAction::trigger);
    // The Remove button follows its command's enabled state.
    connect(action("ActionOptionRemove"), &QAction::enabledChanged, m_buttonRemove,
            &QPushButton::setEnabled);
}

void MainWindow::createMenus() {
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
    add(view, {"ActionViewImage", "ActionViewJPG", "ActionViewXXX", "ActionViewThumbnails", "-",
               "ActionViewQuickStart"});
    QMenu* internet = bar->addMenu(QStringLiteral("&Internet"));
    internet->setObjectName(QStringLiteral("Internet1"));
    add(internet, {"BrowseURL1", "SendMail2"});
    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("Options1"));
    add(options, {"ActionOptionEncrypt", "ActionOptionDecrypt", "-", "ActionOptionRemove", "-",
                  "ActionOptionEncryptAll", "ActionOptionDecryptAll", "-", "ActionOptionFont", "-",
                  "ActionOptionsImage", "-", "ActionOptionsPassword", "ActionOptionsSealed", "-"});
    QMenu* skins = options->addMenu(QStringLiteral("S&kins"));
    skins->setObjectName(QStringLiteral("Skins1"));
    add(skins, {"SkinXP", "SkinSilver", "SkinGreen", "SkinNone", "SkinLoad"});
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    add(help, {"HelpTopicSearch1", "HelpContents1", "HelpOnHelp1", "-", "ActionHelpOnWeb",
               "ActionSendMail", "-", "HelpAbout"});

    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("PopupMenu1"));
    add(m_contextMenu,
        {"ActionOptionEncryptAll", "ActionOptionDecryptAll", "-", "ActionOptionEncrypt",
         "ActionOptionDecrypt", "-", "ActionOptionRemove", "-", "ActionFileOpen", "FileSaveAs1",
         "ActionViewImage", "-", "ActionFilePrint", "-", "ActionFileProperties"});
}

// ---- Faces ------------------------------------------------------------------------

FileListBox* MainWindow::fileList(ListKind kind) const {
    switch (kind) {
    case ListKind::Jpg:
        return m_jpegList;
    case ListKind::Xxx:
        return m_xxxList;
    case ListKind::None:
        break;
    }
    return nullptr;
}

// Each list box's own visibility flag decides, as the commands ask it.
bool MainWindow::jpgListShown() const {
    return !m_jpegList->isHidden();
}

bool MainWindow::xxxListShown() const {
    return !m_xxxList->isHidden();
}

bool MainWindow::listShown(ListKind kind) const {
    return kind == ListKind::Jpg ? jpgListShown() : xxxListShown();
}

bool MainWindow::imagePanelShown() const {
    return !m_imagePanel->isHidden();
}

ListKind MainWindow::shownList() const {
    if (jpgListShown())
        return ListKind::Jpg;
    if (xxxListShown())
        return ListKind::Xxx;
    return ListKind::None;
}
