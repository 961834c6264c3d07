// The search window under a user who keeps pressing its buttons: Start,
// Pause, Stop and Close in random order while walks of a large tree run.
// No crash, no deadlock, every walk ends, and the lists hold only whole
// entries of files that are in the tree.

#include "messagerecorder.h"
#include "recordingscanhost.h"
#include "search/searchwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestSearchStress : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QSet<QString> m_jpg;
    QSet<QString> m_xxx;

    QString root() const { return m_dir.path() + "/tree"; }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
        // 60 folders in three levels, 12,000 files; long names, so a torn
        // entry would show.
        for (int a = 0; a < 4; ++a) {
            for (int b = 0; b < 15; ++b) {
                const QString folder = QStringLiteral("%1/album %2/a rather long folder name %3")
                                           .arg(root())
                                           .arg(a)
                                           .arg(b);
                QVERIFY(QDir().mkpath(folder));
                for (int i = 0; i < 200; ++i) {
                    const QString ext = i % 3 == 0 ? ".jpg" : i % 3 == 1 ? ".xxx" : ".txt";
                    const QString path = QStringLiteral("%1/holiday photograph number %2%3")
                                             .arg(folder)
                                             .arg(i)
                                             .arg(ext);
                    QFile f(path);
                    QVERIFY(f.open(QIODevice::WriteOnly));
                    if (ext == ".jpg")
                        m_jpg.insert(path);
                    else if (ext == ".xxx")
                        m_xxx.insert(path);
                }
            }
        }
    }

    void buttonsHammeredDuringWalks() {
        MessageRecorder recorder;
        RecordingSearchHost host;
        auto* random = QRandomGenerator::global();
        std::unique_ptr<SearchWindow> form;
        int starts = 0, pauses = 0, stops = 0, closes = 0;
        const auto open = [&] {
            form = std::make_unique<SearchWindow>(host, nullptr);
            form->setSelectedFolder(root());
            form->show();
        };
        open();
        const auto button = [&](const char* name) {
            auto* b = form->findChild<QPushButton*>(name);
            if (!b)
                qFatal("no button %s", name);
            return b;
        };
        for (int step = 0; step < 400; ++step) {
            switch (random->bounded(10)) {
            case 0:
            case 1:
            case 2:
            case 3:
                ++starts; // as the user would: a disabled button does nothing
                button("GoButton")->click();
                break;
            case 4:
            case 5:
                ++pauses;
                button("PauseButton")->click();
                break;
            case 6:
            case 7:
                ++stops;
                button("StopButton")->click();
                break;
            default:
                ++closes;
                button("ButtonClose")->click();
                // A closed window is gone; the user opens the search again.
                // Destroying it waits for the walks it started.
                if (random->bounded(2) == 0) {
                    form.reset();
                    open();
                } else {
                    form->show();
                }
                break;
            }
            // Let the walks hand over some entries.
            QTest::qWait(int(random->bounded(4)));
        }
        // A walk left paused must still end when stopped.
        button("StopButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->liveWalks() == 0, 60000);
        QVERIFY(starts > 0 && pauses > 0 && stops > 0 && closes > 0);

        for (const QString& entry : std::as_const(host.jpg))
            QVERIFY2(m_jpg.contains(entry), qPrintable("not a whole entry: " + entry));
        for (const QString& entry : std::as_const(host.xxx))
            QVERIFY2(m_xxx.contains(entry), qPrintable("not a whole entry: " + entry));
        QVERIFY2(!host.jpg.isEmpty(), "no walk got far enough to find a file");

        // After all that the window still works: one undisturbed walk finds
        // every file once more.
        host.jpg.clear();
        host.xxx.clear();
        button("GoButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->walkRunning() && form->liveWalks() == 0, 120000);
        QCOMPARE(QSet<QString>(host.jpg.begin(), host.jpg.end()), m_jpg);
        QCOMPARE(QSet<QString>(host.xxx.begin(), host.xxx.end()), m_xxx);
        QCOMPARE(host.jpg.size(), m_jpg.size());
        QCOMPARE(host.xxx.size(), m_xxx.size());
    }
};

QTEST_MAIN(TestSearchStress)
#include "test_searchstress.moc"
