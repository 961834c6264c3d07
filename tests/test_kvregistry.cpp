/*
 * Tests TKvRegistry, which stores keys and values under HKEY_CURRENT_USER in a text hive written
 * in the registry export format. Each test sets up the hive through HiveFixture and captures
 * message boxes with a MessageRecorder. It then drives TKvRegistry's save, load, delete and add
 * calls and inspects the file with read() and section(). Data-driven tests pair a _data slot that
 * fills rows with a slot that QFETCHes them. Failures reach the tests in two ways: as texts and
 * kinds in the recorder, or as AppError exceptions caught by raisedBy.
 */
#include "apperror.h"
#include "hivefixture.h"
#include "kvregistry.h"
#include "messagerecorder.h"

#include <QTest>
#include <QThread>

#include <functional>

namespace {

// The same path twice: the QString form is passed to registry calls, and the QByteArray form is
// used to build and compare hive text.
const QString kKey = "Software\\Test Vendor\\App\\Options";
const QByteArray kKeyBytes = "Software\\Test Vendor\\App\\Options";
// These message texts are compared exactly in several tests, so changing either text on the
// registry side breaks those tests.
const QString kSaveFailed = "The specified key does not exist. You must register this program!";
const QString kLoadFailed = "Error opening key";

// Every hive the registry writes must start with this header. It is also prefixed to hand-built
// hive content so that the content parses.
const QByteArray kHeader = "Windows Registry Editor Version 5.00\n\n";

// Runs f and returns the text of the AppError it raised, or a null string.
QString raisedBy(const std::function<void()>& f) {
    // Only AppError is caught; any other exception escapes and fails the test. A null return means
    // nothing was raised, and it compares equal to the QString() used in expectation rows.
    try {
        f();
    } catch (const AppError& e) {
        return e.text();
    }
    return QString();
}

} // namespace

class TestKvRegistry : public QObject {
    Q_OBJECT
private slots:
    // Each row names the save call, the value and the exact line expected in the key's section.
    // Strings get backslashes and quotes escaped, integers and booleans are stored as quoted
    // decimal text with true as -1, and bytes are stored as a hex: list.
    void savedValueIsStoredInItsEncoding_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("string") << "string" << QVariant("Normal") << QByteArray("\"V\"=\"Normal\"");
        QTest::newRow("string escapes")
            << "string" << QVariant("C:\\a \"b\"") << QByteArray("\"V\"=\"C:\\\\a \\\"b\\\"\"");
        QTest::newRow("empty string") << "string" << QVariant("") << QByteArray("\"V\"=\"\"");
        QTest::newRow("integer") << "integer" << QVariant(400) << QByteArray("\"V\"=\"400\"");
        QTest::newRow("negative") << "integer" << QVariant(-17) << QByteArray("\"V\"=\"-17\"");
        // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in int
        // before it is negated.
        QTest::newRow("int min") << "integer" << QVariant(int(-2147483647 - 1))
                                 << QByteArray("\"V\"=\"-2147483648\"");
        QTest::newRow("true") << "boolean" << QVariant(true) << QByteArray("\"V\"=\"-1\"");
        QTest::newRow("false") << "boolean" << QVariant(false) << QByteArray("\"V\"=\"0\"");
        QTest::newRow("short") << "short" << QVariant(QByteArray("AB\xff"))
                               << QByteArray("\"V\"=hex:41,42,ff");
        QTest::newRow("empty short")
            << "short" << QVariant(QByteArray()) << QByteArray("\"V\"=hex:");
    }
    // Any kind other than string, integer or boolean falls through to the byte (short) save.
    void savedValueIsStoredInItsEncoding() {
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, line);
        HiveFixture hive;
        MessageRecorder recorder;
        TKvRegistry reg;
        if (kind == "string")
            reg.SaveStringToRegistry(kKey, "V", value.toString());
        else if (kind == "integer")
            reg.SaveIntegerToRegistry(kKey, "V", value.toInt());
        else if (kind == "boolean")
            reg.SaveBooleanToRegistry(kKey, "V", value.toBool());
        else
            reg.SaveShortToRegistry(kKey, "V", value.toByteArray());
        // section() returns only the key's value lines, each ending in a newline, so V must be the
        // only value there.
        QCOMPARE(hive.section(kKeyBytes), line + "\n");
        QVERIFY(hive.read().startsWith(kHeader));
        // The parents exist as keys of their own.
        QVERIFY(!hive.section("Software\\Test Vendor").isNull());
        // A successful save shows no message at all.
        QVERIFY(recorder.texts().isEmpty());
    }

    void valuesReadBack() {
        HiveFixture hive;
        MessageRecorder recorder;
        TKvRegistry writer;
        TKvRegistry reader; // a second instance sees the first one's writes
        // The newline and tab must survive the round trip, so the stored text has to keep control
        // characters.
        writer.SaveStringToRegistry(kKey, "S", "line one\nline two\ttab");
        writer.SaveIntegerToRegistry(kKey, "I", -2147483647 - 1);
        writer.SaveBooleanToRegistry(kKey, "T", true);
        writer.SaveBooleanToRegistry(kKey, "F", false);
        // The length 6 is passed explicitly because the literal begins with a zero byte, which
        // would otherwise end it at length 0.
        const QByteArray bytes("\x00\x01\xfe"
                               "abc",
                               6);
        writer.SaveShortToRegistry(kKey, "B", bytes);
        writer.SaveShortToRegistry(kKey, "Long", QByteArray(300, 'x'));
        QCOMPARE(reader.LoadStringFromRegistry(kKey, "S", "d"), QString("line one\nline two\ttab"));
        QCOMPARE(reader.LoadIntegerFromRegistry(kKey, "I", 5), -2147483647 - 1);
        QCOMPARE(reader.LoadBooleanFromRegistry(kKey, "T", false), true);
        QCOMPARE(reader.LoadBooleanFromRegistry(kKey, "F", true), false);
        QCOMPARE(reader.LoadShortFromRegistry(kKey, "B", "d"), bytes);
        // 300 bytes were saved but only 255 come back, so a short value is capped at 255 bytes.
        QCOMPARE(reader.LoadShortFromRegistry(kKey, "Long", "d"), QByteArray(255, 'x'));
        QString out = "untouched";
        // This overload fills an out parameter; starting from "untouched" shows that the parameter
        // is actually written.
        reader.LoadStringFromRegistry(kKey, "S", "d", out);
        QCOMPARE(out, QString("line one\nline two\ttab"));
        // Overwriting keeps one value.
        writer.SaveIntegerToRegistry(kKey, "I", 7);
        QCOMPARE(reader.LoadIntegerFromRegistry(kKey, "I", 5), 7);
        // Counting the name in the section shows that the second save replaced the value instead
        // of adding a second line.
        QCOMPARE(hive.section(kKeyBytes).count("\"I\"="), 1);
        QVERIFY(recorder.texts().isEmpty());
    }

    void absentOrEmptyGivesDefaultAndCreatesKey() {
        HiveFixture hive;
        MessageRecorder recorder;
        TKvRegistry reg;
        // Loading from a key that does not exist returns the default, yet the key is still
        // created.
        QCOMPARE(reg.LoadIntegerFromRegistry("Software\\A\\B", "Width", 500), 500);
        QVERIFY(!hive.section("Software\\A\\B").isNull());
        // The two checks differ: a null section means no key at all, while an empty QByteArray
        // means the key exists with no values.
        QCOMPARE(hive.section("Software\\A\\B"), QByteArray()); // empty key, no values
        reg.SaveStringToRegistry(kKey, "Empty", "");
        // A stored empty string reads back as the default for integer, boolean and string loads,
        // with no conversion error raised.
        QCOMPARE(reg.LoadIntegerFromRegistry(kKey, "Empty", 42), 42);
        QCOMPARE(reg.LoadBooleanFromRegistry(kKey, "Empty", true), true);
        QCOMPARE(reg.LoadStringFromRegistry(kKey, "Empty", "dflt"), QString("dflt"));
        QCOMPARE(reg.LoadStringFromRegistry(kKey, "Missing", "dflt"), QString("dflt"));
        reg.SaveShortToRegistry(kKey, "NoBytes", QByteArray());
        // An empty byte value also yields the default, here the Latin-1 bytes of "dflt".
        QCOMPARE(reg.LoadShortFromRegistry(kKey, "NoBytes", "dflt"), QByteArray("dflt"));
        QVERIFY(recorder.texts().isEmpty());
    }

    // Each row gives the stored text, the expected result, and either the error text expected from
    // AppError or a null string when no error is expected.
    void storedTextConverts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("error");
        const QString noInt = "'%1' is not a valid integer value";
        const QString noBool = "'%1' is not a valid boolean value";
        QTest::newRow("int") << "integer" << QByteArray("400") << 400 << QString();
        QTest::newRow("int plus") << "integer" << QByteArray("+12") << 12 << QString();
        QTest::newRow("int minus") << "integer" << QByteArray("-1") << -1 << QString();
        QTest::newRow("int max") << "integer" << QByteArray("2147483647") << 2147483647
                                 << QString();
        // Letters, fractions, values past INT_MAX and inner blanks are all rejected, and the
        // message quotes the stored text.
        QTest::newRow("int text") << "integer" << QByteArray("abc") << 0 << noInt.arg("abc");
        QTest::newRow("int fraction") << "integer" << QByteArray("1.5") << 0 << noInt.arg("1.5");
        QTest::newRow("int overflow")
            << "integer" << QByteArray("2147483648") << 0 << noInt.arg("2147483648");
        QTest::newRow("int blank inside")
            << "integer" << QByteArray("1 2") << 0 << noInt.arg("1 2");
        // For booleans, any nonzero integer text is true and the words true and false match
        // regardless of case; any other word raises.
        QTest::newRow("bool -1") << "boolean" << QByteArray("-1") << 1 << QString();
        QTest::newRow("bool 1") << "boolean" << QByteArray("1") << 1 << QString();
        QTest::newRow("bool 2") << "boolean" << QByteArray("2") << 1 << QString();
        QTest::newRow("bool 0") << "boolean" << QByteArray("0") << 0 << QString();
        QTest::newRow("bool TRUE") << "boolean" << QByteArray("TRUE") << 1 << QString();
        QTest::newRow("bool true") << "boolean" << QByteArray("true") << 1 << QString();
        QTest::newRow("bool False") << "boolean" << QByteArray("False") << 0 << QString();
        QTest::newRow("bool yes") << "boolean" << QByteArray("yes") << 0 << noBool.arg("yes");
        QTest::newRow("bool abc") << "boolean" << QByteArray("abc") << 0 << noBool.arg("abc");
    }
    void storedTextConverts() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        QFETCH(QString, error);
        HiveFixture hive;
        MessageRecorder recorder;
        // The hive is written by hand so that the stored text reaches the loader exactly as given,
        // without going through save escaping.
        hive.write(kHeader + "[HKEY_CURRENT_USER\\" + kKeyBytes + "]\n\"V\"=\"" + stored + "\"\n");
        TKvRegistry reg;
        // The -999 sentinel is compared only when no error is expected, because a raise leaves
        // result unassigned.
        int result = -999;
        const QString raised = raisedBy([&] {
            result = kind == "integer" ? reg.LoadIntegerFromRegistry(kKey, "V", -999)
                                       : int(reg.LoadBooleanFromRegistry(kKey, "V", false));
        });
        QCOMPARE(raised, error);
        if (error.isEmpty())
            QCOMPARE(result, expected);
        // Conversion failures are raised as AppError instead of shown as messages, so the recorder
        // stays empty.
        QVERIFY(recorder.texts().isEmpty());
    }

    // Each row stores V with one registry type and gives the expected outcome of reading it as a
    // string and as short bytes. A column equal to bad means the read must raise that text.
    void wrongTypeIsRaised_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("asText");  // error reading as string, or the text
        QTest::addColumn<QString>("asShort"); // error reading as short, or the bytes
        const QString bad = "Invalid data type for 'V'";
        QTest::newRow("dword") << QByteArray("dword:00000010") << bad << bad;
        QTest::newRow("binary") << QByteArray("hex:41,42") << bad << QString("AB");
        // An empty binary value yields the default for both kinds of read.
        QTest::newRow("empty binary") << QByteArray("hex:") << QString("dflt") << QString("dflt");
        // hex(7) is neither a string nor a binary type. A short read returns its raw bytes "A\0",
        // while a string read raises.
        QTest::newRow("other type")
            << QByteArray("hex(7):41,00") << bad << QString::fromLatin1("A\0", 2);
        QTest::newRow("string") << QByteArray("\"AB\"") << QString("AB") << bad;
        // These bytes are UTF-16LE "AB" followed by a terminator, so a string read returns AB and
        // the terminator is dropped.
        QTest::newRow("expandable string")
            << QByteArray("hex(2):41,00,42,00,00,00") << QString("AB") << bad;
        // The value is 255 repetitions of "41," plus a final 41, which makes 256 bytes. Even a
        // short read raises for it.
        QTest::newRow("binary of 256 bytes")
            << "hex:" + QByteArray("41,").repeated(255) + "41" << bad << bad;
    }
    void wrongTypeIsRaised() {
        QFETCH(QByteArray, data);
        QFETCH(QString, asText);
        QFETCH(QString, asShort);
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(kHeader + "[HKEY_CURRENT_USER\\" + kKeyBytes + "]\n\"V\"=" + data + "\n");
        TKvRegistry reg;
        QString text;
        QString raised = raisedBy([&] { text = reg.LoadStringFromRegistry(kKey, "V", "dflt"); });
        QCOMPARE(raised.isEmpty() ? text : raised, asText);
        QByteArray bytes;
        raised = raisedBy([&] { bytes = reg.LoadShortFromRegistry(kKey, "V", "dflt"); });
        // fromLatin1 maps each byte to one character, so the bytes can be compared with the
        // asShort column.
        QCOMPARE(raised.isEmpty() ? QString::fromLatin1(bytes) : raised, asShort);
        QVERIFY(recorder.texts().isEmpty());
    }

    void keysAndNamesIgnoreCaseAndTrailingBackslash() {
        HiveFixture hive;
        MessageRecorder recorder;
        TKvRegistry reg;
        // The trailing backslash is dropped, and the load with other casing must still find this
        // value.
        reg.SaveStringToRegistry("Software\\Vendor\\Path\\", "OpenDir", "/a");
        QCOMPARE(reg.LoadStringFromRegistry("SOFTWARE\\vendor\\path", "opendir", "d"),
                 QString("/a"));
        // Rewriting with different casing updates the existing value in place, keeping the key and
        // value names as first written.
        reg.SaveStringToRegistry("software\\VENDOR\\Path", "OPENDIR", "/b");
        // One key, one value, with the spelling of its first writing.
        const QByteArray text = hive.read();
        QCOMPARE(text.count("[HKEY_CURRENT_USER\\Software\\Vendor\\Path]"), 1);
        // The lowercased count also catches a second section whose name differs only in case.
        QCOMPARE(text.toLower().count("\\path]"), 1);
        QCOMPARE(hive.section("Software\\Vendor\\Path"), QByteArray("\"OpenDir\"=\"/b\"\n"));
        QVERIFY(recorder.texts().isEmpty());
    }

    void handWrittenHiveIsRead() {
        HiveFixture hive;
        MessageRecorder recorder;
        // The hand-written hive uses a UTF-8 BOM, the REGEDIT4 header, CRLF line ends, a comment
        // line, an @ default value, a hex list continued with a backslash, and a lowercase root
        // name; all must parse.
        hive.write("\xef\xbb\xbfREGEDIT4\r\n\r\n; a comment\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                   "@=\"default\"\r\n"
                   "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
                   "[hkey_current_user\\Software\\Other\\Sub]\r\n"
                   "\"N\"=\"5\"\r\n");
        TKvRegistry reg;
        QCOMPARE(reg.LoadIntegerFromRegistry("Software\\Other\\Sub", "N", 0), 5);
        QCOMPARE(reg.LoadShortFromRegistry("Software\\Other", "Blob", ""),
                 QByteArray("\x01\x02\x03\x04"));
        // An empty value name addresses the @ default value.
        QCOMPARE(reg.LoadStringFromRegistry("Software\\Other", "", "d"), QString("default"));
        // A write keeps everything else that was there.
        reg.SaveStringToRegistry(kKey, "New", "x");
        QCOMPARE(reg.LoadShortFromRegistry("Software\\Other", "Blob", ""),
                 QByteArray("\x01\x02\x03\x04"));
        QCOMPARE(reg.LoadStringFromRegistry("Software\\Other", "", "d"), QString("default"));
        QCOMPARE(reg.LoadIntegerFromRegistry("Software\\Other\\Sub", "N", 0), 5);
        QVERIFY(recorder.texts().isEmpty());
    }

    void deleteKeyIsRelativeToItself() {
        HiveFixture hive;
        MessageRecorder recorder;
        TKvRegistry reg;
        reg.SaveStringToRegistry("Soft\\A\\X", "v", "1");
        reg.SaveStringToRegistry("Soft\\A\\Soft\\A\\Deep", "v", "2");
        // Relative: Soft\A below Soft\A goes, Soft\A itself and Soft\A\X stay.
        QVERIFY(reg.DeleteKeyFromRegistry("Soft\\A"));
        QVERIFY(!hive.section("Soft\\A").isNull());
        QCOMPARE(hive.section("Soft\\A\\X"), QByteArray("\"v\"=\"1\"\n"));
        QVERIFY(hive.section("Soft\\A\\Soft").isNull() == false); // the first level stays
        QVERIFY(hive.section("Soft\\A\\Soft\\A").isNull());
        QVERIFY(hive.section("Soft\\A\\Soft\\A\\Deep").isNull());
        // From the root: the key goes with its subkeys.
        QVERIFY(reg.DeleteKeyFromRegistry("\\Soft\\A"));
        QVERIFY(hive.section("Soft\\A").isNull());
        QVERIFY(hive.section("Soft\\A\\X").isNull());
        QVERIFY(!hive.section("Soft").isNull());
        // A key that does not exist is created by the open and stays.
        QVERIFY(reg.DeleteKeyFromRegistry("Soft\\New"));
        QVERIFY(!hive.section("Soft\\New").isNull());
        // AddKeyToRegistry creates every missing level of the path.
        QVERIFY(reg.AddKeyToRegistry("Soft\\Added\\Deeper"));
        QVERIFY(!hive.section("Soft\\Added\\Deeper").isNull());
        QVERIFY(recorder.texts().isEmpty());
    }

    void deleteValue() {
        HiveFixture hive;
        MessageRecorder recorder;
        TKvRegistry reg;
        // Unlike a load, deleting a value from a missing key returns false and creates nothing.
        QVERIFY(!reg.DeleteValueFromRegistry("Soft\\Missing", "v"));
        QVERIFY(hive.section("Soft\\Missing").isNull()); // nothing created
        QVERIFY(hive.section("Soft").isNull());
        reg.SaveStringToRegistry("Soft\\K", "v", "1");
        reg.SaveStringToRegistry("Soft\\K", "w", "2");
        // Value names match regardless of case; the second delete returns false because the value
        // is already gone.
        QVERIFY(reg.DeleteValueFromRegistry("Soft\\K", "V"));
        QVERIFY(!reg.DeleteValueFromRegistry("Soft\\K", "v"));
        QCOMPARE(hive.section("Soft\\K"), QByteArray("\"w\"=\"2\"\n"));
        QVERIFY(recorder.texts().isEmpty());
    }

    // Each row is hive content the parser must reject: a missing header, an unclosed or empty key
    // level, a root other than HKEY_CURRENT_USER, a value before any key, or malformed string, hex
    // or dword data.
    void garbageHiveIsReportedAndNeverRewritten_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("random text") << QByteArray("this is not a hive\n\x01\x02");
        QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n");
        QTest::newRow("unclosed section") << kHeader + "[HKEY_CURRENT_USER\\A\n";
        QTest::newRow("other root") << kHeader + "[HKEY_LOCAL_MACHINE\\A]\n";
        QTest::newRow("value before key") << kHeader + "\"v\"=\"1\"\n";
        QTest::newRow("unterminated string") << kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\n";
        QTest::newRow("bad hex") << kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:4g\n";
        QTest::newRow("bad dword") << kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:12\n";
        QTest::newRow("empty level") << kHeader + "[HKEY_CURRENT_USER\\A\\\\B]\n";
    }
    // With an unreadable hive every call fails: loads return defaults, the save and both deletes
    // fail, AddKey raises, and the file keeps its exact bytes.
    void garbageHiveIsReportedAndNeverRewritten() {
        QFETCH(QByteArray, content);
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(content);
        TKvRegistry reg;
        QCOMPARE(reg.LoadIntegerFromRegistry("A", "v", 9), 9);
        reg.SaveIntegerToRegistry("A", "v", 1);
        QCOMPARE(reg.LoadBooleanFromRegistry("A", "w", true), true);
        QVERIFY(!reg.DeleteValueFromRegistry("A", "v"));
        QVERIFY(!reg.DeleteKeyFromRegistry("A"));
        QCOMPARE(raisedBy([&] { reg.AddKeyToRegistry("A\\B"); }),
                 QString("Failed to create key A\\B"));
        QCOMPARE(hive.read(), content);
        const QStringList texts = recorder.texts();
        // The fault itself once, naming the file; then each call's own message.
        QCOMPARE(texts.size(), 5);
        QVERIFY(texts.at(0).startsWith("ERROR: "));
        QVERIFY(texts.at(0).contains(hive.hivePath()));
        QCOMPARE(recorder.entries().at(0).kind, MessageRecorder::Kind::Error);
        QCOMPARE(texts.mid(1), QStringList({kLoadFailed, kSaveFailed, kLoadFailed, kLoadFailed}));
        // Only the save failure is an information box; the rest are error boxes.
        QList<MessageRecorder::Kind> kinds;
        for (const auto& e : recorder.entries())
            kinds.append(e.kind);
        using K = MessageRecorder::Kind;
        // Only the save failure is shown as an Information box; the other messages are Error
        // boxes.
        QCOMPARE(kinds, (QList<K>{K::Error, K::Error, K::Information, K::Error, K::Error}));
    }

    // The rejected key paths contain an empty level, a line break, or a level of 256 characters.
    void unusableKeyPath_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty level") << "Software\\\\Vendor";
        QTest::newRow("line break") << "Software\\Ven\ndor";
        QTest::newRow("too long") << "Software\\" + QString(256, 'k');
    }
    void unusableKeyPath() {
        QFETCH(QString, key);
        HiveFixture hive;
        MessageRecorder recorder;
        TKvRegistry reg;
        // This first save makes the hive exist with real content, so before gives a meaningful
        // byte-for-byte comparison.
        reg.SaveStringToRegistry(kKey, "keep", "1");
        const QByteArray before = hive.read();
        reg.SaveStringToRegistry(key, "v", "x");
        QCOMPARE(reg.LoadStringFromRegistry(key, "v", "dflt"), QString("dflt"));
        // A bad path gives the save and load failure messages, while AddKey raises, and the hive
        // bytes stay unchanged.
        QCOMPARE(recorder.texts(), QStringList({kSaveFailed, kLoadFailed}));
        QCOMPARE(raisedBy([&] { reg.AddKeyToRegistry(key); }), "Failed to create key " + key);
        QCOMPARE(hive.read(), before);
    }

    void unwritableLocation() {
        // The configuration folder is a plain file, so nothing can be created below it.
        QTemporaryDir dir;
        const QString blocker = dir.path() + "/blocker";
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        MessageRecorder recorder;
        // The hive path lies below a regular file, so no folder and no hive can be created there.
        TKvRegistry reg(blocker + "/tessaryn/registry.reg");
        reg.SaveIntegerToRegistry(kKey, "v", 1);
        QCOMPARE(reg.LoadIntegerFromRegistry(kKey, "v", 3), 3);
        QVERIFY(!reg.DeleteKeyFromRegistry(kKey));
        QVERIFY(!reg.DeleteValueFromRegistry(kKey, "v"));
        QCOMPARE(raisedBy([&] { reg.AddKeyToRegistry(kKey); }), "Failed to create key " + kKey);
        // Only three messages are expected for these five calls, because AddKey raises instead of
        // showing one.
        QCOMPARE(recorder.texts(), QStringList({kSaveFailed, kLoadFailed, kLoadFailed}));
        // The blocker must still be a plain file afterwards, so the registry did not replace it.
        QVERIFY(QFileInfo(blocker).isFile());
    }

    void hiveThatCannotBeReplaced() {
        // The hive reads well, but no temporary file can be made beside it
        // (its name leaves no room for the temporary suffix), so every write fails.
        QTemporaryDir dir;
        // The 248-character name leaves the hive itself readable, but the name of a temporary file
        // beside it would be too long.
        const QString path = dir.filePath(QString(248, 'h'));
        const QByteArray content = kHeader + "[HKEY_CURRENT_USER\\Soft]\n\"v\"=\"1\"\n\n";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        MessageRecorder recorder;
        TKvRegistry reg(path);
        QCOMPARE(reg.LoadIntegerFromRegistry("Soft", "v", 0), 1);
        // Saving to an existing key raises an AppError about the value, instead of showing the
        // save message.
        QCOMPARE(raisedBy([&] { reg.SaveIntegerToRegistry("Soft", "v", 2); }),
                 QString("Failed to set data for 'v'"));
        // Creating a new key needs a rewrite, so this load fails with the load message and returns
        // the default.
        QCOMPARE(reg.LoadIntegerFromRegistry("Soft\\New", "v", 7), 7); // key not creatable
        // The save to the key that cannot be created shows kSaveFailed instead of raising.
        reg.SaveIntegerToRegistry("Soft\\New", "v", 2);
        QVERIFY(!reg.DeleteValueFromRegistry("Soft", "v"));
        QCOMPARE(recorder.texts(), QStringList({kLoadFailed, kSaveFailed}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // After all the failed writes the file must still hold exactly its original bytes.
        QCOMPARE(f.readAll(), content);
    }

    void valueNameWithLineBreakIsNotWritten() {
        HiveFixture hive;
        MessageRecorder recorder;
        TKvRegistry reg;
        // A value name containing a line break raises, even though the key is created first.
        QCOMPARE(raisedBy([&] { reg.SaveStringToRegistry(kKey, "a\nb", "x"); }),
                 QString("Failed to set data for 'a\nb'"));
        QCOMPARE(hive.section(kKeyBytes), QByteArray()); // the key exists, no value
    }

    void concurrentWritersKeepEveryValue() {
        HiveFixture hive;
        MessageRecorder recorder;
        constexpr int kPerWriter = 40;
        // Each thread uses its own TKvRegistry instance, so a save must not lose values that the
        // other instance wrote in between.
        auto writer = [](const QString& prefix) {
            TKvRegistry reg;
            for (int i = 0; i < kPerWriter; ++i)
                reg.SaveIntegerToRegistry(kKey, prefix + QString::number(i), i);
        };
        // QThread::create passes the prefix to the writer; unique_ptr deletes each thread after
        // the wait.
        std::unique_ptr<QThread> a(QThread::create(writer, QString("a")));
        std::unique_ptr<QThread> b(QThread::create(writer, QString("b")));
        a->start();
        b->start();
        QVERIFY(a->wait());
        QVERIFY(b->wait());
        TKvRegistry reg;
        // All 80 values must survive, 40 per prefix, each equal to its index.
        for (int i = 0; i < kPerWriter; ++i) {
            QCOMPARE(reg.LoadIntegerFromRegistry(kKey, "a" + QString::number(i), -1), i);
            QCOMPARE(reg.LoadIntegerFromRegistry(kKey, "b" + QString::number(i), -1), i);
        }
        QVERIFY(recorder.texts().isEmpty());
        // No temporary files are left behind.
        const QStringList left = QDir(hive.configHome() + "/tessaryn").entryList(QDir::Files);
        // Temporary files are recognised by ".tmp-" in their names, and none may remain in the
        // hive folder.
        QCOMPARE(left.filter(".tmp-").size(), 0);
    }
};

// Runs without a GUI application object, so messages go to the recorder only.
QTEST_GUILESS_MAIN(TestKvRegistry)
#include "test_kvregistry.moc"
