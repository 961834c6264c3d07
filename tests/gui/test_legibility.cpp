// Every window of the program stays legible in every shipped skin and with
// no skin, at the largest font the font picker offers (bold, 12 points): no
// caption is cut off, text stands out from what it is drawn on (a contrast
// of at least 4.5:1), icons and ticks stand out from their ground (3:1).
//
// Contrast is measured on the rendered window: the window is drawn once as
// it is and once with one control's caption blanked out; the pixels that
// differ are the caption's, and each is compared with the ground drawn
// under it.

#include "desktop/skins.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/fontpicker.h"
#include "dialogs/imageoptionsdialog.h"
#include "dialogs/imagepropertiesdialog.h"
#include "dialogs/passworddialog.h"
#include "dialogs/quickstartwindow.h"
#include "mainwindow/mainwindow.h"
#include "messagerecorder.h"
#include "search/searchwindow.h"
#include "settings/settingshive.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <map>

namespace {

// Thresholds compared with the value of contrast(), which runs from 1 (same colour) to 21 (black
// on white); a measured value equal to the threshold passes, since checkContrast only reports
// values strictly below it.
constexpr double kTextContrast = 4.5;
constexpr double kGraphicContrast = 3.0;

// Turns one 8-bit sRGB channel into linear light between 0 and 1. Values up to 0.04045 are scaled
// straight down and brighter ones follow the power curve, so 0 gives 0 and 255 gives 1.
double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance as a weighted sum of the linear channels; the weights add up to 1, so white
// gives 1 and black gives 0, and green weighs most.
double luminance(QRgb c) {
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The order of the two colours does not matter, because the brighter luminance always goes on top.
// The added 0.05 keeps black from dividing by zero: black on white gives (1 + 0.05) / (0 + 0.05) =
// 21.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Filling with magenta first means a pixel the window leaves unpainted holds the same colour in
// both pictures of a pair, so it never counts as a changed pixel.
QImage picture(QWidget* window) {
    QImage image(window->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    window->render(&image);
    return image;
}

// The highest contrast between a pixel that changed and the ground under
// it, within area; 1 when nothing changed (the mark cannot be seen).
double inkContrast(const QImage& with, const QImage& without, const QRect& area) {
    double best = 1.0;
    // Clipping to the image keeps every pixel() call inside the picture even when the control
    // reaches past the window's edge.
    const QRect r = area.intersected(with.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            // Only pixels that differ between the two pictures are ink; the pixel from the blanked
            // picture is the ground that lay under it. Taking the maximum keeps faint anti-aliased
            // edge pixels from pulling the result down.
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            if (a != b)
                best = std::max(best, contrast(a, b));
        }
    return best;
}

// Draws the window, then again with a change made and undone at once (no
// event runs in between, so nothing is laid out anew), and measures what
// the change took away.
double contrastOf(QWidget* window, QWidget* control, const std::function<void()>& blank,
                  const std::function<void()>& restore) {
    // The order matters: picture with the mark, blank, picture without, then restore before
    // anything else runs, so every later check sees the control as the program left it.
    const QImage with = picture(window);
    blank();
    const QImage without = picture(window);
    restore();
    // The control's own rectangle in window coordinates limits the search to it; mapTo needs the
    // window to be one of its ancestors.
    const QRect area(control->mapTo(window, QPoint(0, 0)), control->size());
    return inkContrast(with, without, area);
}

// Keeps the number of characters but makes every one a space, so nothing is drawn where the
// caption was.
QString blanked(const QString& text) {
    return QString(text.size(), QLatin1Char(' '));
}

// Drops the mnemonic marks before the text is measured, because they are not drawn: "E&xit" is
// measured as "Exit".
QString caption(const QString& text) {
    QString t = text;
    return t.remove(QLatin1Char('&'));
}

// Where a control is covered by a sibling drawn over it or cut off by one of
// its parents: empty when it shows in full.
QString hiddenPart(QWidget* control, const QRect& needed, QWidget* window) {
    // A control without a parent has no siblings or parents that could hide it.
    QWidget* parent = control->parentWidget();
    if (!parent)
        return {};
    // needed is given in the control's own coordinates; moving it by the control's position puts
    // it in the parent's, where the siblings' geometries are.
    const QRect inParent = needed.translated(control->pos());
    const QObjectList siblings = parent->children();
    // Only children listed after the control are checked, as those are the ones drawn over it;
    // children that are not widgets, such as layouts, fall out at the cast.
    for (qsizetype i = siblings.indexOf(control) + 1; i < siblings.size(); ++i) {
        auto* above = qobject_cast<QWidget*>(siblings[i]);
        if (above && above->isVisible() && !above->isWindow() &&
            above->geometry().intersects(inParent))
            return QStringLiteral("covered by ") + above->metaObject()->className() + " " +
                   above->objectName();
    }
    // Walks from the control up to the window; at the first step the needed part is tested, at
    // each later step the whole geometry of the ancestor, against the rectangle of its own parent.
    // The window itself is never tested against anything.
    for (QWidget* w = control; w && w != window; w = w->parentWidget()) {
        QWidget* up = w->parentWidget();
        const QRect area = (w == control ? inParent : w->geometry());
        if (up && !up->rect().contains(area))
            return QStringLiteral("cut off by ") + up->metaObject()->className() + " " +
                   up->objectName();
    }
    return {};
}

// One problem: where names the control and its text, what says what is wrong with it.
struct Finding {
    QString where;
    QString what;
};

// Collects the problems of one window: construct it with the window, call inspect(), then read
// findings. The same problem on the same control is kept only once, however often it is seen.
class Inspector {
public:
    explicit Inspector(QWidget* window) : m_window(window) {}
    QList<Finding> findings;

    void inspect() {
        // Each page of a tab widget in turn.
        const QList<QTabWidget*> tabs = m_window->findChildren<QTabWidget*>();
        // A window without tab widgets is looked at once, as it stands.
        if (tabs.isEmpty()) {
            inspectVisible();
            return;
        }
        // Each tab widget is stepped through on its own while the others keep their current page;
        // the whole window is inspected at every step, so controls outside the tabs are seen many
        // times and report() drops the repeats. The page that was current comes back at the end.
        for (QTabWidget* t : tabs) {
            const int before = t->currentIndex();
            for (int i = 0; i < t->count(); ++i) {
                t->setCurrentIndex(i);
                settle();
                inspectVisible();
            }
            t->setCurrentIndex(before);
        }
    }

private:
    QWidget* m_window;
    QSet<QString> m_seen;

    // Three rounds of posted layout requests and other events, so layout requests posted while
    // earlier ones run get handled as well before anything is measured.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
    }

    // Gives, for example, QLabel PanelTitle "JPEG Files - Not Encrypted": class name, object name
    // and the quoted text.
    QString name(QWidget* w, const QString& text) const {
        return QStringLiteral("%1 %2 \"%3\"")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
    }

    void report(QWidget* w, const QString& text, const QString& what) {
        const QString where = name(w, text);
        // The key joins place and problem, so a control clipped on every tab page is reported
        // once, while different problems with the same control are each kept.
        if (m_seen.contains(where + what))
            return;
        m_seen.insert(where + what);
        findings.append({where, what});
    }

    void checkContrast(QWidget* w, const QString& text, double measured, double needed,
                       const char* part) {
        // The measured value is printed with two decimals and the threshold as it is: 3.214
        // against text gives "text contrast 3.21 below 4.5".
        if (measured < needed)
            report(w, text,
                   QStringLiteral("%1 contrast %2 below %3")
                       .arg(part)
                       .arg(measured, 0, 'f', 2)
                       .arg(needed));
    }

    void checkShown(QWidget* w, const QString& text, const QRect& needed) {
        // An empty answer from hiddenPart means the control shows in full.
        const QString hidden = hiddenPart(w, needed, m_window);
        if (!hidden.isEmpty())
            report(w, text, hidden);
    }

    void inspectVisible() {
        for (QWidget* w : m_window->findChildren<QWidget*>()) {
            // Hidden controls, separate windows and widgets that belong to another window are
            // skipped; each remaining widget is handled by the first kind it matches, so any
            // button is never treated as a group box.
            if (!w->isVisibleTo(m_window) || w->isWindow() || w->window() != m_window)
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                inspectLabel(label);
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                inspectButton(button);
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                inspectGroup(group);
            else if (auto* bar = qobject_cast<QTabBar*>(w))
                inspectTabs(bar);
            else if (auto* status = qobject_cast<StatusPanel*>(w))
                inspectStatus(status);
            else if (auto* list = qobject_cast<QComboBox*>(w))
                inspectList(list);
        }
    }

    // A drop-down list is wide and tall enough for its widest entry.
    void inspectList(QComboBox* list) {
        // The size hint is taken as the room the widest entry needs; either side being too small
        // is enough to report.
        const QSize hint = list->sizeHint();
        if (hint.width() > list->width() || hint.height() > list->height())
            report(list, list->currentText(),
                   QStringLiteral("clipped: needs %1x%2, has %3x%4")
                       .arg(hint.width())
                       .arg(hint.height())
                       .arg(list->width())
                       .arg(list->height()));
    }

    void inspectLabel(QLabel* label) {
        const QString text = label->text();
        // A label without text has nothing to read and is skipped.
        if (text.isEmpty())
            return;
        const QSize hint = label->sizeHint();
        // A word-wrapped label may grow downwards, so only the height it needs at its present
        // width counts; any other label must fit its size hint on both sides.
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : hint.width() <= label->width() && hint.height() <= label->height();
        if (!fits)
            report(
                label, text,
                QStringLiteral("clipped: needs %1x%2, has %3x%4")
                    .arg(hint.width())
                    .arg(label->wordWrap() ? label->heightForWidth(label->width()) : hint.height())
                    .arg(label->width())
                    .arg(label->height()));
        // A wrapped label needs its whole rectangle; any other label needs the part its hint
        // covers from its top-left corner, cut to its size.
        checkShown(label, text,
                   label->wordWrap() ? label->rect()
                                     : QRect(QPoint(0, 0), hint.boundedTo(label->size())));
        // Disabled labels are still checked for clipping and cover, but not for contrast.
        if (!label->isEnabled())
            return;
        // The lambdas hold label and text by reference, which is sound because contrastOf runs
        // both before this call returns.
        checkContrast(label, text,
                      contrastOf(
                          m_window, label, [&] { label->setText(blanked(text)); },
                          [&] { label->setText(text); }),
                      kTextContrast, "text");
    }

    void inspectButton(QAbstractButton* button) {
        const QString text = button->text();
        const QIcon icon = button->icon();
        if (text.isEmpty() && icon.isNull())
            return;
        const QFontMetrics fm(button->font());
        // A push button is measured against the contents rectangle its style gives, not its whole
        // size, so its frame and margins are left out.
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            QStyleOptionButton opt;
            opt.initFrom(push);
            opt.text = text;
            opt.icon = icon;
            opt.iconSize = push->iconSize();
            const QRect contents =
                push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
            // The icon counts with 4 extra pixels of gap: a 60-pixel caption beside a 16-pixel
            // icon needs 80 pixels.
            const int iconWidth = icon.isNull() ? 0 : push->iconSize().width() + 4;
            const int needW = fm.horizontalAdvance(caption(text)) + iconWidth;
            // The height needed is the taller of text and icon, and 2 pixels of the button's
            // height are kept back: a 24-pixel button has 22.
            const int needH = std::max(fm.height(), icon.isNull() ? 0 : push->iconSize().height());
            if (needW > contents.width() || needH > push->height() - 2)
                report(push, text,
                       QStringLiteral("clipped: needs %1x%2, has %3x%4")
                           .arg(needW)
                           .arg(needH)
                           .arg(contents.width())
                           .arg(push->height() - 2));
        } else {
            // Other buttons, such as check boxes and radio buttons, are measured against their
            // size hint.
            const QSize hint = button->sizeHint();
            if (hint.width() > button->width() || hint.height() > button->height())
                report(button, text,
                       QStringLiteral("clipped: needs %1x%2, has %3x%4")
                           .arg(hint.width())
                           .arg(hint.height())
                           .arg(button->width())
                           .arg(button->height()));
        }
        checkShown(button, text, button->rect());
        if (!button->isEnabled())
            return;
        // Caption and icon are blanked in separate passes, so each is measured against the ground
        // alone, without the other.
        if (!text.isEmpty())
            checkContrast(button, text,
                          contrastOf(
                              m_window, button, [&] { button->setText(blanked(text)); },
                              [&] { button->setText(text); }),
                          kTextContrast, "text");
        if (!icon.isNull()) {
            // A fully transparent pixmap of the icon's size takes the icon's place, so only the
            // icon's own pixels change.
            QPixmap clear(button->iconSize());
            clear.fill(Qt::transparent);
            checkContrast(button, text,
                          contrastOf(
                              m_window, button, [&] { button->setIcon(QIcon(clear)); },
                              [&] { button->setIcon(icon); }),
                          kGraphicContrast, "icon");
        }
        // Only a ticked box draws a tick, so unticked boxes are not checked for one.
        if (auto* box = qobject_cast<QCheckBox*>(button); box && box->isChecked())
            inspectTick(box);
    }

    // A ticked box shows a mark inside its square, not just a filled square.
    void inspectTick(QCheckBox* box) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        // The option is set as ticked so the style gives the indicator's rectangle in that state;
        // 2 pixels come off each side to leave the square's frame out, so a 13 x 13 square leaves
        // 9 x 9 pixels.
        opt.state |= QStyle::State_On;
        const QRect square = box->style()
                                 ->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box)
                                 .adjusted(2, 2, -2, -2);
        const QImage image = picture(m_window);
        const QRect area = square.translated(box->mapTo(m_window, QPoint(0, 0)));
        // Counts how often each colour appears inside the square; the area is in window
        // coordinates, matching the picture.
        std::map<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[image.pixel(x, y)];
        // No pixels at all means the square came out with no area.
        if (counts.empty())
            return report(box, box->text(), QStringLiteral("no check box square"));
        // The most frequent colour is taken as the square's fill; only a strictly higher count
        // replaces it, so on a tie the colour first in the map wins. fill is always a key already,
        // so counts[fill] adds nothing.
        QRgb fill = counts.begin()->first;
        for (const auto& [colour, n] : counts)
            if (n > counts[fill])
                fill = colour;
        // The best contrast of any colour in the square against the fill; a square of one colour
        // stays at 1 and is reported.
        double best = 1.0;
        for (const auto& entry : counts)
            best = std::max(best, contrast(entry.first, fill));
        checkContrast(box, box->text(), best, kGraphicContrast, "tick");
    }

    void inspectGroup(QGroupBox* group) {
        const QString title = group->title();
        if (title.isEmpty())
            return;
        // The option is filled in the way a group box draws itself, so the style's answer for the
        // title's rectangle matches what is shown.
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = title;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.lineWidth = 1;
        opt.textAlignment = group->alignment();
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &opt,
                                                           QStyle::SC_GroupBoxLabel, group);
        const QFontMetrics fm(group->font());
        const int needW = fm.horizontalAdvance(caption(title));
        // The title is reported when it starts above or left of the box, ends past its right edge,
        // or is smaller than its unmarked text in either direction.
        if (label.top() < 0 || label.left() < 0 || label.right() >= group->width() ||
            label.width() < needW || label.height() < fm.height())
            report(group, title,
                   QStringLiteral("title clipped: needs %1x%2 inside %3x%4, has %5,%6 %7x%8")
                       .arg(needW)
                       .arg(fm.height())
                       .arg(group->width())
                       .arg(group->height())
                       .arg(label.x())
                       .arg(label.y())
                       .arg(label.width())
                       .arg(label.height()));
        // The cover test uses the title's rectangle, not the whole box.
        checkShown(group, title, label);
        if (!group->isEnabled())
            return;
        // Disabled boxes return before this, so only enabled titles are measured for contrast.
        checkContrast(group, title,
                      contrastOf(
                          m_window, group, [&] { group->setTitle(blanked(title)); },
                          [&] { group->setTitle(title); }),
                      kTextContrast, "title");
    }

    void inspectTabs(QTabBar* bar) {
        const QFontMetrics fm(bar->font());
        // Every tab is measured, the ones on hidden pages included, since the bar draws them all;
        // only the caption's unmarked text is compared with the tab's rectangle.
        for (int i = 0; i < bar->count(); ++i) {
            const QString text = bar->tabText(i);
            const QRect r = bar->tabRect(i);
            if (fm.horizontalAdvance(caption(text)) > r.width() || fm.height() > r.height())
                report(bar, text, QStringLiteral("tab clipped"));
            // Only tab i is blanked, but its change is looked for over the whole bar, as the
            // captions of the other tabs do not change.
            checkContrast(bar, text,
                          contrastOf(
                              m_window, bar, [&] { bar->setTabText(i, blanked(text)); },
                              [&] { bar->setTabText(i, text); }),
                          kTextContrast, "tab");
        }
    }

    void inspectStatus(StatusPanel* status) {
        const QString text = status->text();
        // Only the height is compared; the panel's width is not checked against its text.
        if (status->sizeHint().height() > status->height())
            report(status, text,
                   QStringLiteral("clipped: needs height %1, has %2")
                       .arg(status->sizeHint().height())
                       .arg(status->height()));
        checkShown(status, text, status->rect());
        // Status text is measured whether the panel is enabled or not.
        checkContrast(status, text,
                      contrastOf(
                          m_window, status, [&] { status->setText(blanked(text)); },
                          [&] { status->setText(text); }),
                      kTextContrast, "text");
    }
};

QFont largestPickerFont() {
    // The program's classic font with the picker's largest size, made bold.
    QFont f = classicWindowFont();
    f.setPointSize(FontPicker::MaxSize);
    f.setBold(true);
    return f;
}

void showAndSettle(QWidget* window) {
    // qWaitForWindowExposed waits until the window is on screen before any layout request is sent;
    // a failure ends this helper and marks the test as failed.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

} // namespace

// Runs one check per skin and window; m_dir holds the settings, the program folder and an empty
// folder that the search walks.
class TestLegibility : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The sheet a skin should set: the three built-in ones by name, any other name read from the
    // Skins folder under the source folder. A file that cannot be read gives a warning and
    // whatever sheet readSkinFile left.
    static QString skinSheet(const QString& skin) {
        if (skin == "Blue")
            return builtInSkinSheet(SkinChoice::Blue);
        if (skin == "Silver")
            return builtInSkinSheet(SkinChoice::Silver);
        if (skin == "Green")
            return builtInSkinSheet(SkinChoice::Green);
        QString sheet;
        QString error;
        const QString path = qEnvironmentVariable("TESSARYN_SOURCE_DIR") + "/Skins/" + skin;
        if (!readSkinFile(path, &sheet, &error))
            qWarning("%s", qPrintable(error));
        return sheet;
    }

    // Chooses a skin from the Skins menu: a built-in one, a skin file with
    // Load, or (empty) Unskin after Green.
    void chooseSkin(MainWindow& main, const QString& skin) {
        // The list order matches the indices passed to chooseSkin: Blue 0, Silver 1, Green 2.
        static const QStringList builtIn{"Blue", "Silver", "Green"};
        if (skin.isEmpty()) {
            main.chooseSkin(SkinChoice::Green);
            main.removeSkin();
            QVERIFY(qApp->styleSheet().isEmpty());
        } else if (builtIn.contains(skin)) {
            main.chooseSkin(int(builtIn.indexOf(skin)));
        } else {
            // Load opens the program's own file dialog; selecting the file and accepting it there
            // goes the way a user would, and the sheet now set must equal the file's contents.
            main.action("SkinLoad")->trigger();
            main.openDialog()->selectFile(qEnvironmentVariable("TESSARYN_SOURCE_DIR") + "/Skins/" +
                                          skin);
            static_cast<QDialog*>(main.openDialog())->accept();
            QCOMPARE(qApp->styleSheet(), skinSheet(skin));
        }
    }

    // The window under test, opened the way the program opens it.
    QWidget* open(MainWindow& main, const QString& which) {
        // Each name opens its window through the main window; an unknown name gives nullptr, which
        // the test's QVERIFY then catches.
        if (which == "main window, list") {
            main.showJpegList();
            return &main;
        }
        if (which == "main window, image") {
            main.showImageView();
            return &main;
        }
        if (which == "password") {
            main.askForPassword();
            PasswordDialog* dialog = main.currentPasswordDialog();
            // With the message it shows for a bad password.
            dialog->findChild<QLineEdit*>("EditPassword")->setText("bad!");
            // Leaving the field with the bad password makes the dialog show its message, so the
            // message is measured too.
            dialog->passwordFieldLeft();
            return dialog;
        }
        if (which == "search") {
            main.openSearchWindow();
            SearchWindow* search = main.currentSearchWindow();
            // With the summary of a finished walk.
            search->setSelectedFolder(m_dir.filePath("empty"));
            // The walk runs on the empty folder; waiting up to 60 s for "Done" lets the finished
            // summary be measured, and a timeout gives nullptr.
            search->startSearch();
            StatusPanel* status = search->findChild<StatusPanel*>("StatusPanel");
            const bool done = QTest::qWaitFor([&] { return status->text() == "Done"; }, 60000);
            return done ? search : nullptr;
        }
        if (which == "quick start") {
            main.showQuickStart();
            // The quick start window opened last, as the newest of these children.
            return main.findChildren<QuickStartWindow*>().last();
        }
        // Not owned by anyone that closes it: the test puts it in a unique_ptr.
        if (which == "about")
            return new AboutDialog(&main);
        if (which == "image options") {
            main.showImageOptions();
            return main.currentOptionsDialog();
        }
        if (which == "properties") {
            main.showProperties();
            return main.currentPropertyDialog();
        }
        if (which == "font") {
            main.chooseFont();
            return main.findChild<FontPicker*>();
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        // Every test reads and writes its settings under the temporary folder, as XDG_CONFIG_HOME
        // points there, and runs with the program folder as the current folder.
        QVERIFY(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        QVERIFY(QDir().mkpath(m_dir.filePath("program")));
        QVERIFY(QDir().mkpath(m_dir.filePath("empty")));
        QVERIFY(QDir::setCurrent(m_dir.filePath("program")));
        // Nothing but the window under test opens at start-up.
        SettingsHive registry;
        registry.writeString("Software\\Brindlecove Software\\Tessaryn\\Options\\", "Quick Start",
                             "0");
    }
    // Each row starts with no sheet set on the application, so one row's skin cannot carry over
    // into the next.
    void cleanup() { qApp->setStyleSheet(QString()); }

    void everyCaptionShowsInFullAndStandsOut_data() {
        QTest::addColumn<QString>("skin"); // "" Unskin
        QTest::addColumn<QString>("window");
        // Six skins times nine windows give 54 rows; the empty name stands for Unskin.
        const QStringList skins{"Blue", "Silver", "Green", "Midnight.skn", "Rosewood.skn", ""};
        const QStringList windows{
            "main window, list", "main window, image", "password", "search", "quick start", "about",
            "image options",     "properties",         "font"};
        // Every shipped skin file is tried.
        const QDir shipped(qEnvironmentVariable("TESSARYN_SOURCE_DIR") + "/Skins");
        // The folder must hold just these two files, so a skin file added to it fails here until
        // it is listed above.
        QCOMPARE(shipped.entryList({"*.skn"}, QDir::Files, QDir::Name),
                 (QStringList{"Midnight.skn", "Rosewood.skn"}));
        for (const QString& skin : skins)
            for (const QString& window : windows)
                QTest::newRow(
                    qPrintable((skin.isEmpty() ? QString("Unskin") : skin) + ", " + window))
                    << skin << window;
    }
    void everyCaptionShowsInFullAndStandsOut() {
        QFETCH(QString, skin);
        QFETCH(QString, window);
        // The recorder catches every message the program shows; none may come while the skin is
        // chosen.
        MessageRecorder recorder;
        MainWindow main; // comes up with Blue
        // The font is set before the window is first shown, so the first layout is done at the
        // large size.
        main.applyFont(largestPickerFont());
        showAndSettle(&main);
        chooseSkin(main, skin);
        QVERIFY(recorder.texts().isEmpty());
        QWidget* shown = open(main, window);
        QVERIFY(shown);
        // Only the about dialog is deleted here; the other windows belong to the main window.
        std::unique_ptr<QWidget> about(window == "about" ? shown : nullptr);
        // Both windows are settled again, as opening a window may change the layout of the main
        // window too.
        showAndSettle(&main);
        showAndSettle(shown);

        // To look at the windows: TESSARYN_LEGIBILITY_SHOTS=<folder>.
        const QString shots = qEnvironmentVariable("TESSARYN_LEGIBILITY_SHOTS");
        if (!shots.isEmpty())
            picture(shown).save(shots + "/" +
                                QString(QTest::currentDataTag()).replace(' ', '_').remove(',') +
                                ".png");

        Inspector inspector(shown);
        inspector.inspect();
        QStringList lines;
        for (const Finding& f : inspector.findings)
            lines << f.where + ": " + f.what;
        // All problems are listed together in the failure message, one per line.
        QVERIFY2(lines.isEmpty(), qPrintable("\n" + lines.join('\n')));
    }
};

QTEST_MAIN(TestLegibility)
#include "test_legibility.moc"
