/*
 * Builds the About box by hand at fixed pixel positions: an icon on the left, caption labels on
 * the right, and two memory figures formatted from the MemoryStatus passed in. An OK button
 * accepts the box. Once every control exists, the dialog's own font is applied and each
 * single-line label is resized to its text. The figures are then pushed clear of their captions
 * and the box is widened when a label needs it. showModal runs a box built with the default memory
 * status and locale.
 */
#include "dialogs/aboutdialog.h"

#include "dialogs/fontpicker.h"
#include "widgets/glyphbutton.h"
#include "widgets/owncolours.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <memory>

// The function-local static is initialised once, thread-safely, so the resource set is registered
// only by the first box; the icon pixmap below is loaded from that set.
static void initArtResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(tessaryn_art);
        return true;
    }();
    (void)done;
}

namespace {

// Plain text format stops a caption containing markup-like characters from being shown as rich
// text; the size is set later by the adjustSize pass.
QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->move(x, y);
    return l;
}

} // namespace

AboutDialog::AboutDialog(QWidget* owner, const MemoryStatus& memory, const QLocale& locale)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    initArtResources();
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Tessaryn"));
    setModal(true);
    // Starting size only; the width is recomputed at the end, once the font is known.
    setFixedSize(465, 304);

    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setOwnColours(this, pal);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    // A 200x200 area with scaled contents, starting 4 pixels above the top edge.
    icon->setGeometry(0, -4, 200, 200);
    icon->setScaledContents(true);
    icon->setAttribute(Qt::WA_TranslucentBackground);
    icon->setPixmap(QPixmap(QStringLiteral(":/art/tessaryn.png")));

    label(this, "Label1", QStringLiteral("Brindlecove Software"), 217, 14);
    label(this, "Label2", QStringLiteral("Copyright \u00a9 Brindlecove Software"), 217, 37)
        ->setWordWrap(false);
    label(this, "Label5", QStringLiteral("Written by the Tessaryn developers"), 217, 62);
    label(this, "Label7", QStringLiteral("Version: Tessaryn V1.2"), 217, 86);

    auto* desc = new QLabel(
        QStringLiteral("Tessaryn encrypts and  decrypts JPEG files to prevent unauthorized access. "
                       "This product requires a password to view JPEG images that have been "
                       "encrypted by this product."),
        this);
    desc->setObjectName(QStringLiteral("Label6"));
    desc->setTextFormat(Qt::PlainText);
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    desc->setGeometry(217, 112, 236, 84);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(216, 198, 229, 2);

    label(this, "Label3", QStringLiteral("Memory Available to Windows:"), 217, 209);
    // Placeholder text; the real figures are set just below from the status read once at
    // construction, so an open box never updates them.
    QLabel* phys = label(this, "PhysMem", QStringLiteral("0"), 387, 209);
    label(this, "Label4", QStringLiteral("Memory in Use:"), 217, 231);
    QLabel* load = label(this, "FreeRes", QStringLiteral("0"), 388, 231);
    phys->setText(formatTotalMemory(memory.totalBytes, locale));
    load->setText(formatMemoryLoad(memory.loadPercent));

    auto* ok = new GlyphButton(QStyle::SP_DialogOkButton, QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setToolTip(QStringLiteral("Close the About Box"));
    ok->setDefault(true);
    ok->setGeometry(373, 272, 75, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Its own font, not the main window's; set once every control exists,
    // since with style sheet propagation on a control created after its
    // window's font was set keeps the application's font.
    setFont(classicFont(11, false));
    // Word-wrapped labels keep their fixed geometry and the icon keeps its 200x200 area; every
    // other label is resized to its text in the new font.
    for (QLabel* l : findChildren<QLabel*>())
        if (!l->wordWrap() && l->objectName() != QLatin1String("ProgramIcon"))
            l->adjustSize();
    // A figure never runs into its caption, whatever face stands in.
    const int gap = 6;
    // Example: if Label3 ends at x=392, PhysMem moves from 387 to 398; if the caption ends at 370,
    // it stays at 387.
    if (QLabel* caption = findChild<QLabel*>(QStringLiteral("Label3")))
        phys->move(qMax(phys->x(), caption->geometry().right() + gap), phys->y());
    if (QLabel* caption = findChild<QLabel*>(QStringLiteral("Label4")))
        load->move(qMax(load->x(), caption->geometry().right() + gap), load->y());
    // The box is 465 pixels wide, wider only when a wider face than the
    // classic one needs the room.
    int right = 465;
    // Example: a label whose right edge is 470 makes the box 482 wide; labels ending at 453 or
    // less leave it at 465.
    for (QLabel* l : findChildren<QLabel*>())
        if (!l->wordWrap() && l->objectName() != QLatin1String("ProgramIcon"))
            right = qMax(right, l->geometry().right() + 12);
    setFixedSize(right, 304);

    // Centres on the owner's screen when there is one, otherwise on the primary screen; with
    // neither, the box stays where it is.
    if (QScreen* s = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void AboutDialog::showModal(QWidget* owner) {
    // The unique_ptr deletes the box after exec returns, and also when exec throws.
    const std::unique_ptr<AboutDialog> box(new AboutDialog(owner));
    box->exec();
}
