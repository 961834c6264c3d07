/*
 * Tests the list-file code: turning raw bytes into entries, turning entries back into CRLF-ended
 * bytes, and reading and writing on disk, where bytes that are not UTF-8 must come back unchanged.
 * It also tests ListFileKeeper, where what save does depends on how the earlier load on the same
 * keeper ended. Most checks are data-driven: a *_data slot fills named columns row by row, and the
 * matching slot fetches one row per run. Disk tests work inside a QTemporaryDir. A MessageRecorder
 * collects user messages so the number of notices can be counted.
 */
#include "apperror.h"
#include "filefixtures.h"
#include "files/listfile.h"
#include "messagerecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {} // namespace

class TestListFile : public QObject {
    Q_OBJECT
private slots:
    // The rows pin down the line-end rule: CR, LF and CRLF each end a line, and a last line with
    // no end still counts. Reading stops at a NUL byte, so the line holding it is cut there and
    // every later line is dropped.
    void parse_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("crlf") << QByteArray("/a.jpg\r\n/b.jpg\r\n")
                              << QStringList{"/a.jpg", "/b.jpg"};
        QTest::newRow("lf") << QByteArray("/a.jpg\n/b.jpg\n") << QStringList{"/a.jpg", "/b.jpg"};
        QTest::newRow("cr") << QByteArray("/a.jpg\r/b.jpg\r") << QStringList{"/a.jpg", "/b.jpg"};
        // Each of the three line ends appears once, and "d" has none, yet all four entries come
        // back.
        QTest::newRow("mixed") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("no final line end") << QByteArray("a\r\nlast") << QStringList{"a", "last"};
        QTest::newRow("single line without end") << QByteArray("only") << QStringList{"only"};
        QTest::newRow("empty line between")
            << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
        // LF followed by CR is not a pair: LF ends "a", CR ends an empty line, then "b" follows,
        // giving three entries.
        QTest::newRow("lf cr is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        // A lone CRLF gives one empty entry, while the empty file above gives none.
        QTest::newRow("only a line end") << QByteArray("\r\n") << QStringList{""};
        // The length argument keeps the bytes after the embedded NUL, which the plain char-pointer
        // constructor would drop.
        QTest::newRow("nul in second line")
            << QByteArray("first\r\nsec\0ond\r\nthird\r\n", 21) << QStringList{"first", "sec"};
        QTest::newRow("nul at start") << QByteArray("\0a\r\n", 4) << QStringList();
        // Leading, inner and trailing blanks stay, so entries are never trimmed.
        QTest::newRow("blanks kept") << QByteArray(" a b \r\n") << QStringList{" a b "};
        QTest::newRow("utf-8") << QByteArray("/f\xc3\xbcr/\xe2\x82\xac.jpg\r\n")
                               << QStringList{QString::fromUtf8("/f\xc3\xbcr/\xe2\x82\xac.jpg")};
    }
    void parse() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, entries);
        // parseListFile works on the whole byte content at once and returns the entries in file
        // order.
        QCOMPARE(parseListFile(content), entries);
    }

    // Every entry gets CRLF, including the last and empty ones, and duplicates stay. No entries
    // give zero bytes, not a lone line end.
    void formatEndsEveryEntryWithCrLf_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("none") << QStringList() << QByteArray();
        QTest::newRow("one") << QStringList{"/a.jpg"} << QByteArray("/a.jpg\r\n");
        QTest::newRow("empty entry") << QStringList{"a", "", "b"} << QByteArray("a\r\n\r\nb\r\n");
        QTest::newRow("duplicates") << QStringList{"x", "x"} << QByteArray("x\r\nx\r\n");
    }
    void formatEndsEveryEntryWithCrLf() {
        QFETCH(QStringList, entries);
        QFETCH(QByteArray, content);
        QCOMPARE(formatListFile(entries), content);
        // Parsing the expected bytes again must give the same list, so format and parse undo each
        // other for these rows.
        QCOMPARE(parseListFile(content), entries);
    }

    // Bytes that are not UTF-8 survive a read and a write unchanged.
    void bytesRoundTrip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("latin-1 e acute") << QByteArray("/photos/caf\xe9.jpg");
        QTest::newRow("lone continuation") << QByteArray("/a\x80\xbf.jpg");
        QTest::newRow("truncated sequence at end") << QByteArray("/a\xc3");
        QTest::newRow("overlong slash") << QByteArray("/a\xc0\xaf");
        QTest::newRow("encoded surrogate") << QByteArray("/a\xed\xa0\x80z");
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
        QTest::newRow("valid 4-byte") << QByteArray("\xf0\x9f\x93\xb7.jpg");
        // One entry holding each byte value from 0x80 to 0xff, 128 bytes in all.
        QTest::newRow("every high byte") << [] {
            QByteArray b;
            for (int i = 0x80; i <= 0xff; ++i)
                b.append(char(i));
            return b;
        }();
    }
    void bytesRoundTrip() {
        QFETCH(QByteArray, bytes);
        // A QString made from these bytes must carry enough to restore them exactly. The second
        // check does the same through whole-file parse and format, with CRLF ends so the formatted
        // output can match the file byte for byte.
        QCOMPARE(entryToBytes(entryFromBytes(bytes)), bytes);
        const QByteArray file = bytes + "\r\n" + bytes + "\r\n";
        QCOMPARE(formatListFile(parseListFile(file)), file);
    }

    void validUtf8ReadsAsText() {
        const QString entry = entryFromBytes("/Bilder/\xc3\x9c"
                                             "ber.jpg");
        QCOMPARE(entry, QString::fromUtf8("/Bilder/\xc3\x9c"
                                          "ber.jpg"));
        // Text that is valid UTF-8 is written out as its UTF-8 bytes.
        QCOMPARE(entryToBytes(QString::fromUtf8("\xc3\xa9")), QByteArray("\xc3\xa9"));
    }

    // 100000 entries numbered 0 to 99999: the end check shows the last one is written last and
    // ends with CRLF.
    void hundredThousandEntries() {
        QStringList entries;
        for (int i = 0; i < 100000; ++i)
            entries.append(QStringLiteral("/home/user/photos/%1.jpg").arg(i));
        const QByteArray content = formatListFile(entries);
        QVERIFY(content.endsWith("/99999.jpg\r\n"));
        QCOMPARE(parseListFile(content), entries);
    }

    void veryLongLine() {
        // 1 << 20 is 1048576 bytes of 'x'. There is no line-length limit, and the CRLF after it
        // still splits off "b".
        const QByteArray line(1 << 20, 'x');
        QCOMPARE(parseListFile(line + "\r\nb"), (QStringList{QString(line), "b"}));
    }

    void paths() {
        // The path is the given folder plus "data/" plus the kind's lower-case name and ".dat".
        QCOMPARE(listFilePath("/opt/Tessaryn", ListKind::Jpg),
                 QString("/opt/Tessaryn/data/jpg.dat"));
        QCOMPARE(listFilePath("/opt/Tessaryn", ListKind::Xxx),
                 QString("/opt/Tessaryn/data/xxx.dat"));
    }

    void readMissingFileGivesNothing() {
        QTemporaryDir dir;
        // A missing file is not an error: it gives an empty optional.
        QVERIFY(!readListFile(dir.filePath("data/jpg.dat")).has_value());
    }

    void readFolderOfThatNameIsAnError() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("data/jpg.dat"));
        // A folder sitting at the file's path throws AppError instead of reading as missing.
        QVERIFY_THROWS_EXCEPTION(AppError, readListFile(dir.filePath("data/jpg.dat")));
    }

    void readExistingFile() {
        QTemporaryDir dir;
        // A file written with LF only and no final line end reads as two entries.
        putFile(dir.filePath("list.dat"), "a\nb");
        QCOMPARE(readListFile(dir.filePath("list.dat")).value(), (QStringList{"a", "b"}));
    }

    void writeCreatesDataFolderOneLevel() {
        QTemporaryDir dir;
        // The call creates just the "data" folder and may be repeated. When the parent is missing
        // it throws and creates nothing, so it never builds more than one level.
        ensureDataFolder(dir.path());
        QVERIFY(QFileInfo(dir.filePath("data")).isDir());
        ensureDataFolder(dir.path()); // already there
        QVERIFY_THROWS_EXCEPTION(AppError, ensureDataFolder(dir.filePath("missing/program")));
        QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    }

    void writeEmptyListGivesZeroBytes() {
        QTemporaryDir dir;
        // An empty list must leave no bytes at the path.
        writeListFile(dir.filePath("jpg.dat"), {});
        QCOMPARE(fileBytes(dir.filePath("jpg.dat")), QByteArray());
    }

    void writeReplacesWholeFile() {
        QTemporaryDir dir;
        putFile(dir.filePath("jpg.dat"), "old1\r\nold2\r\nold3\r\n");
        // Three old lines are replaced by one; nothing of the old content may remain.
        writeListFile(dir.filePath("jpg.dat"), {"new"});
        QCOMPARE(fileBytes(dir.filePath("jpg.dat")), QByteArray("new\r\n"));
    }

    void failedWriteLeavesOldFile() {
        QTemporaryDir dir;
        // A folder in the place of the list file cannot be replaced.
        QVERIFY(QDir(dir.path()).mkpath("jpg.dat/inside"));
        // A folder at the target path makes the write throw AppError, and the folder and its
        // content stay as they were.
        QVERIFY_THROWS_EXCEPTION(AppError, writeListFile(dir.filePath("jpg.dat"), {"x"}));
        QVERIFY(QFileInfo(dir.filePath("jpg.dat/inside")).isDir());
        // No folder to write into.
        QVERIFY_THROWS_EXCEPTION(AppError, writeListFile(dir.filePath("nothere/jpg.dat"), {"x"}));
        // The listing covers plain and hidden files, so a partial or temporary file of any name
        // left by either failed write would show here.
        const QStringList leftovers = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(", ")));
    }

    // A list file that could not be read at start is never written over;
    // the list of the run goes to a new file beside it, and the user is told
    // where, once.
    void unreadableListIsSavedBeside() {
        QTemporaryDir dir;
        MessageRecorder recorder;
        const QString path = dir.filePath("jpg.dat");
        QVERIFY(QDir(dir.path()).mkpath("jpg.dat/inside")); // cannot be read as a file
        putFile(path + ".new", "someone else's\r\n");       // a name already taken
        ListFileKeeper keeper;
        // The throwing load marks the path unreadable for this keeper, so the later save must not
        // touch the path itself.
        QVERIFY_THROWS_EXCEPTION(AppError, keeper.load(path));
        keeper.save(path, {"/p/moved in.jpg"});
        // ".new" is already taken, so the keeper moves on to the "-2" suffix.
        const QString beside = path + ".new-2";
        QCOMPARE(fileBytes(beside), QByteArray("/p/moved in.jpg\r\n"));
        QCOMPARE(fileBytes(path + ".new"), QByteArray("someone else's\r\n"));
        QVERIFY(QFileInfo(path + "/inside").isDir());
        QCOMPARE(recorder.texts().size(), 1);
        QVERIFY(recorder.texts().at(0).contains(path));
        QVERIFY(recorder.texts().at(0).contains(beside));
        // Closing again (after a failed close) writes the same file, without a word.
        keeper.save(path, {"/p/moved in.jpg", "/p/b.jpg"});
        QCOMPARE(fileBytes(beside), QByteArray("/p/moved in.jpg\r\n/p/b.jpg\r\n"));
        // The second save reuses the same side file and sends no second message.
        QCOMPARE(recorder.texts().size(), 1);
        // Exactly these three names: no extra side file and no temporary left behind.
        QCOMPARE(folderEntries(dir.path()),
                 (QStringList{"jpg.dat", "jpg.dat.new", "jpg.dat.new-2"}));
    }

    void unreadableEmptyListLeavesNoFile() {
        QTemporaryDir dir;
        MessageRecorder recorder;
        const QString path = dir.filePath("xxx.dat");
        QVERIFY(QDir(dir.path()).mkpath("xxx.dat"));
        ListFileKeeper keeper;
        QVERIFY_THROWS_EXCEPTION(AppError, keeper.load(path));
        // With nothing to save after an unreadable load, no side file is made and no message is
        // sent.
        keeper.save(path, {});
        QCOMPARE(folderEntries(dir.path()), QStringList{"xxx.dat"});
        QVERIFY(recorder.texts().isEmpty());
    }

    // A list file whose reading stopped at a NUL byte is copied beside itself,
    // byte for byte, before it is first written over; the user is told once.
    void fileCutAtNulIsCopiedBeforeFirstWrite_data() {
        // The explicit lengths (31, 11, 11) keep the bytes after the NUL, so the copy can be
        // checked against the full content.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("nul in second line")
            << QByteArray("/p/a.jpg\r\n/p/b\0.jpg\r\n/p/c.jpg\r\n", 31)
            << QStringList{"/p/a.jpg", "/p/b"};
        QTest::newRow("nul at start") << QByteArray("\0/p/a.jpg\r\n", 11) << QStringList();
        QTest::newRow("nul at the end")
            << QByteArray("/p/a.jpg\r\n\0", 11) << QStringList{"/p/a.jpg"};
    }
    void fileCutAtNulIsCopiedBeforeFirstWrite() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, read);
        QTemporaryDir dir;
        MessageRecorder recorder;
        const QString path = dir.filePath("xxx.dat");
        putFile(path, content);
        ListFileKeeper keeper;
        // The load returns only the entries before the NUL.
        QCOMPARE(keeper.load(path).value(), read);
        keeper.save(path, read + QStringList{"/p/new.xxx"});
        // The first save copies the whole original, including the bytes after the NUL, to ".orig"
        // before it writes the new list.
        QCOMPARE(fileBytes(path + ".orig"), content);
        QCOMPARE(fileBytes(path), formatListFile(read + QStringList{"/p/new.xxx"}));
        QCOMPARE(recorder.texts().size(), 1);
        // The quote after the path matters: the bare path is a prefix of the ".orig" name, so
        // contains(path) alone would also match that.
        QVERIFY(recorder.texts().at(0).contains(path + "\""));
        QVERIFY(recorder.texts().at(0).contains(path + ".orig"));
        // Later writes in the same run replace the file with no further copy.
        keeper.save(path, {"/p/last.xxx"});
        QCOMPARE(fileBytes(path), QByteArray("/p/last.xxx\r\n"));
        QCOMPARE(fileBytes(path + ".orig"), content);
        QCOMPARE(recorder.texts().size(), 1);
        QCOMPARE(folderEntries(dir.path()), (QStringList{"xxx.dat", "xxx.dat.orig"}));
    }

    // A file read whole is simply replaced: no copy, no message.
    void readableFileIsReplacedQuietly() {
        QTemporaryDir dir;
        MessageRecorder recorder;
        const QString path = dir.filePath("jpg.dat");
        putFile(path, "/p/a.jpg\n");
        ListFileKeeper keeper;
        // A file read whole gives its entries, and the save replaces it with no copy.
        QCOMPARE(keeper.load(path).value(), QStringList{"/p/a.jpg"});
        keeper.save(path, {"/p/b.jpg"});
        QCOMPARE(fileBytes(path), QByteArray("/p/b.jpg\r\n"));
        ListFileKeeper missing;
        // After a load that found no file, saving even an empty list creates the file, as the
        // listing shows.
        QVERIFY(!missing.load(dir.filePath("xxx.dat")).has_value());
        missing.save(dir.filePath("xxx.dat"), {});
        QCOMPARE(folderEntries(dir.path()), (QStringList{"jpg.dat", "xxx.dat"}));
        QVERIFY(recorder.texts().isEmpty());
    }
};

// QTEST_GUILESS_MAIN builds main with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestListFile)
#include "test_listfile.moc"
