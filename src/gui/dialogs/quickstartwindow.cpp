/*
 * Builds a separate, always-on-top window of a title, nine wrapped step texts and a check box
 * above a Close button, all in one vertical layout. The check box shows the inverse of the shared
 * showQuickStart flag in MainState. Each toggle, made by the user or by the code, writes the flag
 * back and saves it to the settings at once. Each activation reloads the box from the flag, so a
 * change made in another open window shows on return. Hiding by the code emits closed; the Close
 * button hides and then destroys the window.
 */
#include "dialogs/quickstartwindow.h"

#include "apperror.h"
#include "dialogs/fontpicker.h"
#include "settings/mainstate.h"
#include "settings/settingshive.h"
#include "settings/settingsstore.h"
#include "widgets/owncolours.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The text colour goes into the label's palette rather than a style sheet
// of its own, so a skin can give it a shade that shows on its ground.
void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    setOwnColours(label, palette);
}

// Each step is plain, word-wrapped text, so its characters are never read as markup, and it takes
// the table's first string as its object name.
QLabel* stepLabel(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    l->setFont(classicFont(11, false));
    setTextColour(l, QColor(0x00, 0x00, 0x80)); // navy
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

QuickStartWindow::QuickStartWindow(QWidget* owner, MainState& state, const QFont& font)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint), m_state(state) {
    setObjectName(QStringLiteral("FormQuickStart"));
    setWindowTitle(QStringLiteral("Tessaryn Quick Start"));
    resize(600, 431);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 10);
    layout->setSpacing(7);

    auto* title = new QLabel(QStringLiteral("Quick Start Procedures For Tessaryn"), this);
    title->setObjectName(QStringLiteral("LabelTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(classicFont(19, true));
    setTextColour(title, QColor(0x80, 0x00, 0x00)); // maroon
    title->setMinimumHeight(24);
    layout->addWidget(title);

    // The texts are the program's own, blanks and all.
    static const char* const steps[][2] = {
        {"Label1",
         "Step 1: Password - On the Password Form -  Enter your password, confirm your password "
         "and press OK. REMEMBER your password - if you forget it you will never be able to view "
         "the encrypted JPEG files again."},
        {"Label2", "Step 2: Find Files - On the Tessaryn Form -  Press CTRL+S or Search/Find Files "
                   "from the menu - Go to your root directory and press START, after it is "
                   "finished press CLOSE. "},
        {"Label3", "Step 3: View the JPEG Files - On the Tessaryn Form -  Press CTRL+J or "
                   "View/JPEG List from the menu."},
        {"Label4", "Step 4: Encrypt ALL JPEG Files - On the Tessaryn Form -  Press CTRL+E or "
                   "Options/Encrypt All from the menu."},
        {"Label5", "Step 5: View the Encrypted JPEG Files - On the Tessaryn Form -  Press CTRL+X "
                   "or View/XXX List from the menu - Select a file with your mouse or arrow keys "
                   "and press ENTER."},
        {"Label6", "Step 6: View the Image JPEG File - On the Tessaryn Form -  Press CTRL+I or "
                   "View/Image from the menu - Press ENTER to return to the previous file list "
                   "(JPG or XXX)"},
        {"Label7", "Step 7: Press ENTER to switch from the Image View to return to the previous "
                   "file list (JPG or XXX). Use your mouse or the arrow keys to select the next "
                   "image to view and then press ENTER again. "},
        {"Label8", "Step 8: When you start this application the next time you only have to peform "
                   "STEP 1, STEP 5, STEP 6 and STEP 7. Once you understand the procedures then "
                   "check the box below to hide this page."},
        {"Label9", "Step 9: There are many options to allow you to select and encrypt individual "
                   "files. You can try these options after you learn the basics. Right click for "
                   "more options. You can resize the form by dragging the edge or maximizing the "
                   "screen."},
    };
    for (const auto& s : steps)
        layout->addWidget(stepLabel(this, s[0], s[1]));
    // The stretch takes the spare height, keeping the steps at the top and the box and button at
    // the bottom.
    layout->addStretch(1);

    m_check = new QCheckBox(QStringLiteral("Do not show me this page again"), this);
    m_check->setObjectName(QStringLiteral("CheckBoxQuickStart"));
    m_check->setFont(classicFont(11, false));
    layout->addWidget(m_check, 0, Qt::AlignHCenter);
    // A change made by the program (activation) runs the same behaviour as
    // a click by the user, as the box's click handler always did.
    connect(m_check, &QCheckBox::toggled, this, &QuickStartWindow::checkBoxClick);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("ButtonClose"));
    close->setFont(font);
    close->setMinimumSize(75, 25);
    connect(close, &QPushButton::clicked, this, &QuickStartWindow::buttonCloseClick);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);

    // This runs after the connect. Starting with the flag off checks the box, which fires toggled
    // and runs checkBoxClick once, saving the same false value. With the flag on, the box stays
    // unchecked and no signal fires.
    m_check->setChecked(!m_state.showQuickStart);
}

QuickStartWindow* QuickStartWindow::open(QWidget* owner, MainState& state, const QFont& font) {
    auto* w = new QuickStartWindow(owner, state, font);
    // A missing owner, or an owner with no screen, falls back to the primary screen; with no
    // screen at all the window keeps its default place.
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    // Moves the window's own centre onto the centre of the screen's free area; a 600 x 431 window
    // has its centre at (299, 215) in its own coordinates.
    if (screen)
        w->move(screen->availableGeometry().center() - w->rect().center());
    w->show();
    return w;
}

void QuickStartWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only a gain of activation counts. Resyncing the box can fire toggled, and so save the flag
    // again, but only when the box differed from the flag.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_check->setChecked(!m_state.showQuickStart);
}

void QuickStartWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hides the window system makes on its own, such as minimising, are spontaneous and emit
    // nothing; hides made through hide() or close() emit closed.
    if (!event->spontaneous())
        emit closed();
}

void QuickStartWindow::checkBoxClick(bool checked) {
    // The box means do not show, so the flag is its inverse: checked true stores false, and that
    // stored value is what the save below writes under the shared settings key.
    m_state.showQuickStart = !checked;
    runCommand([&] {
        SettingsHive registry;
        saveQuickStart(registry, m_state.settingsKey, m_state.showQuickStart);
    });
}

void QuickStartWindow::buttonCloseClick() {
    // Hidden first, so closed is emitted while the window still exists; deleteLater defers
    // destruction until control is back in the event loop, after the clicked signal has finished.
    hide();
    // Destroyed once the click has been handled.
    deleteLater();
}
