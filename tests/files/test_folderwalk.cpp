/*
 * Qt tests for FolderWalk, a QThread that walks a folder tree and hands each entry to a report
 * callback, plus the helpers that classify file names and pick the start folder. The Walk helper
 * starts one walk, runs an event loop until the thread's finished signal, and records every
 * reported path, the flushes, and the failure state. Most tests compare the reported paths with
 * findOrder for the same tree. The shared tree built in initTestCase is reused by every test that
 * calls tree().
 */
#include "files/folderwalk.h"
#include "scantree.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs one walk to its end and records what reached the UI thread.
struct Walk {
    // Each entry is recorded as reportPath followed by name, in the order it was reported.
    QStringList reported;
    QStringList flushed; // what had been reported at each flush
    int flushes = 0;
    bool failed = false;
    QString error;
    bool subfolders = true;
    // Runs after the entry is recorded, so the count passed in includes the current entry.
    std::function<void(FolderWalk&, const ScanEntry&, int)> onReport;

    void run(const QString& start) {
        // The flag is shared with the thread, so a callback can change it while the walk runs.
        auto include = std::make_shared<std::atomic<bool>>(subfolders);
        // The report lambda captures self by reference, and self is only set after construction,
        // so the callback can reach the thread that calls it.
        FolderWalk* self = nullptr;
        FolderWalk thread(
            start, include,
            [&](const ScanEntry& e) {
                reported << e.reportPath + e.name;
                if (onReport)
                    onReport(*self, e, int(reported.size()));
            },
            [&] {
                ++flushes;
                // Keeps a copy, so after the run it holds what had been reported at the last
                // flush.
                flushed = reported;
            });
        self = &thread;
        QEventLoop loop;
        QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit); // guard against a hang
        thread.start();
        // The loop ends on the thread's finished signal or when the timer fires, whichever comes
        // first.
        loop.exec();
        QVERIFY(thread.isFinished());
        failed = thread.failed();
        error = thread.errorText();
    }
};

} // namespace

class TestFolderWalk : public QObject {
    Q_OBJECT

    QTemporaryDir m_tree;

    // The tree sits one level below the temporary folder, so a missing sibling path can be built
    // beside it.
    QString tree() const { return m_tree.path() + "/top"; }

private slots:
    // The walk has to end and match findOrder even though a/loop points back to the top and
    // to-root points at the filesystem root.
    void initTestCase() {
        // A tree with hidden entries, odd names, a folder named like a
        // picture, a link loop and a link to the root.
        const QString t = tree();
        QVERIFY(QDir().mkpath(t + "/a/aa/aaa"));
        QVERIFY(QDir().mkpath(t + "/b.jpg"));
        QVERIFY(QDir().mkpath(t + "/.hidden dir"));
        touch(t + "/one.JPG");
        touch(t + "/a/two.jpeg");
        touch(t + "/a/aa/three.xXx");
        touch(t + "/a/aa/aaa/four.txt");
        touch(t + "/.hidden dir/.five.jpg");
        touch(t + "/b.jpg/six 'q\".jpg");
        touch(t + "/line\nbreak.xxx");
        QVERIFY(QFile::link(t, t + "/a/loop"));
        QVERIFY(QFile::link("/", t + "/a/aa/to-root"));
    }

    void walkOrder_data() {
        QTest::addColumn<bool>("subfolders");
        QTest::newRow("with subfolders") << true;
        QTest::newRow("without subfolders") << false;
    }
    void walkOrder() {
        QFETCH(bool, subfolders);
        Walk walk;
        walk.subfolders = subfolders;
        walk.run(tree());
        QVERIFY(!walk.failed);
        // Whether subfolders are included changes only the set of entries, and the order must
        // match findOrder in both cases.
        QCOMPARE(walk.reported, findOrder(tree(), subfolders));
        // Everything reported was flushed before the walk's end arrived.
        QVERIFY(walk.flushes >= 1);
        // If the two lists are equal, the last flush came after the last report.
        QCOMPARE(walk.flushed, walk.reported);
    }

    void subfolderFlagReadDuringWalk() {
        // Clearing the flag in the middle stops descending from then on.
        auto include = std::make_shared<std::atomic<bool>>(true);
        QStringList reported;
        FolderWalk thread(tree(), include, [&](const ScanEntry& e) {
            reported << e.reportPath + e.name;
            // The first entry reported is at the top level, so from then on the flag is false and
            // no folder is entered, which makes the result equal to the flat order.
            include->store(false);
        });
        QEventLoop loop;
        connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
        thread.start();
        loop.exec();
        QCOMPARE(reported, findOrder(tree(), false));
    }

    void stopInsideReportEndsWalk() {
        Walk walk;
        walk.onReport = [](FolderWalk& t, const ScanEntry&, int n) {
            if (n == 3)
                t.requestStop();
        };
        walk.run(tree());
        QVERIFY(!walk.failed);
        // Stopping inside the third report means no later entry is reported, so exactly the first
        // three entries arrive.
        QCOMPARE(walk.reported, findOrder(tree(), true).mid(0, 3));
    }

    void pauseResumeAndStopWhilePaused() {
        auto include = std::make_shared<std::atomic<bool>>(true);
        QStringList reported;
        FolderWalk* self = nullptr;
        FolderWalk thread(tree(), include, [&](const ScanEntry& e) {
            reported << e.reportPath + e.name;
            if (reported.size() == 2 || reported.size() == 4)
                self->pause();
        });
        self = &thread;
        QEventLoop loop;
        connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
        thread.start();
        // The callback paused the walk after the second report, and QTRY_VERIFY keeps the event
        // loop running until that state is seen.
        QTRY_VERIFY(thread.isPaused() && reported.size() == 2);
        // Paused walks hand over nothing, however long the UI waits.
        QTest::qWait(100);
        QCOMPARE(reported.size(), 2);
        thread.resume();
        QTRY_VERIFY(thread.isPaused() && reported.size() == 4);
        QTest::qWait(50);
        QCOMPARE(reported.size(), 4);
        thread.requestStop();
        // Calling requestStop on a paused walk also clears the pause, so the thread can run to its
        // end.
        QVERIFY(!thread.isPaused());
        // If the thread has already finished, its finished signal was already emitted, and exec
        // would then wait with nothing to end it.
        if (!thread.isFinished())
            loop.exec();
        QCOMPARE(reported, findOrder(tree(), true).mid(0, 4));
    }

    void failingReportEndsWalk() {
        Walk walk;
        walk.onReport = [](FolderWalk&, const ScanEntry&, int n) {
            if (n == 2)
                throw std::runtime_error("report failed");
        };
        walk.run(tree());
        QVERIFY(walk.failed);
        QCOMPARE(walk.error, QString("report failed"));
        // The entry whose callback threw was recorded before the throw, so the count is 2, and the
        // exception's text becomes errorText.
        QCOMPARE(walk.reported.size(), 2);
    }

    void namesThatAreNotUtf8() {
        // Such names are reported with their bytes kept, and such folders
        // are walked.
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(QDir().mkpath(QFile::decodeName(root + "/ok")));
        // The raw calls take the encoded bytes as they are, so the name never passes through
        // QString.
        QVERIFY(::mkdir(root + "/\xff folder", 0755) == 0);
        // creat returns -1 on failure, and close(-1) then fails, so this check covers both calls.
        QVERIFY(::close(::creat(root + "/\xff folder/inner.jpg", 0644)) == 0);
        QVERIFY(::close(::creat(root + "/\xfe.jpg", 0644)) == 0);
        Walk walk;
        walk.run(dir.path());
        QVERIFY(!walk.failed);
        // Four entries are expected: ok, the folder, the file inside it, and the file at the top.
        QCOMPARE(walk.reported.size(), 4);
        QCOMPARE(walk.reported, findOrder(dir.path(), true));
    }

    void folderVanishingMidWalk() {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + "/gone/inner"));
        QVERIFY(QDir().mkpath(dir.path() + "/stays"));
        touch(dir.path() + "/gone/inner/x.jpg");
        touch(dir.path() + "/stays/y.jpg");
        const QStringList before = findOrder(dir.path(), true);
        Walk walk;
        walk.onReport = [](FolderWalk&, const ScanEntry& e, int) {
            // reportPath plus name forms a usable path, so reportPath already ends with a
            // separator.
            if (e.name == "gone")
                QDir(e.reportPath + e.name).removeRecursively();
        };
        walk.run(dir.path());
        QVERIFY(!walk.failed);
        QStringList expected;
        for (const QString& p : before)
            if (!p.startsWith(dir.path() + "/gone/"))
                expected << p;
        // The gone folder itself is still expected, because it was reported before it was removed;
        // only the entries below it drop out, and the walk must not fail.
        QCOMPARE(walk.reported, expected);
    }

    void missingStartFolderEndsQuietly() {
        Walk walk;
        walk.run(m_tree.path() + "/no such folder");
        QVERIFY(!walk.failed);
        QVERIFY(walk.reported.isEmpty());
    }

    void depthLimit_data() {
        QTest::addColumn<int>("levelsBelow");
        QTest::addColumn<bool>("fails");
        QTest::newRow("999 levels below the start") << 999 << false;
        QTest::newRow("1000 levels below the start") << 1000 << true;
    }
    void depthLimit() {
        QFETCH(int, levelsBelow);
        QFETCH(bool, fails);
        QTemporaryDir dir;
        QString path = dir.path();
        // With levelsBelow set to 1000, the loop builds a chain of 1000 nested d folders, and the
        // walk reports all 1000 before failing when it tries to enter the last one.
        for (int i = 0; i < levelsBelow; ++i)
            path += "/d";
        QVERIFY(QDir().mkpath(path));
        Walk walk;
        walk.run(dir.path());
        QCOMPARE(walk.failed, fails);
        if (fails)
            QCOMPARE(walk.error, QString("Number of recursions exceeded 1000"));
        // Every level is reported before the walk tries to enter it.
        QCOMPARE(walk.reported.size(), levelsBelow);
    }

    void rootStartFolder() {
        // A trailing slash is dropped, so the root becomes an empty string, and a start of "" then
        // yields paths with a single leading slash.
        QCOMPARE(scanStartFolder("/"), QString());
        QCOMPARE(scanStartFolder("/home/u/"), QString("/home/u"));
        QCOMPARE(scanStartFolder("/home/u"), QString("/home/u"));
        Walk walk;
        walk.subfolders = false;
        // Stopping at the first report keeps a walk from the root short.
        walk.onReport = [](FolderWalk& t, const ScanEntry&, int) { t.requestStop(); };
        walk.run(scanStartFolder("/"));
        QCOMPARE(walk.reported.size(), 1);
        QVERIFY(walk.reported.first().startsWith('/'));
        QVERIFY(!walk.reported.first().startsWith("//"));
        QVERIFY(QFileInfo::exists(walk.reported.first()));
    }

    void nameKinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        const int other = int(ScanNameKind::Other), jpeg = int(ScanNameKind::Jpeg),
                  xxx = int(ScanNameKind::Xxx);
        QTest::newRow("IMG.JPEG") << "IMG.JPEG" << jpeg;
        QTest::newRow("img.Jpg") << "img.Jpg" << jpeg;
        QTest::newRow("a.xXx") << "a.xXx" << xxx;
        QTest::newRow("photo.jpg.xxx") << "photo.jpg.xxx" << xxx;
        // Only the last extension decides the kind, so the earlier xxx in this name is ignored.
        QTest::newRow("photo.xxx.jpg") << "photo.xxx.jpg" << jpeg;
        QTest::newRow("no dot") << "photojpg" << other;
        // A name that is only the extension still counts as jpeg.
        QTest::newRow("bare extension") << ".jpg" << jpeg;
        QTest::newRow("short") << "pg" << other;
        QTest::newRow("png") << "a.png" << other;
        QTest::newRow("jpe") << "a.jpe" << other;
        // Matching is case-insensitive only for ASCII letters; the fullwidth forms do not match.
        QTest::newRow("fullwidth letters") << QString::fromUtf8("a.\uFF2A\uFF30\uFF27") << other;
    }
    void nameKinds() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QCOMPARE(int(classifyScanName(name)), kind);
    }

    void filters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("jpeg");
        QTest::addColumn<bool>("xxx");
        QTest::newRow("JPG") << "JPG" << true << false;
        QTest::newRow("XXX") << "XXX" << false << true;
        QTest::newRow("ALL") << "ALL" << true << true;
    }
    void filters() {
        QFETCH(QString, filter);
        QFETCH(bool, jpeg);
        QFETCH(bool, xxx);
        QCOMPARE(scanFilterAdmits(filter, ScanNameKind::Jpeg), jpeg);
        QCOMPARE(scanFilterAdmits(filter, ScanNameKind::Xxx), xxx);
        // None of the three filters admits a name of kind Other.
        QVERIFY(!scanFilterAdmits(filter, ScanNameKind::Other));
    }
};

QTEST_MAIN(TestFolderWalk)
#include "test_folderwalk.moc"
