// What skinning leaves behind: after Unskin every window looks exactly as a
// window that was never skinned (the desktop's colours and the program's own
// fonts), after a change of skin as a window that only ever had the new
// skin, whichever skins were laid on it before.

#include "desktop/skins.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/imageoptionsdialog.h"
#include "dialogs/passworddialog.h"
#include "dialogs/quickstartwindow.h"
#include "mainwindow/mainwindow.h"
#include "messagerecorder.h"
#include "settings/settingshive.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <set>

namespace {

const QString kSkinsKey = "Software\\Brindlecove Software\\Tessaryn\\Options\\Skins\\";

// What a widget looks like, as far as its colours and font go.
struct WidgetLook {
    QPalette palette;
    QFont font;
};

// A window's look: every widget in it by its place in the window (class
// and object name of each widget on the way down), and the colours of the
// window as drawn.
struct WindowLook {
    std::map<QString, WidgetLook> widgets;
    std::set<QRgb> colours;
};

QString placeOf(QWidget* widget, QWidget* window) {
    QStringList steps;
    for (QWidget* w = widget; w && w != window; w = w->parentWidget()) {
        // Siblings of one class without a name are told apart by their rank.
        int rank = 0;
        if (w->objectName().isEmpty() && w->parentWidget())
            for (QObject* sibling : w->parentWidget()->children()) {
                if (sibling == w)
                    break;
                if (sibling->metaObject() == w->metaObject() && sibling->objectName().isEmpty())
                    ++rank;
            }
        steps.prepend(QStringLiteral("%1#%2[%3]")
                          .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                          .arg(rank));
    }
    return steps.join('/');
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

WindowLook lookOf(QWidget* window) {
    settle();
    WindowLook look;
    look.widgets[QStringLiteral("(window)")] = {window->palette(), window->font()};
    for (QWidget* w : window->findChildren<QWidget*>())
        look.widgets[placeOf(w, window)] = {w->palette(), w->font()};
    QImage image(window->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    window->render(&image);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            look.colours.insert(image.pixel(x, y));
    return look;
}

QString colourName(const QBrush& brush) {
    return brush.style() == Qt::SolidPattern ? brush.color().name(QColor::HexArgb)
                                             : QStringLiteral("(pattern %1)").arg(brush.style());
}

// Every way in which a look differs from the expected one, one per line.
// The colours drawn are compared only when asked: a window laid out in one
// skin keeps its layout in the next, so its text may fall a pixel apart
// from where a window opened in the new skin draws it.
QStringList differences(const WindowLook& got, const WindowLook& expected, bool drawn) {
    static const char* const groups[] = {"active", "disabled", "inactive"};
    static const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    QStringList lines;
    for (const auto& [place, want] : expected.widgets) {
        const auto found = got.widgets.find(place);
        if (found == got.widgets.end()) {
            lines << place + QStringLiteral(": missing");
            continue;
        }
        const WidgetLook& have = found->second;
        for (int g = QPalette::Active; g <= QPalette::Inactive; ++g)
            for (int r = 0; r < QPalette::NColorRoles; ++r) {
                const auto group = QPalette::ColorGroup(g);
                const auto role = QPalette::ColorRole(r);
                if (role == QPalette::NoRole)
                    continue;
                const QBrush a = have.palette.brush(group, role);
                const QBrush b = want.palette.brush(group, role);
                if (a != b)
                    lines << QStringLiteral("%1: %2 %3 is %4, should be %5")
                                 .arg(place, QLatin1String(groups[g]),
                                      QLatin1String(roles.valueToKey(r)), colourName(a),
                                      colourName(b));
            }
        if (have.font != want.font)
            lines << QStringLiteral("%1: font %2, should be %3")
                         .arg(place, have.font.toString(), want.font.toString());
    }
    if (!drawn)
        return lines;
    QStringList strange;
    for (QRgb c : got.colours)
        if (!expected.colours.count(c))
            strange << QColor(c).name();
    if (!strange.isEmpty())
        lines << QStringLiteral("drawn in colours the window never shows otherwise: ") +
                     strange.mid(0, 12).join(' ');
    return lines;
}

// The windows compared, opened the way the program opens them.
QWidget* windowOf(MainWindow& main, const QString& which) {
    if (which == "main window")
        return &main;
    if (which == "password")
        return main.currentPasswordDialog();
    if (which == "image options")
        return main.currentOptionsDialog();
    if (which == "quick start") {
        const auto windows = main.findChildren<QuickStartWindow*>();
        return windows.isEmpty() ? nullptr : windows.last();
    }
    return nullptr;
}

const QStringList kWindows{"main window", "password", "image options", "quick start"};

// Opens every compared window and gives the main window its list face.
void openWindows(MainWindow& main) {
    main.showJpegList();
    main.showImageOptions();
    main.showQuickStart();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    for (const QString& which : kWindows) {
        QWidget* window = windowOf(main, which);
        QVERIFY2(window, qPrintable(which));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
}

void storeSkinChoice(int choice) {
    SettingsHive().writeInteger(kSkinsKey, "SkinIndex", choice);
}

} // namespace

class TestSkinLook : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The windows as they look unskinned and in Green, by window.
    std::map<QString, WindowLook> m_unskinned;
    std::map<QString, WindowLook> m_green;

    // The windows of a program started with the given skin choice stored.
    static void lookAtStart(int choice, std::map<QString, WindowLook>* looks) {
        storeSkinChoice(choice);
        MessageRecorder recorder;
        MainWindow main;
        openWindows(main);
        if (QTest::currentTestFailed())
            return;
        for (const QString& which : kWindows)
            (*looks)[which] = lookOf(windowOf(main, which));
        QVERIFY(recorder.texts().isEmpty());
    }

    QString skinFile(const QString& name) const {
        return qEnvironmentVariable("TESSARYN_SOURCE_DIR") + "/Skins/" + name;
    }

    // One step of the user's: a skin from the Skins menu by its caption,
    // a shipped skin file with Load, or Unskin.
    void choose(MainWindow& main, const QString& step) {
        if (step == "Blue")
            main.chooseSkin(SkinChoice::Blue);
        else if (step == "Silver")
            main.chooseSkin(SkinChoice::Silver);
        else if (step == "Green")
            main.chooseSkin(SkinChoice::Green);
        else if (step == "Unskin")
            main.removeSkin();
        else {
            main.action("SkinLoad")->trigger();
            main.openDialog()->selectFile(skinFile(step));
            static_cast<QDialog*>(main.openDialog())->accept();
        }
        settle();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        QVERIFY(QDir().mkpath(m_dir.filePath("program")));
        QVERIFY(QDir::setCurrent(m_dir.filePath("program")));
        SettingsHive().writeString("Software\\Brindlecove Software\\Tessaryn\\Options\\",
                                   "Quick Start", "0");

        // The windows as a program that was never skinned shows them: the
        // first thing this test does, before any skin was ever laid on.
        QVERIFY(qApp->styleSheet().isEmpty());
        lookAtStart(SkinChoice::Unskin, &m_unskinned);
        QVERIFY(qApp->styleSheet().isEmpty());
        lookAtStart(SkinChoice::Green, &m_green);
        QCOMPARE(qApp->styleSheet(), builtInSkinSheet(SkinChoice::Green));
        qApp->setStyleSheet(QString());
    }
    void cleanup() { qApp->setStyleSheet(QString()); }

    // After Unskin every window looks as if no skin had ever been laid on;
    // after a change of skin, as if the new skin had been the only one.
    void skinChangesLeaveNoColourBehind_data() {
        QTest::addColumn<int>("atStart"); // the stored skin choice
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("unskinned, Green, Unskin")
            << SkinChoice::Unskin << QStringList{"Green", "Unskin"};
        QTest::newRow("Blue, Unskin") << SkinChoice::Blue << QStringList{"Unskin"};
        QTest::newRow("Blue, Green, Unskin") << SkinChoice::Blue << QStringList{"Green", "Unskin"};
        QTest::newRow("Silver, Blue, Green, Unskin")
            << SkinChoice::Silver << QStringList{"Blue", "Green", "Unskin"};
        QTest::newRow("Green, Unskin, Unskin, Unskin")
            << SkinChoice::Green << QStringList{"Unskin", "Unskin", "Unskin"};
        QTest::newRow("Blue, Load Midnight, Unskin")
            << SkinChoice::Blue << QStringList{"Midnight.skn", "Unskin"};
        QTest::newRow("unskinned, Load Rosewood, Green, Unskin")
            << SkinChoice::Unskin << QStringList{"Rosewood.skn", "Green", "Unskin"};
        QTest::newRow("Blue, Green") << SkinChoice::Blue << QStringList{"Green"};
        QTest::newRow("Silver, Load Midnight, Green")
            << SkinChoice::Silver << QStringList{"Midnight.skn", "Green"};
        QTest::newRow("Green, Unskin, Blue, Green")
            << SkinChoice::Green << QStringList{"Unskin", "Blue", "Green"};
    }
    void skinChangesLeaveNoColourBehind() {
        QFETCH(int, atStart);
        QFETCH(QStringList, steps);
        storeSkinChoice(atStart);
        MessageRecorder recorder;
        MainWindow main;
        openWindows(main);
        if (QTest::currentTestFailed())
            return;
        for (const QString& step : steps)
            choose(main, step);
        const bool unskinned = steps.last() == "Unskin";
        QCOMPARE(qApp->styleSheet(), unskinned ? QString() : builtInSkinSheet(SkinChoice::Green));
        QVERIFY(recorder.texts().isEmpty());

        const std::map<QString, WindowLook>& expected = unskinned ? m_unskinned : m_green;
        QStringList lines;
        for (const QString& which : kWindows)
            for (const QString& line :
                 differences(lookOf(windowOf(main, which)), expected.at(which), unskinned))
                lines << which + ": " + line;
        for (const QString& line : lines)
            qWarning("%s", qPrintable(line));
        QVERIFY2(lines.isEmpty(),
                 qPrintable(QStringLiteral("%1 differences, listed above").arg(lines.size())));
    }

    // The About box and the quick start window keep the fonts of their own
    // texts in every skin and without one, at any window font.
    void ownFontsStay_data() {
        QTest::addColumn<int>("skin");
        QTest::newRow("Blue") << SkinChoice::Blue;
        QTest::newRow("Silver") << SkinChoice::Silver;
        QTest::newRow("Green") << SkinChoice::Green;
        QTest::newRow("unskinned") << SkinChoice::Unskin;
    }
    void ownFontsStay() {
        QFETCH(int, skin);
        storeSkinChoice(skin);
        MessageRecorder recorder;
        MainWindow main;
        QFont large = main.font();
        large.setPointSize(12);
        large.setBold(true);
        main.applyFont(large);
        main.showQuickStart();
        AboutDialog about(&main);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QWidget* quickStart = windowOf(main, "quick start");
        QVERIFY(quickStart);
        settle();

        QStringList lines;
        const auto expect = [&](QWidget* window, const QString& name, int pixels, bool bold) {
            auto* control = window->findChild<QWidget*>(name);
            if (!control)
                return lines << name + ": missing", void();
            const QFontInfo shown(control->font());
            if (shown.pixelSize() != pixels || shown.bold() != bold)
                lines << QStringLiteral("%1 %2: %3 pixels%4, should be %5 pixels%6")
                             .arg(window->objectName(), name)
                             .arg(shown.pixelSize())
                             .arg(shown.bold() ? " bold" : "")
                             .arg(pixels)
                             .arg(bold ? " bold" : "");
        };
        for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6",
                                 "Label7", "PhysMem", "FreeRes", "ButtonOK"})
            expect(&about, name, 11, false);
        expect(quickStart, "LabelTitle", 19, true);
        for (int step = 1; step <= 9; ++step)
            expect(quickStart, QStringLiteral("Label%1").arg(step), 11, false);
        expect(quickStart, "CheckBoxQuickStart", 11, false);
        // The close button follows the window font it was opened with.
        expect(quickStart, "ButtonClose", QFontInfo(large).pixelSize(), true);
        QVERIFY2(lines.isEmpty(), qPrintable("\n" + lines.join('\n')));
        QVERIFY(recorder.texts().isEmpty());
    }
};

QTEST_MAIN(TestSkinLook)
#include "test_skinlook.moc"
