#include "crypto/cipher.h"
#include "filefixtures.h"
#include "files/filecommands.h"
#include "files/posixfile.h"
#include "jpegfixtures.h"
#include "mainwindow/mainwindow.h"
#include "mainwindowfixture.h"
#include "messagerecorder.h"
#include "search/searchwindow.h"
#include "widgets/filelistbox.h"
#include "widgets/imagecontrol.h"

#include "dialogs/batchprogressdialog.h"
#include "files/listfile.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

const CipherKeys kKeys{301, 412, 523};
const CipherKeys kWrongKeys{302, 412, 523};

QString encryptFailure(const QString& s) {
    return "ERROR: File " + s + " not successfully encrypted. Not deleted.";
}
QString decryptFailure(const QString& s) {
    return "ERROR: File " + s + " not successfully decrypted. Not deleted.";
}
// A failure in Encrypt All or Decrypt All with more files to come.
QString encryptFailureAsk(const QString& s) {
    return encryptFailure(s) + "\n\nDo you wish to stop encrypting the remaining files?";
}
QString decryptFailureAsk(const QString& s) {
    return decryptFailure(s) + "\n\nDo you wish to stop decrypting the remaining files?";
}

// The program's cipher run, which first does `act` when it starts on its
// n-th file (the files before are then read and wait for their commit).
CipherFileRun runThatFirstAt(int n, std::function<void()> act) {
    auto calls = std::make_shared<int>(0);
    return [=](int sourceFd, int targetFd, bool encrypt, const CipherKeys& keys) {
        if (++*calls == n)
            act();
        return runFileCipher(sourceFd, targetFd, encrypt, keys);
    };
}

// Adds a byte to a file: read before, it counts as changed since.
void grow(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write("!"), qint64(1));
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

    QTemporaryDir m_home; // settings, program folder
    std::unique_ptr<QTemporaryDir> m_pics;
    std::unique_ptr<MessageRecorder> m_recorder;
    std::unique_ptr<MainWindow> m_form;

    QString pic(const QString& name) const { return m_pics->filePath(name); }
    FileListBox* jpg() const { return m_form->jpegList(); }
    FileListBox* xxx() const { return m_form->xxxList(); }
    QString face() const { return ::face(*m_form); }
    QAction* action(const char* name) const { return m_form->action(name); }

    // Encrypt All and Decrypt All run on a thread of their own: waits until
    // the window has handled the end of the run.
    void waitForBatchEnd() { QTRY_VERIFY_WITH_TIMEOUT(!m_form->fileBatchRunning(), 60000); }

    // A cipher run that stops on its n-th file until the test lets it go
    // on, so the test acts while that file is in hand; counts the files it
    // started and notes whether every one ran off the window's thread.
    QSemaphore m_paused; // released when the n-th file is reached
    QSemaphore m_goOn;   // released by the test
    std::atomic<int> m_filesStarted = 0;
    std::atomic<bool> m_ranOnWindowThread = false;
    CipherFileRun runPausingAt(int n) {
        return [this, n](int sourceFd, int targetFd, bool encrypt, const CipherKeys& keys) {
            if (QThread::currentThread() == qApp->thread())
                m_ranOnWindowThread = true;
            if (++m_filesStarted == n) {
                m_paused.release();
                m_goOn.acquire();
            }
            return runFileCipher(sourceFd, targetFd, encrypt, keys);
        };
    }
    bool waitUntilPaused() {
        return QTest::qWaitFor([this] { return m_paused.tryAcquire(); }, 60000);
    }

    // Four files to encrypt (jpg) or decrypt (xxx), listed in that list.
    QStringList putFourFiles(bool encrypt, QList<QByteArray>* plain) {
        QStringList sources;
        for (int i = 1; i <= 4; ++i) {
            const QByteArray data = jpegLikeBytes(600 + 255 * i, char(30 + i));
            plain->append(data);
            const QString source = pic(QString("f%1.%2").arg(i).arg(encrypt ? "jpg" : "xxx"));
            putFile(source, encrypt ? data : cipherBuffer(data, kKeys, true));
            sources << source;
        }
        (encrypt ? jpg() : xxx())->setEntries(sources);
        return sources;
    }

    // After a run stopped on the second of four files: the first two moved
    // (files and entries), the last two are where they were, listed.
    void checkStoppedAfterSecond(bool encrypt, const QStringList& sources,
                                 const QList<QByteArray>& plain) {
        const QStringList targets{targetNameFor(sources[0], encrypt),
                                  targetNameFor(sources[1], encrypt)};
        QCOMPARE((encrypt ? jpg() : xxx())->entries(), sources.mid(2));
        QCOMPARE((encrypt ? xxx() : jpg())->entries(), targets);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!pathExists(sources[i]));
            QCOMPARE(fileBytes(targets[i]),
                     encrypt ? cipherBuffer(plain[i], kKeys, true) : plain[i]);
        }
        for (int i = 2; i < 4; ++i) {
            QCOMPARE(fileBytes(sources[i]),
                     encrypt ? plain[i] : cipherBuffer(plain[i], kKeys, true));
            QVERIFY(!pathExists(targetNameFor(sources[i], encrypt)));
        }
        // Nothing half-done: no temporary file is left.
        QCOMPARE(folderEntries(m_pics->path()).size(), 4);
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        QDir::setCurrent(m_home.path());
    }

    void init() {
        m_paused.acquire(m_paused.available());
        m_goOn.acquire(m_goOn.available());
        m_filesStarted = 0;
        m_ranOnWindowThread = false;
        m_pics = std::make_unique<QTemporaryDir>();
        m_recorder = std::make_unique<MessageRecorder>();
        m_form = std::make_unique<MainWindow>();
        m_form->setStartAnimationStepDelay(0);
        m_form->state().workingKeys = kKeys;
        m_recorder->clear();
    }

    void cleanup() {
        m_goOn.release(100); // a paused run of a failed test goes on
        m_form.reset();
        // The lists saved by a closed window are not the next test's.
        QDir(dataFolderPath(m_home.path())).removeRecursively();
        m_recorder.reset();
        m_pics.reset();
    }

    void encryptSelectedEntry() {
        const QByteArray data = makeJpeg(40, 30);
        putFile(pic("a.JPG"), data);
        jpg()->setEntries({pic("b.jpg"), pic("a.JPG")});
        m_form->showJpegList();
        jpg()->setSelectedIndex(1);
        m_form->jpegListClicked();
        QVERIFY(action("ActionOptionEncrypt")->isEnabled());
        QVERIFY(action("ActionOptionRemove")->isEnabled());
        m_form->encryptSelected();
        QVERIFY(m_recorder->texts().isEmpty());
        QCOMPARE(jpg()->entries(), QStringList{pic("b.jpg")});
        QCOMPARE(jpg()->selectedIndex(), -1);
        QCOMPARE(xxx()->entries(), QStringList{pic("a.xxx")});
        QCOMPARE(folderEntries(m_pics->path()), QStringList{"a.xxx"});
        QCOMPARE(fileBytes(pic("a.xxx")), cipherBuffer(data, kKeys, true));
        // Nothing selected any more: Encrypt and Remove are no longer offered,
        // and a second Encrypt does nothing.
        QVERIFY(!action("ActionOptionEncrypt")->isEnabled());
        QVERIFY(!action("ActionOptionRemove")->isEnabled());
        m_form->encryptSelected();
        QCOMPARE(xxx()->count(), 1);
        QVERIFY(m_recorder->texts().isEmpty());
    }

    // Decrypt of the picture shown in the image view, chosen in the list.
    void decryptSelectedEntry() {
        const QByteArray data = makeJpeg(60, 20);
        putFile(pic("p.xxx"), cipherBuffer(data, kKeys, true));
        xxx()->setEntries({pic("p.xxx")});
        m_form->showXxxList();
        xxx()->setSelectedIndex(0);
        m_form->xxxListClicked();
        m_form->showImageView();
        QVERIFY(action("ActionOptionDecrypt")->isEnabled());
        action("ActionOptionDecrypt")->trigger();
        QVERIFY(m_recorder->texts().isEmpty());
        QVERIFY(xxx()->entries().isEmpty());
        QCOMPARE(jpg()->entries(), QStringList{pic("p.jpg")});
        QCOMPARE(fileBytes(pic("p.jpg")), data);
        QCOMPARE(folderEntries(m_pics->path()), QStringList{"p.jpg"});
        QVERIFY(!action("ActionOptionDecrypt")->isEnabled());
        QCOMPARE(face(), QString("image"));
    }

    // A name whose bytes are not UTF-8 is shown and encrypted under its own
    // bytes; an existing target of such a name is listed.
    void namesThatAreNotUtf8() {
        const QByteArray folder = QFile::encodeName(m_pics->path());
        const QString plain = decodePath(folder + "/caf\xe9 \xfe.jpg");
        const QString target = decodePath(folder + "/caf\xe9 \xfe.xxx");
        const QByteArray data = makeJpeg(30, 20);
        putFile(plain, data);
        jpg()->setEntries({plain});
        m_form->showJpegList();
        jpg()->setSelectedIndex(0);
        m_form->jpegListClicked();
        QVERIFY(m_recorder->texts().isEmpty());
        QVERIFY(!m_form->state().loadFailed);
        QCOMPARE(m_form->pictureControl()->picture().data(), data);
        QVERIFY(action("ActionOptionEncrypt")->isEnabled());
        m_form->encryptSelected();
        QVERIFY(m_recorder->texts().isEmpty());
        QVERIFY(jpg()->entries().isEmpty());
        QCOMPARE(xxx()->entries(), QStringList{target});
        QCOMPARE(fileBytes(target), cipherBuffer(data, kKeys, true));
        QVERIFY(!pathExists(plain));

        // A new plain file of that name: the target is there and refuses
        // it, and is listed once more.
        putFile(plain, data);
        jpg()->setEntries({plain});
        jpg()->setSelectedIndex(0);
        m_form->encryptSelected();
        QCOMPARE(m_recorder->texts(), QStringList{encryptFailure(plain)});
        QCOMPARE(jpg()->entries(), QStringList{plain});
        QCOMPARE(xxx()->entries(), (QStringList{target, target}));
        QCOMPARE(fileBytes(plain), data);
    }

    void singleCommandRemovesLastEqualEntry() {
        putFile(pic("d.jpg"), jpegLikeBytes(300, 3));
        jpg()->setEntries({pic("d.jpg"), pic("other.jpg"), pic("d.jpg")});
        jpg()->setSelectedIndex(0);
        m_form->encryptSelected();
        QCOMPARE(jpg()->entries(), (QStringList{pic("d.jpg"), pic("other.jpg")}));
    }

    // Failures of the single commands: one message, the source entry and
    // file stay; the target is listed only when a file of that name is there.
    void singleCommandFailures_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("content"); // empty name: no file
        QTest::addColumn<QString>("existingTarget");
        QTest::addColumn<bool>("targetListed");
        QTest::newRow("empty plain file") << true << "e.jpg" << QByteArray("") << "" << false;
        QTest::newRow("stale entry") << true << "gone.jpg" << QByteArray() << "" << false;
        QTest::newRow("target exists")
            << true << "x.jpeg" << jpegLikeBytes(500, 4) << "x.xxx" << true;
        QTest::newRow("wrong password")
            << false << "w.xxx" << cipherBuffer(jpegLikeBytes(700, 5), kWrongKeys, true) << ""
            << false;
        QTest::newRow("decrypt meets a jpg")
            << false << "m.xxx" << cipherBuffer(jpegLikeBytes(700, 6), kKeys, true) << "m.jpg"
            << true;
    }
    void singleCommandFailures() {
        QFETCH(bool, encrypt);
        QFETCH(QString, source);
        QFETCH(QByteArray, content);
        QFETCH(QString, existingTarget);
        QFETCH(bool, targetListed);
        if (!content.isNull())
            putFile(pic(source), content);
        if (!existingTarget.isEmpty())
            putFile(pic(existingTarget), "keep me");
        const QStringList before = folderEntries(m_pics->path());
        FileListBox* from = encrypt ? jpg() : xxx();
        FileListBox* to = encrypt ? xxx() : jpg();
        from->setEntries({pic(source)});
        from->setSelectedIndex(0);

        if (encrypt)
            m_form->encryptSelected();
        else
            m_form->decryptSelected();

        QCOMPARE(m_recorder->texts(),
                 QStringList{encrypt ? encryptFailure(pic(source)) : decryptFailure(pic(source))});
        QCOMPARE(from->entries(), QStringList{pic(source)});
        const QString target = targetNameFor(pic(source), encrypt);
        QCOMPARE(to->entries(), targetListed ? QStringList{target} : QStringList());
        QCOMPARE(folderEntries(m_pics->path()), before);
        if (!content.isNull())
            QCOMPARE(fileBytes(pic(source)), content);
        if (!existingTarget.isEmpty())
            QCOMPARE(fileBytes(pic(existingTarget)), QByteArray("keep me"));
    }

    void encryptAllWithFailureInTheMiddle() {
        const QByteArray a = jpegLikeBytes(2000, 7), c = jpegLikeBytes(255, 8);
        putFile(pic("a.jpg"), a);
        putFile(pic("c.jpeg"), c);
        jpg()->setEntries({pic("a.jpg"), pic("missing.jpg"), pic("c.jpeg")});
        xxx()->setEntries({pic("old.xxx")});
        m_recorder->answerNext(true);
        m_form->encryptAll();
        waitForBatchEnd();
        QCOMPARE(m_recorder->texts(), (QStringList{"Do you wish to encrypt all of these files?",
                                                   encryptFailureAsk(pic("missing.jpg")),
                                                   "2 of 3 files encrypted; 1 not"}));
        // What did not move stays listed; the moved files left the list.
        QCOMPARE(jpg()->entries(), QStringList{pic("missing.jpg")});
        QCOMPARE(xxx()->entries(), (QStringList{pic("old.xxx"), pic("a.xxx"), pic("c.xxx")}));
        QCOMPARE(folderEntries(m_pics->path()), (QStringList{"a.xxx", "c.xxx"}));
        QCOMPARE(fileBytes(pic("a.xxx")), cipherBuffer(a, kKeys, true));
        QCOMPARE(fileBytes(pic("c.xxx")), cipherBuffer(c, kKeys, true));
        QCOMPARE(face(), QString("jpg"));
    }

    void encryptAllTwoSourcesOneTarget() {
        // x.jpg and x.jpeg both become x.xxx: the second is refused and kept.
        const QByteArray first = jpegLikeBytes(800, 13), second = jpegLikeBytes(900, 14);
        putFile(pic("x.jpg"), first);
        putFile(pic("x.jpeg"), second);
        jpg()->setEntries({pic("x.jpg"), pic("x.jpeg")});
        m_recorder->answerNext(true);
        m_form->encryptAll();
        waitForBatchEnd();
        QCOMPARE(m_recorder->texts(),
                 (QStringList{"Do you wish to encrypt all of these files?",
                              encryptFailure(pic("x.jpeg")), "1 of 2 files encrypted; 1 not"}));
        QCOMPARE(jpg()->entries(), QStringList{pic("x.jpeg")});
        QCOMPARE(xxx()->entries(), QStringList{pic("x.xxx")});
        QCOMPARE(fileBytes(pic("x.xxx")), cipherBuffer(first, kKeys, true));
        QCOMPARE(fileBytes(pic("x.jpeg")), second);
        QCOMPARE(folderEntries(m_pics->path()), (QStringList{"x.jpeg", "x.xxx"}));
    }

    void decryptAllKeepsWhatFails() {
        const QByteArray good = jpegLikeBytes(900, 9);
        putFile(pic("g.xxx"), cipherBuffer(good, kKeys, true));
        putFile(pic("w.xxx"), cipherBuffer(jpegLikeBytes(900, 10), kWrongKeys, true));
        putFile(pic("t.xxx"), cipherBuffer(good, kKeys, true));
        putFile(pic("t.jpg"), "already here");
        xxx()->setEntries({pic("g.xxx"), pic("w.xxx"), pic("t.xxx")});
        m_recorder->answerNext(true);
        m_form->decryptAll();
        waitForBatchEnd();
        QCOMPARE(m_recorder->texts(),
                 (QStringList{"Do you wish to decrypt all of these files?",
                              decryptFailureAsk(pic("w.xxx")), decryptFailure(pic("t.xxx")),
                              "1 of 3 files decrypted; 2 not"}));
        QCOMPARE(xxx()->entries(), (QStringList{pic("w.xxx"), pic("t.xxx")}));
        QCOMPARE(jpg()->entries(), QStringList{pic("g.jpg")});
        QCOMPARE(fileBytes(pic("g.jpg")), good);
        QCOMPARE(fileBytes(pic("t.jpg")), QByteArray("already here"));
        QCOMPARE(folderEntries(m_pics->path()), (QStringList{"g.jpg", "t.jpg", "t.xxx", "w.xxx"}));
        QCOMPARE(face(), QString("xxx"));
    }

    // A wrong password fails every file: the first failure offers to stop,
    // and stopping leaves the rest untouched and listed, with one summary.
    void decryptAllStoppedAtFirstFailure() {
        QStringList entries;
        for (const char* name : {"p1.xxx", "p2.xxx", "p3.xxx", "p4.xxx"}) {
            putFile(pic(name), cipherBuffer(jpegLikeBytes(700, 20), kWrongKeys, true));
            entries << pic(name);
        }
        const QStringList before = folderEntries(m_pics->path());
        xxx()->setEntries(entries);
        m_recorder->answerNext(true); // decrypt all
        m_recorder->answerNext(true); // stop
        m_form->decryptAll();
        waitForBatchEnd();
        QCOMPARE(m_recorder->texts(),
                 (QStringList{"Do you wish to decrypt all of these files?",
                              decryptFailureAsk(pic("p1.xxx")), "0 of 4 files decrypted; 4 not"}));
        QCOMPARE(xxx()->entries(), entries);
        QVERIFY(jpg()->entries().isEmpty());
        QCOMPARE(folderEntries(m_pics->path()), before);
    }

    // Several files can fail at once, when the files read so far are put
    // in place together. The user is asked to stop only while files are
    // still to be started, and only once: after a stop, and for failures
    // with nothing left to start, each failure is only reported.
    void failuresWhilePuttingInPlace_data() {
        QTest::addColumn<QStringList>("names");   // the XXX list; "gone" names have no file
        QTest::addColumn<QStringList>("changed"); // grown when the third file is started
        QTest::addColumn<QStringList>("said");    // after the first question: "ask name",
                                                  // "error name", then the summary
        QTest::addColumn<QStringList>("left");    // the XXX list afterwards
        QTest::newRow("stopped at the first of several")
            << QStringList{"p1.xxx", "p2.xxx", "p3.xxx", "gone.xxx", "p5.xxx"}
            << QStringList{"p1.xxx", "p2.xxx"}
            << QStringList{"ask p1.xxx", "error p2.xxx", "error gone.xxx",
                           "1 of 5 files decrypted; 4 not"}
            << QStringList{"p1.xxx", "p2.xxx", "gone.xxx", "p5.xxx"};
        QTest::newRow("nothing left to start")
            << QStringList{"q1.xxx", "q2.xxx", "q3.xxx"} << QStringList{"q1.xxx"}
            << QStringList{"error q1.xxx", "2 of 3 files decrypted; 1 not"}
            << QStringList{"q1.xxx"};
    }
    void failuresWhilePuttingInPlace() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, said);
        QFETCH(QStringList, left);
        const QByteArray data = jpegLikeBytes(700, 23);
        QStringList entries;
        for (const QString& name : names) {
            if (!name.startsWith("gone"))
                putFile(pic(name), cipherBuffer(data, kKeys, true));
            entries << pic(name);
        }
        m_form->setFileCipher(runThatFirstAt(3, [&] {
            for (const QString& name : changed)
                grow(pic(name));
        }));
        xxx()->setEntries(entries);
        m_recorder->answerNext(true); // decrypt all
        m_recorder->answerNext(true); // stop
        m_form->decryptAll();
        waitForBatchEnd();

        QStringList expected{"Do you wish to decrypt all of these files?"};
        for (const QString& what : said) {
            const QString name = what.section(' ', 1);
            if (what.startsWith("ask "))
                expected << decryptFailureAsk(pic(name));
            else if (what.startsWith("error "))
                expected << decryptFailure(pic(name));
            else
                expected << what;
        }
        QCOMPARE(m_recorder->texts(), expected);
        QStringList leftPaths;
        for (const QString& name : left)
            leftPaths << pic(name);
        QCOMPARE(xxx()->entries(), leftPaths);
        // The grown files are kept as they are now.
        for (const QString& name : changed)
            QCOMPARE(fileBytes(pic(name)), cipherBuffer(data, kKeys, true) + "!");
    }

    // Everything moved: exactly the entries of the run leave the list, also
    // when a search appended others meanwhile, and no summary is shown.
    void encryptAllEverythingMoved() {
        putFile(pic("m1.jpg"), jpegLikeBytes(500, 21));
        putFile(pic("m2.jpg"), jpegLikeBytes(500, 22));
        jpg()->setEntries({pic("m1.jpg"), pic("m2.jpg")});
        // The run is on its own thread; the list is changed on the window's.
        m_form->setFileCipher(runThatFirstAt(2, [&] {
            QMetaObject::invokeMethod(
                jpg(), [&] { jpg()->append(pic("found later.jpg")); },
                Qt::BlockingQueuedConnection);
        }));
        m_recorder->answerNext(true);
        m_form->encryptAll();
        waitForBatchEnd();
        QCOMPARE(m_recorder->texts(), QStringList{"Do you wish to encrypt all of these files?"});
        QCOMPARE(jpg()->entries(), QStringList{pic("found later.jpg")});
        QCOMPARE(xxx()->entries(), (QStringList{pic("m1.xxx"), pic("m2.xxx")}));
        QCOMPARE(folderEntries(m_pics->path()), (QStringList{"m1.xxx", "m2.xxx"}));
    }

    void batchCancelledInTheMiddle_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt all") << true;
        QTest::newRow("decrypt all") << false;
    }
    // Cancel in the progress window finishes the file in hand and starts
    // no other: the files done moved, the rest stay listed where they were.
    void batchCancelledInTheMiddle() {
        QFETCH(bool, encrypt);
        QList<QByteArray> plain;
        const QStringList sources = putFourFiles(encrypt, &plain);
        // Offered, as when the list was last shown with its entries.
        QAction* allCommand = action(encrypt ? "ActionOptionEncryptAll" : "ActionOptionDecryptAll");
        allCommand->setEnabled(true);
        m_form->setFileCipher(runPausingAt(2));
        m_recorder->answerNext(true);
        allCommand->trigger();

        // The call returned with the run going on, paused on the second file.
        QVERIFY(waitUntilPaused());
        QVERIFY(m_form->fileBatchRunning());
        BatchProgressDialog* progress = m_form->batchProgressDialog();
        QVERIFY(progress && progress->isVisible());
        progress->refresh();
        QCOMPARE(progress->findChild<QLabel*>("LabelFiles")->text(), QString("1 of 4"));
        QCOMPARE(progress->findChild<QLabel*>("LabelCurrentFile")->toolTip(), sources[1]);
        // What would change the lists under the run, or start another, is off.
        for (const char* name :
             {"ActionOptionEncryptAll", "ActionOptionDecryptAll", "ActionOptionRemove",
              "ActionOptionEncrypt", "ActionOptionDecrypt"})
            QVERIFY2(!action(name)->isEnabled(), name);
        QVERIFY(!m_form->findChild<QPushButton*>("ButtonClear")->isEnabled());
        // A second start does nothing.
        encrypt ? m_form->encryptAll() : m_form->decryptAll();

        progress->findChild<QPushButton*>("ButtonCancel")->click();
        m_goOn.release();
        waitForBatchEnd();

        QCOMPARE(m_filesStarted.load(), 2);
        QVERIFY(!m_ranOnWindowThread);
        // The progress window is gone with the run, not left to read it.
        QVERIFY(!m_form->batchProgressDialog());
        QVERIFY(!m_form->findChild<BatchProgressDialog*>());
        QCOMPARE(m_recorder->texts(),
                 (QStringList{encrypt ? "Do you wish to encrypt all of these files?"
                                      : "Do you wish to decrypt all of these files?",
                              encrypt ? "2 of 4 files encrypted; 2 not"
                                      : "2 of 4 files decrypted; 2 not"}));
        checkStoppedAfterSecond(encrypt, sources, plain);
        QVERIFY(allCommand->isEnabled());
        QVERIFY(m_form->findChild<QPushButton*>("ButtonClear")->isEnabled());

        // The list files written at close hold the lists as they are now.
        QVERIFY(m_form->close());
        const QString folder = m_form->state().programFolder;
        QCOMPARE(readListFile(listFilePath(folder, encrypt ? ListKind::Jpg : ListKind::Xxx)),
                 std::optional<QStringList>(sources.mid(2)));
        QCOMPARE(readListFile(listFilePath(folder, encrypt ? ListKind::Xxx : ListKind::Jpg)),
                 std::optional<QStringList>(QStringList{targetNameFor(sources[0], encrypt),
                                                        targetNameFor(sources[1], encrypt)}));
    }

    // A failure met by the run on its own thread is said on the window's
    // thread, in the order of the list, and the run waits for the answer:
    // stopping there starts no further file.
    void batchFailureSaidOnWindowThread_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("go on") << false;
        QTest::newRow("stop") << true;
    }
    void batchFailureSaidOnWindowThread() {
        QFETCH(bool, stop);
        const QByteArray good = jpegLikeBytes(900, 41);
        putFile(pic("a.xxx"), cipherBuffer(good, kKeys, true));
        putFile(pic("b.xxx"), cipherBuffer(good, kWrongKeys, true));
        putFile(pic("c.xxx"), cipherBuffer(good, kKeys, true));
        xxx()->setEntries({pic("a.xxx"), pic("b.xxx"), pic("c.xxx")});
        m_form->setFileCipher(runPausingAt(0)); // never pauses; notes the thread
        m_recorder->answerNext(true);           // decrypt all
        m_recorder->answerNext(stop);
        // While the failure question is open the run's clock stands still.
        qint64 clockAtQuestion = -1;
        qint64 clockAtAnswer = -1;
        m_recorder->whileAsking([&] {
            if (!m_form->batchProgressDialog())
                return; // the question before the run
            const BatchProgress& progress = m_form->batchProgressDialog()->progress();
            clockAtQuestion = progress.snapshot().elapsedMs;
            QTest::qWait(50);
            clockAtAnswer = progress.snapshot().elapsedMs;
        });
        m_form->decryptAll();
        waitForBatchEnd();
        m_recorder->whileAsking({});
        QVERIFY(clockAtQuestion >= 0);
        QCOMPARE(clockAtAnswer, clockAtQuestion);

        QVERIFY(!m_ranOnWindowThread);
        QCOMPARE(m_recorder->callsFromOtherThreads(), 0);
        QCOMPARE(m_filesStarted.load(), stop ? 2 : 3);
        QCOMPARE(m_recorder->texts(),
                 (QStringList{
                     "Do you wish to decrypt all of these files?", decryptFailureAsk(pic("b.xxx")),
                     stop ? "1 of 3 files decrypted; 2 not" : "2 of 3 files decrypted; 1 not"}));
        QCOMPARE(xxx()->entries(),
                 stop ? (QStringList{pic("b.xxx"), pic("c.xxx")}) : QStringList{pic("b.xxx")});
        QCOMPARE(jpg()->entries(),
                 stop ? QStringList{pic("a.jpg")} : (QStringList{pic("a.jpg"), pic("c.jpg")}));
    }

    void windowClosedDuringBatch_data() {
        QTest::addColumn<bool>("closed"); // else the window is destroyed unclosed
        QTest::newRow("closed") << true;
        QTest::newRow("destroyed") << false;
    }
    // Closing the window while a run goes on ends the run after its file
    // in hand; the lists are saved with what moved.
    void windowClosedDuringBatch() {
        QFETCH(bool, closed);
        QList<QByteArray> plain;
        const QStringList sources = putFourFiles(true, &plain);
        m_form->setFileCipher(runPausingAt(2));
        m_recorder->answerNext(true);
        m_form->encryptAll();
        QVERIFY(waitUntilPaused());
        // The run goes on once the window waits for it.
        QTimer::singleShot(0, [this] { m_goOn.release(); });
        const QString folder = m_form->state().programFolder;
        if (closed) {
            QVERIFY(m_form->close());
            QVERIFY(!m_form->fileBatchRunning());
            checkStoppedAfterSecond(true, sources, plain);
            QCOMPARE(readListFile(listFilePath(folder, ListKind::Jpg)),
                     std::optional<QStringList>(sources.mid(2)));
            QCOMPARE(readListFile(listFilePath(folder, ListKind::Xxx)),
                     std::optional<QStringList>(QStringList{pic("f1.xxx"), pic("f2.xxx")}));
        } else {
            m_form.reset();
            QCOMPARE(folderEntries(m_pics->path()),
                     (QStringList{"f1.xxx", "f2.xxx", "f3.jpg", "f4.jpg"}));
            QCOMPARE(fileBytes(pic("f2.xxx")), cipherBuffer(plain[1], kKeys, true));
            QCOMPARE(fileBytes(pic("f3.jpg")), plain[2]);
        }
        QCOMPARE(m_filesStarted.load(), 2);
    }

    void allCommandsCancelled_data() {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("decrypt") << false;
    }
    void allCommandsCancelled() {
        QFETCH(bool, encrypt);
        const QString file = pic(encrypt ? "k.jpg" : "k.xxx");
        putFile(file, jpegLikeBytes(400, 11));
        (encrypt ? jpg() : xxx())->setEntries({file});
        m_recorder->answerNext(false);
        if (encrypt)
            m_form->encryptAll();
        else
            m_form->decryptAll();
        QCOMPARE(m_recorder->texts(),
                 (QStringList{encrypt ? "Do you wish to encrypt all of these files?"
                                      : "Do you wish to decrypt all of these files?",
                              encrypt ? "Encryption operation has been cancelled by user."
                                      : "Decryption operation has been cancelled by user."}));
        QCOMPARE((encrypt ? jpg() : xxx())->entries(), QStringList{file});
        QCOMPARE(folderEntries(m_pics->path()), QStringList{QFileInfo(file).fileName()});
        QCOMPARE(face(), QString("image"));
    }

    // Encrypt All on an empty list opens a search; when the user comes back
    // with files found, the command runs again and asks.
    void pendingEncryptAllAfterSearch() {
        QVERIFY(!m_form->state().noFilesPrompt);
        m_form->encryptAll();
        QCOMPARE(m_recorder->texts(),
                 QStringList{"No files have been selected yet. Select some files first."});
        QVERIFY(m_form->state().pendingEncryptAll);
        QVERIFY(m_form->state().noFilesPrompt);
        SearchWindow* search = m_form->currentSearchWindow();
        QVERIFY(search && search->isVisible());
        QVERIFY(m_form->state().searchWindowOpen);
        QCOMPARE(face(), QString("image"));

        // Again while the prompt flag is set: nothing but the view switch.
        m_recorder->clear();
        m_form->encryptAll();
        QVERIFY(m_recorder->texts().isEmpty());
        QCOMPARE(m_form->currentSearchWindow(), search);

        const QByteArray data = jpegLikeBytes(3000, 12);
        putFile(pic("found.jpg"), data);
        putFile(pic("found.xxx.txt"), "not a picture");
        search->setSelectedFolder(m_pics->path());
        search->findChild<QPushButton*>("GoButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!search->walkRunning(), 30000);
        QCOMPARE(jpg()->entries(), QStringList{pic("found.jpg")});
        search->findChild<QPushButton*>("ButtonClose")->click();
        QVERIFY(!m_form->state().searchWindowOpen);
        QCOMPARE(m_form->state().activeDialogName, QString("Form1"));

        m_recorder->answerNext(true);
        m_form->state().firstActivation = false;
        m_form->handleActivation();
        waitForBatchEnd();
        QCOMPARE(m_recorder->texts(), QStringList{"Do you wish to encrypt all of these files?"});
        QCOMPARE(xxx()->entries(), QStringList{pic("found.xxx")});
        QCOMPARE(fileBytes(pic("found.xxx")), cipherBuffer(data, kKeys, true));
        QVERIFY(!m_form->state().pendingEncryptAll);
        QVERIFY(!m_form->state().noFilesPrompt);
    }

    void pendingDecryptAllWithNothingFound() {
        m_form->decryptAll();
        QVERIFY(m_form->state().pendingDecryptAll);
        SearchWindow* search = m_form->currentSearchWindow();
        QVERIFY(search);
        search->close();
        m_recorder->clear();
        m_form->state().firstActivation = false;
        m_form->handleActivation();
        // The list is still empty: the repeated run ends silently.
        QVERIFY(m_recorder->texts().isEmpty());
        QVERIFY(!m_form->state().pendingDecryptAll);
        QVERIFY(!m_form->state().noFilesPrompt);
        QCOMPARE(face(), QString("xxx"));
        // The prompt flag cleared, an empty list prompts again.
        m_form->decryptAll();
        QCOMPARE(m_recorder->texts(),
                 QStringList{"No files have been selected yet. Select some files first."});
        QVERIFY(m_form->currentSearchWindow() != search);
    }

    void searchButtonOpensNewWindowEachTime() {
        QPushButton* button = m_form->findChild<QPushButton*>("ButtonScanThread");
        QVERIFY(button);
        button->click();
        SearchWindow* first = m_form->currentSearchWindow();
        QVERIFY(first);
        QCOMPARE(m_form->state().activeDialogName, QString("FileScanForm"));
        QVERIFY(m_form->state().noFilesPrompt);
        m_form->action("ActionSearchFiles")->trigger();
        QVERIFY(m_form->currentSearchWindow() && m_form->currentSearchWindow() != first);
        QCOMPARE(first->parent(), m_form.get());
    }

    void closingProgramStopsRunningSearch() {
        for (int i = 0; i < 50; ++i)
            QVERIFY(QDir().mkpath(pic(QString("tree/%1/sub").arg(i))));
        m_form->showNewSearchWindow();
        SearchWindow* search = m_form->currentSearchWindow();
        search->setSelectedFolder(pic("tree"));
        search->startSearch();
        search->pauseOrResume();
        QPointer<FolderWalk> walk = search->findChild<FolderWalk*>();
        QVERIFY(walk);
        m_form.reset();
        QVERIFY(!walk);
    }
};

QTEST_MAIN(TestCommands)
#include "test_commands.moc"
