/*
 * Tests SettingsHive, a store of registry-style keys and values kept in a text file, through Qt
 * Test private slots. Each slot creates a HiveFixture, whose write, replace, read and section
 * calls set up and inspect the hive file, and a MessageRecorder that captures the messages shown
 * to the user. The slot then drives one or more SettingsHive instances and checks both the values
 * read back and the exact file text. Data-driven slots pair an _data function, which adds columns
 * and rows, with a body that fetches those columns by the same names. raisedBy turns a raised
 * AppError into its text so expected errors compare as strings, and most slots end by checking
 * that no message was shown.
 */
#include "apperror.h"
#include "hivefixture.h"
#include "messagerecorder.h"
#include "settings/settingshive.h"

#include <QTest>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The same key path as text and as bytes. The byte form builds hand-written hive text and section
// lookups, so the two must stay equal.
const QString kKey = "Software\\Test Vendor\\App\\Options";
const QByteArray kKeyBytes = "Software\\Test Vendor\\App\\Options";
// Exact message texts recorded when a save or a load cannot open its key. Recorder lists are
// compared against these word for word.
const QString kSaveFailed = "The specified key does not exist. You must register this program!";
const QString kLoadFailed = "Error opening key";

const QByteArray kHeader = "Windows Registry Editor Version 5.00\n\n";

// Runs f and returns the text of the AppError it raised, or a null string.
QString raisedBy(const std::function<void()>& f) {
    // Only AppError is caught; any other exception escapes and fails the running test.
    try {
        f();
    } catch (const AppError& e) {
        return e.text();
    }
    // A null string means nothing was raised; callers compare it with QString() or test isEmpty.
    return QString();
}

} // namespace

// QTEST_GUILESS_MAIN runs each private slot as one test function; a slot named X_data feeds rows
// to slot X.
class TestSettingsHive : public QObject {
    Q_OBJECT
private slots:
    // kind picks the write method, and line is the exact text the value must take in its key's
    // section.
    void savedValueIsStoredInItsEncoding_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("string") << "string" << QVariant("Normal") << QByteArray("\"V\"=\"Normal\"");
        // A backslash is doubled and a quote gets a backslash: C:\a "b" is stored as "C:\\a
        // \"b\"".
        QTest::newRow("string escapes")
            << "string" << QVariant("C:\\a \"b\"") << QByteArray("\"V\"=\"C:\\\\a \\\"b\\\"\"");
        QTest::newRow("empty string") << "string" << QVariant("") << QByteArray("\"V\"=\"\"");
        // Integers are stored as quoted decimal text, not as a dword.
        QTest::newRow("integer") << "integer" << QVariant(400) << QByteArray("\"V\"=\"400\"");
        QTest::newRow("negative") << "integer" << QVariant(-17) << QByteArray("\"V\"=\"-17\"");
        // Written as -2147483647 - 1 so the expression stays an int; the literal 2147483648 does
        // not fit in an int.
        QTest::newRow("int min") << "integer" << QVariant(int(-2147483647 - 1))
                                 << QByteArray("\"V\"=\"-2147483648\"");
        // Booleans are stored as the integer texts -1 and 0.
        QTest::newRow("true") << "boolean" << QVariant(true) << QByteArray("\"V\"=\"-1\"");
        QTest::newRow("false") << "boolean" << QVariant(false) << QByteArray("\"V\"=\"0\"");
        // Bytes are stored as hex: followed by comma-separated lowercase pairs, so A, B and 0xff
        // give 41,42,ff.
        QTest::newRow("short") << "short" << QVariant(QByteArray("AB\xff"))
                               << QByteArray("\"V\"=hex:41,42,ff");
        // No bytes leave nothing after hex:.
        QTest::newRow("empty short")
            << "short" << QVariant(QByteArray()) << QByteArray("\"V\"=hex:");
    }
    void savedValueIsStoredInItsEncoding() {
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, line);
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        // Any kind other than the three named ones goes to writeBinary.
        if (kind == "string")
            reg.writeString(kKey, "V", value.toString());
        else if (kind == "integer")
            reg.writeInteger(kKey, "V", value.toInt());
        else if (kind == "boolean")
            reg.writeBoolean(kKey, "V", value.toBool());
        else
            reg.writeBinary(kKey, "V", value.toByteArray());
        // section returns the key's value lines, so a match here also shows that no other value
        // landed in the key.
        QCOMPARE(hive.section(kKeyBytes), line + "\n");
        // The saved file starts with the header even though the fixture never wrote one.
        QVERIFY(hive.read().startsWith(kHeader));
        // The parents exist as keys of their own.
        QVERIFY(!hive.section("Software\\Test Vendor").isNull());
        // A successful write shows no message.
        QVERIFY(recorder.texts().isEmpty());
    }

    void valuesReadBack() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive writer;
        SettingsHive reader; // a second instance sees the first one's writes
        // A line break and a tab must survive the file's line-based format.
        writer.writeString(kKey, "S", "line one\nline two\ttab");
        writer.writeInteger(kKey, "I", -2147483647 - 1);
        writer.writeBoolean(kKey, "T", true);
        writer.writeBoolean(kKey, "F", false);
        // The literal is split so that \xfe does not take the following hex letters into its
        // escape. The explicit length 6 keeps the leading zero byte.
        const QByteArray bytes("\x00\x01\xfe"
                               "abc",
                               6);
        writer.writeBinary(kKey, "B", bytes);
        writer.writeBinary(kKey, "Long", QByteArray(300, 'x'));
        QCOMPARE(reader.readString(kKey, "S", "d"), QString("line one\nline two\ttab"));
        QCOMPARE(reader.readInteger(kKey, "I", 5), -2147483647 - 1);
        QCOMPARE(reader.readBoolean(kKey, "T", false), true);
        QCOMPARE(reader.readBoolean(kKey, "F", true), false);
        QCOMPARE(reader.readBinary(kKey, "B", "d"), bytes);
        QCOMPARE(reader.readBinary(kKey, "Long", "d"), QByteArray(255, 'x'));
        QString out = "untouched";
        // The overload with an out argument puts the value read into out.
        reader.readString(kKey, "S", "d", out);
        QCOMPARE(out, QString("line one\nline two\ttab"));
        // Overwriting keeps one value.
        writer.writeInteger(kKey, "I", 7);
        QCOMPARE(reader.readInteger(kKey, "I", 5), 7);
        // Rewriting a name replaces its line instead of adding a second one.
        QCOMPARE(hive.section(kKeyBytes).count("\"I\"="), 1);
        QVERIFY(recorder.texts().isEmpty());
    }

    void absentOrEmptyGivesDefaultAndCreatesKey() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        // A key that was never written gives the default.
        QCOMPARE(reg.readInteger("Software\\A\\B", "Width", 500), 500);
        // A load writes nothing; the key it opened reaches the file with the next write.
        QVERIFY(!QFileInfo::exists(hive.hivePath()));
        reg.writeString(kKey, "Empty", "");
        QVERIFY(!hive.section("Software\\A\\B").isNull());
        // isNull tells an absent section from an empty one: here the key exists with no values.
        QCOMPARE(hive.section("Software\\A\\B"), QByteArray()); // empty key, no values
        // An empty stored string counts as absent, so integer, boolean and string reads all return
        // their defaults.
        QCOMPARE(reg.readInteger(kKey, "Empty", 42), 42);
        QCOMPARE(reg.readBoolean(kKey, "Empty", true), true);
        QCOMPARE(reg.readString(kKey, "Empty", "dflt"), QString("dflt"));
        QCOMPARE(reg.readString(kKey, "Missing", "dflt"), QString("dflt"));
        reg.writeBinary(kKey, "NoBytes", QByteArray());
        // An empty binary value also reads as its default.
        QCOMPARE(reg.readBinary(kKey, "NoBytes", "dflt"), QByteArray("dflt"));
        QVERIFY(recorder.texts().isEmpty());
    }

    // stored is the text inside the quoted string. expected is the int or boolean result, and
    // error is the text raised, or null when the read succeeds.
    void storedTextConverts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("error");
        const QString noInt = "'%1' is not a valid integer value";
        const QString noBool = "'%1' is not a valid boolean value";
        QTest::newRow("int") << "integer" << QByteArray("400") << 400 << QString();
        // A leading plus sign is accepted.
        QTest::newRow("int plus") << "integer" << QByteArray("+12") << 12 << QString();
        QTest::newRow("int minus") << "integer" << QByteArray("-1") << -1 << QString();
        QTest::newRow("int max") << "integer" << QByteArray("2147483647") << 2147483647
                                 << QString();
        QTest::newRow("int text") << "integer" << QByteArray("abc") << 0 << noInt.arg("abc");
        QTest::newRow("int fraction") << "integer" << QByteArray("1.5") << 0 << noInt.arg("1.5");
        // One past the int maximum is rejected instead of wrapping.
        QTest::newRow("int overflow")
            << "integer" << QByteArray("2147483648") << 0 << noInt.arg("2147483648");
        QTest::newRow("int blank inside")
            << "integer" << QByteArray("1 2") << 0 << noInt.arg("1 2");
        // Any nonzero integer text reads as true, so -1, 1 and 2 all give 1.
        QTest::newRow("bool -1") << "boolean" << QByteArray("-1") << 1 << QString();
        QTest::newRow("bool 1") << "boolean" << QByteArray("1") << 1 << QString();
        QTest::newRow("bool 2") << "boolean" << QByteArray("2") << 1 << QString();
        QTest::newRow("bool 0") << "boolean" << QByteArray("0") << 0 << QString();
        // true and false are accepted in any letter case; other words such as yes raise.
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
        // The value is stored as a quoted string, so the conversion happens at read time.
        hive.write(kHeader + "[HKEY_CURRENT_USER\\" + kKeyBytes + "]\n\"V\"=\"" + stored + "\"\n");
        SettingsHive reg;
        // Starts at a sentinel. When the read raises, the assignment never runs and result keeps
        // this value.
        int result = -999;
        const QString raised = raisedBy([&] {
            // The boolean is cast to int so that both kinds compare against the one expected
            // column.
            result = kind == "integer" ? reg.readInteger(kKey, "V", -999)
                                       : int(reg.readBoolean(kKey, "V", false));
        });
        QCOMPARE(raised, error);
        // result is checked only on success, because a raising read leaves it at the sentinel.
        if (error.isEmpty())
            QCOMPARE(result, expected);
        QVERIFY(recorder.texts().isEmpty());
    }

    void wrongTypeIsRaised_data() {
        QTest::addColumn<QByteArray>("data");
        // Each column holds either the expected error text or the value the read should return.
        QTest::addColumn<QString>("asText");  // error reading as string, or the text
        QTest::addColumn<QString>("asShort"); // error reading as short, or the bytes
        const QString bad = "Invalid data type for 'V'";
        // A dword value cannot be read as a string or as binary.
        QTest::newRow("dword") << QByteArray("dword:00000010") << bad << bad;
        QTest::newRow("binary") << QByteArray("hex:41,42") << bad << QString("AB");
        // An empty binary gives the default to both reads instead of raising.
        QTest::newRow("empty binary") << QByteArray("hex:") << QString("dflt") << QString("dflt");
        // A hex(7) value reads as raw binary, here the two bytes 41 and 0, but not as a string.
        QTest::newRow("other type")
            << QByteArray("hex(7):41,00") << bad << QString::fromLatin1("A\0", 2);
        QTest::newRow("string") << QByteArray("\"AB\"") << QString("AB") << bad;
        // A hex(2) value holds two-byte units ending in a zero unit. It reads as the string AB,
        // but not as binary.
        QTest::newRow("expandable string")
            << QByteArray("hex(2):41,00,42,00,00,00") << QString("AB") << bad;
        // 255 repetitions of "41," plus a final 41 make 256 bytes, one more than a binary read
        // allows, so both reads raise.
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
        SettingsHive reg;
        QString text;
        QString raised = raisedBy([&] { text = reg.readString(kKey, "V", "dflt"); });
        // Puts the error or the value into one string so that a single column can describe both
        // outcomes.
        QCOMPARE(raised.isEmpty() ? text : raised, asText);
        QByteArray bytes;
        raised = raisedBy([&] { bytes = reg.readBinary(kKey, "V", "dflt"); });
        // fromLatin1 maps each byte to one character, so the zero byte of the hex(7) row survives
        // the comparison.
        QCOMPARE(raised.isEmpty() ? QString::fromLatin1(bytes) : raised, asShort);
        QVERIFY(recorder.texts().isEmpty());
    }

    void keysAndNamesIgnoreCaseAndTrailingBackslash() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        // A trailing backslash on the key path is ignored.
        reg.writeString("Software\\Vendor\\Path\\", "OpenDir", "/a");
        // Key levels and value names match regardless of letter case.
        QCOMPARE(reg.readString("SOFTWARE\\vendor\\path", "opendir", "d"), QString("/a"));
        reg.writeString("software\\VENDOR\\Path", "OPENDIR", "/b");
        // One key, one value, with the spelling of its first writing.
        const QByteArray text = hive.read();
        // The section header keeps the spelling of the first write.
        QCOMPARE(text.count("[HKEY_CURRENT_USER\\Software\\Vendor\\Path]"), 1);
        // Counting in lower case shows there is no second header in another spelling.
        QCOMPARE(text.toLower().count("\\path]"), 1);
        // The value keeps its first name spelling, OpenDir, but takes the new data /b.
        QCOMPARE(hive.section("Software\\Vendor\\Path"), QByteArray("\"OpenDir\"=\"/b\"\n"));
        QVERIFY(recorder.texts().isEmpty());
    }

    void handWrittenHiveIsRead() {
        HiveFixture hive;
        MessageRecorder recorder;
        // A leading UTF-8 byte-order mark, the REGEDIT4 header, CRLF line ends, a comment line, an
        // @ value, a hex list continued with a backslash and a lower-case root are all accepted.
        hive.write("\xef\xbb\xbfREGEDIT4\r\n\r\n; a comment\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                   "@=\"default\"\r\n"
                   "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
                   "[hkey_current_user\\Software\\Other\\Sub]\r\n"
                   "\"N\"=\"5\"\r\n");
        SettingsHive reg;
        // Sub's own header uses a lower-case root name and still resolves.
        QCOMPARE(reg.readInteger("Software\\Other\\Sub", "N", 0), 5);
        QCOMPARE(reg.readBinary("Software\\Other", "Blob", ""), QByteArray("\x01\x02\x03\x04"));
        // An empty value name reads the @ value.
        QCOMPARE(reg.readString("Software\\Other", "", "d"), QString("default"));
        // A write keeps everything else that was there.
        reg.writeString(kKey, "New", "x");
        // The continued hex list is still whole after the file has been rewritten.
        QCOMPARE(reg.readBinary("Software\\Other", "Blob", ""), QByteArray("\x01\x02\x03\x04"));
        QCOMPARE(reg.readString("Software\\Other", "", "d"), QString("default"));
        QCOMPARE(reg.readInteger("Software\\Other\\Sub", "N", 0), 5);
        QVERIFY(recorder.texts().isEmpty());
    }

    // A key given twice, or a name given twice in other letter case, is read
    // as one: the last value counts, in the place of the first.
    void repeatedNamesAreReadAsOne() {
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(kHeader +
                   "[HKEY_CURRENT_USER\\Soft]\n\"a\"=\"1\"\n\"b\"=\"2\"\n\"A\"=\"3\"\n\n" +
                   "[HKEY_CURRENT_USER\\Other]\n\n[HKEY_CURRENT_USER\\soft]\n\"B\"=\"4\"\n");
        SettingsHive reg;
        // a and A are one name, so the later value 3 wins.
        QCOMPARE(reg.readInteger("Soft", "a", 0), 3);
        // The second Soft section, spelled soft, merges into the first, so its B overrides b.
        QCOMPARE(reg.readInteger("Soft", "b", 0), 4);
        reg.writeInteger("Soft", "c", 5);
        // After the rewrite, the merged section holds A in a's place, then B, then the new c. The
        // duplicates are gone.
        QCOMPARE(hive.section("Soft"), QByteArray("\"A\"=\"3\"\n\"B\"=\"4\"\n\"c\"=\"5\"\n"));
        QVERIFY(recorder.texts().isEmpty());
    }

    void deleteKeyIsRelativeToItself() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        reg.writeString("Soft\\A\\X", "v", "1");
        // Builds a key whose path repeats Soft\A inside itself.
        reg.writeString("Soft\\A\\Soft\\A\\Deep", "v", "2");
        // Relative: Soft\A below Soft\A goes, Soft\A itself and Soft\A\X stay.
        QVERIFY(reg.deleteKey("Soft\\A"));
        QVERIFY(!hive.section("Soft\\A").isNull());
        QCOMPARE(hive.section("Soft\\A\\X"), QByteArray("\"v\"=\"1\"\n"));
        // Only Soft\A\Soft\A and what lies below it go; the Soft level above it is kept.
        QVERIFY(hive.section("Soft\\A\\Soft").isNull() == false); // the first level stays
        QVERIFY(hive.section("Soft\\A\\Soft\\A").isNull());
        QVERIFY(hive.section("Soft\\A\\Soft\\A\\Deep").isNull());
        // From the root: the key goes with its subkeys.
        QVERIFY(reg.deleteKey("\\Soft\\A"));
        QVERIFY(hive.section("Soft\\A").isNull());
        QVERIFY(hive.section("Soft\\A\\X").isNull());
        // The parent Soft stays.
        QVERIFY(!hive.section("Soft").isNull());
        // A key that does not exist is created by the open and stays.
        QVERIFY(reg.deleteKey("Soft\\New"));
        QVERIFY(!hive.section("Soft\\New").isNull());
        // addKey creates every missing level of the path.
        QVERIFY(reg.addKey("Soft\\Added\\Deeper"));
        QVERIFY(!hive.section("Soft\\Added\\Deeper").isNull());
        QVERIFY(recorder.texts().isEmpty());
    }

    void deleteValue() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        // Unlike deleteKey, deleteValue on a missing key returns false and creates nothing.
        QVERIFY(!reg.deleteValue("Soft\\Missing", "v"));
        QVERIFY(hive.section("Soft\\Missing").isNull()); // nothing created
        QVERIFY(hive.section("Soft").isNull());
        reg.writeString("Soft\\K", "v", "1");
        reg.writeString("Soft\\K", "w", "2");
        // Names match regardless of case, so V removes v. A second delete then finds nothing and
        // returns false.
        QVERIFY(reg.deleteValue("Soft\\K", "V"));
        QVERIFY(!reg.deleteValue("Soft\\K", "v"));
        QCOMPARE(hive.section("Soft\\K"), QByteArray("\"w\"=\"2\"\n"));
        QVERIFY(recorder.texts().isEmpty());
    }

    void garbageHiveIsReportedOnceAndNeverRewritten_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("line");
        QTest::newRow("random text") << QByteArray("this is not a hive\n\x01\x02") << 1;
        // Without the header the file fails on its first line.
        QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\"\n") << 1;
        QTest::newRow("unclosed section") << kHeader + "[HKEY_CURRENT_USER\\A\n" << 3;
        // Only the HKEY_CURRENT_USER root is accepted.
        QTest::newRow("other root") << kHeader + "[HKEY_LOCAL_MACHINE\\A]\n" << 3;
        QTest::newRow("value before key") << kHeader + "\"v\"=\"1\"\n" << 3;
        QTest::newRow("unterminated string") << kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\n"
                                             << 4;
        QTest::newRow("bad hex") << kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:4g\n" << 4;
        // A dword needs more hex digits than the two given here.
        QTest::newRow("bad dword") << kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:12\n" << 4;
        // A doubled backslash makes an empty key level.
        QTest::newRow("empty level") << kHeader + "[HKEY_CURRENT_USER\\A\\\\B]\n" << 3;
    }
    void garbageHiveIsReportedOnceAndNeverRewritten() {
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(content);
        SettingsHive reg;
        SettingsHive other; // a second instance, as the quick start window has
        // Three rounds show that the fault is not reported again on later calls from either
        // instance.
        for (int round = 0; round < 3; ++round) {
            // While the hive is damaged, reads give defaults, writes are silently dropped, and
            // deletes return false.
            QCOMPARE(reg.readInteger("A", "v", 9), 9);
            reg.writeInteger("A", "v", 1);
            QCOMPARE(other.readBoolean("A", "w", true), true);
            QCOMPARE(other.readString("B", "s", "d"), QString("d"));
            QCOMPARE(reg.readBinary("A", "b", "d"), QByteArray("d"));
            other.writeString("B", "s", "x");
            QVERIFY(!reg.deleteValue("A", "v"));
            QVERIFY(!reg.deleteKey("A"));
        }
        // addKey, unlike the other calls, raises when the hive is unusable.
        QCOMPARE(raisedBy([&] { reg.addKey("A\\B"); }), QString("Failed to create key A\\B"));
        // The damaged file is byte for byte as it was written.
        QCOMPARE(hive.read(), content);
        // The fault once, as an error naming the file and the line; no other message.
        QCOMPARE(recorder.texts().size(), 1);
        const QString text = recorder.texts().at(0);
        // The single message is an error, and its text carries the hive path and the failing line.
        QCOMPARE(recorder.entries().at(0).kind, MessageRecorder::Kind::Error);
        QVERIFY2(text.startsWith("ERROR: ") && text.contains(hive.hivePath()) &&
                     text.contains(QString("line %1").arg(line)),
                 qPrintable(text));
    }

    // Mended while the program runs, the file is read again and used; damaged
    // once more, it is reported once more.
    void mendedHiveIsUsedAgain() {
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"1\n");
        SettingsHive reg;
        // The damaged file gives the default and one report.
        QCOMPARE(reg.readInteger("A", "v", 9), 9);
        QCOMPARE(recorder.texts().size(), 1);
        // replace returns whether the swap of the file succeeded.
        QVERIFY(hive.replace(kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"2\"\n"));
        // The mended file is parsed on the next read.
        QCOMPARE(reg.readInteger("A", "v", 9), 2);
        reg.writeInteger("A", "v", 3);
        QCOMPARE(hive.section("A"), QByteArray("\"v\"=\"3\"\n"));
        // Reading and writing the mended file adds no message.
        QCOMPARE(recorder.texts().size(), 1);
        QVERIFY(hive.replace("garbage"));
        QCOMPARE(reg.readInteger("A", "v", 9), 9);
        QCOMPARE(recorder.texts().size(), 2);
        // A file of plain text fails at its first line.
        QVERIFY(recorder.texts().at(1).contains("line 1"));
    }

    void unusableKeyPath_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty level") << "Software\\\\Vendor";
        QTest::newRow("line break") << "Software\\Ven\ndor";
        // 256 characters in one level exceed the allowed level length.
        QTest::newRow("too long") << "Software\\" + QString(256, 'k');
    }
    void unusableKeyPath() {
        QFETCH(QString, key);
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        // A good write first, so that the file exists and its content can be compared afterwards.
        reg.writeString(kKey, "keep", "1");
        const QByteArray before = hive.read();
        // A bad key makes the write report a save failure instead of raising. The read then
        // reports a load failure and gives the default.
        reg.writeString(key, "v", "x");
        QCOMPARE(reg.readString(key, "v", "dflt"), QString("dflt"));
        QCOMPARE(recorder.texts(), QStringList({kSaveFailed, kLoadFailed}));
        // addKey raises with the key path in its text.
        QCOMPARE(raisedBy([&] { reg.addKey(key); }), "Failed to create key " + key);
        // Nothing the bad key did reached the file.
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
        // The constructor takes an explicit hive path; here its parent folder cannot be created.
        SettingsHive reg(blocker + "/tessaryn/registry.reg");
        reg.writeInteger(kKey, "v", 1);
        // The failed write left nothing behind, so the read gives the default.
        QCOMPARE(reg.readInteger(kKey, "v", 3), 3);
        QVERIFY(!reg.deleteKey(kKey));
        QVERIFY(!reg.deleteValue(kKey, "v"));
        QCOMPARE(raisedBy([&] { reg.addKey(kKey); }), "Failed to create key " + kKey);
        // One save failure, then two load failures, in call order.
        QCOMPARE(recorder.texts(), QStringList({kSaveFailed, kLoadFailed, kLoadFailed}));
        // The blocking file is left as it was.
        QVERIFY(QFileInfo(blocker).isFile());
    }

    void hiveThatCannotBeReplaced() {
        // The hive reads well, but no temporary file can be made beside it
        // (its name leaves no room for the temporary suffix), so every write fails.
        QTemporaryDir dir;
        // A 248-character file name.
        const QString path = dir.filePath(QString(248, 'h'));
        const QByteArray content = kHeader + "[HKEY_CURRENT_USER\\Soft]\n\"v\"=\"1\"\n\n";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        MessageRecorder recorder;
        SettingsHive reg(path);
        // Reading is unaffected, because no temporary file is needed.
        QCOMPARE(reg.readInteger("Soft", "v", 0), 1);
        // A write to an existing key that cannot be stored raises instead of showing a message.
        QCOMPARE(raisedBy([&] { reg.writeInteger("Soft", "v", 2); }),
                 QString("Failed to set data for 'v'"));
        // The new key cannot be created, so its read reports a load failure and gives the default.
        QCOMPARE(reg.readInteger("Soft\\New", "v", 7), 7); // key not creatable
        // Writing to the uncreatable key reports a save failure.
        reg.writeInteger("Soft\\New", "v", 2);
        // The failing delete adds no message; only the two above are recorded.
        QVERIFY(!reg.deleteValue("Soft", "v"));
        QCOMPARE(recorder.texts(), QStringList({kLoadFailed, kSaveFailed}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file content is unchanged after the failed write and delete.
        QCOMPARE(f.readAll(), content);
    }

    void valueNameWithLineBreakIsNotWritten() {
        HiveFixture hive;
        MessageRecorder recorder;
        SettingsHive reg;
        // A line break in a value name makes the write raise.
        QCOMPARE(raisedBy([&] { reg.writeString(kKey, "a\nb", "x"); }),
                 QString("Failed to set data for 'a\nb'"));
        // The key was still created, with no value line.
        QCOMPARE(hive.section(kKeyBytes), QByteArray()); // the key exists, no value
    }

    // Two threads, each with its own SettingsHive, write 40 distinct values to one key. Every
    // value must survive, so neither writer may overwrite the other's updates.
    void concurrentWritersKeepEveryValue() {
        HiveFixture hive;
        MessageRecorder recorder;
        constexpr int kPerWriter = 40;
        auto writer = [](const QString& prefix) {
            SettingsHive reg;
            for (int i = 0; i < kPerWriter; ++i)
                reg.writeInteger(kKey, prefix + QString::number(i), i);
        };
        // Each thread gets its own prefix, so the two writers never share a value name.
        std::unique_ptr<QThread> a(QThread::create(writer, QString("a")));
        std::unique_ptr<QThread> b(QThread::create(writer, QString("b")));
        a->start();
        b->start();
        // Both threads are waited for before the unique_ptrs destroy them, because Qt treats
        // destroying a running QThread as a fatal error.
        QVERIFY(a->wait());
        QVERIFY(b->wait());
        SettingsHive reg;
        for (int i = 0; i < kPerWriter; ++i) {
            QCOMPARE(reg.readInteger(kKey, "a" + QString::number(i), -1), i);
            QCOMPARE(reg.readInteger(kKey, "b" + QString::number(i), -1), i);
        }
        QVERIFY(recorder.texts().isEmpty());
        // No temporary files are left behind.
        const QStringList left = QDir(hive.configHome() + "/tessaryn").entryList(QDir::Files);
        // No leftover file name contains .tmp-.
        QCOMPARE(left.filter(".tmp-").size(), 0);
    }

    // Many reads over several instances parse the file once; a write that
    // changes nothing writes nothing; the program's own write is not read back.
    void hiveIsParsedOnceAndWrittenOnlyOnChange() {
        HiveFixture hive;
        MessageRecorder recorder;
        hive.write(kHeader + "[HKEY_CURRENT_USER\\" + kKeyBytes + "]\n\"N\"=\"5\"\n");
        // The counters are read through a static call and are shared by all instances, so the test
        // measures differences from this snapshot.
        const SettingsHive::Statistics before = SettingsHive::statistics();
        auto parses = [&] { return SettingsHive::statistics().parses - before.parses; };
        auto writes = [&] { return SettingsHive::statistics().writes - before.writes; };
        SettingsHive a;
        SettingsHive b;
        // 20 rounds over two instances, including reads of a missing key, share a single parse.
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(a.readInteger(kKey, "N", 0), 5);
            QCOMPARE(b.readString(kKey + "\\Missing", "S", "d"), QString("d"));
        }
        QCOMPARE(parses(), 1);
        QCOMPARE(writes(), 0);
        a.writeInteger(kKey, "N", 5); // the stored value again
        // n matches N regardless of case, and the string 5 equals the stored text, so this also
        // changes nothing.
        b.writeString(kKey, "n", "5");
        QCOMPARE(writes(), 0);
        a.writeInteger(kKey, "N", 6);
        // Only a real change writes, and it writes once.
        QCOMPARE(writes(), 1);
        QCOMPARE(b.readInteger(kKey, "N", 0), 6);
        // The other instance sees 6 without a new parse: the program's own write is not read back.
        QCOMPARE(parses(), 1);
        // The key a load opened went into the file with that write.
        QVERIFY(!hive.section(kKeyBytes + "\\Missing").isNull());

        // Another program replaces the file, or it is edited in place: read again.
        QVERIFY(hive.replace(kHeader + "[HKEY_CURRENT_USER\\" + kKeyBytes + "]\n\"N\"=\"7\"\n"));
        QCOMPARE(a.readInteger(kKey, "N", 0), 7);
        QCOMPARE(b.readInteger(kKey, "N", 0), 7);
        // After the swap, both instances share one new parse.
        QCOMPARE(parses(), 2);
        // An in-place write whose size differs from the previous content.
        hive.write(kHeader + "[HKEY_CURRENT_USER\\" + kKeyBytes + "]\n\"N\"=\"12345\"\n");
        QCOMPARE(a.readInteger(kKey, "N", 0), 12345);
        QCOMPARE(parses(), 3);
        // At once again, to the same size: the time on the file may not have moved.
        hive.write(kHeader + "[HKEY_CURRENT_USER\\" + kKeyBytes + "]\n\"N\"=\"54321\"\n");
        QCOMPARE(b.readInteger(kKey, "N", 0), 54321);
        // Even with the same size and possibly the same file time, the change is noticed and
        // parsed.
        QCOMPARE(parses(), 4);
        QVERIFY(recorder.texts().isEmpty());
    }

    // While a message is shown, the hive is not locked: another program can
    // read and write its settings and is never held up by an open box.
    void noLockWhileAMessageIsShown_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("call");
        const QByteArray damaged = kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:zz\n";
        // Each row names the call to make; content is the hive to write first, and empty means no
        // file is written.
        QTest::newRow("damaged hive, load") << damaged << "load";
        QTest::newRow("damaged hive, save") << damaged << "save";
        QTest::newRow("damaged hive, delete key") << damaged << "delete key";
        // These rows use a good or missing hive with a key path that has an empty level.
        QTest::newRow("unusable key, save") << QByteArray() << "save bad key";
        QTest::newRow("unusable key, load") << QByteArray() << "load bad key";
    }
    void noLockWhileAMessageIsShown() {
        QFETCH(QByteArray, content);
        QFETCH(QString, call);
        HiveFixture hive;
        // Creates the folder so that the probe can create the lock file even when no hive is
        // written.
        QVERIFY(QDir().mkpath(QFileInfo(hive.hivePath()).absolutePath()));
        if (!content.isEmpty())
            hive.write(content);
        // Tries the lock as a second program would, without waiting.
        class LockProbe final : public MessageSink {
        public:
            // Stands in for the message display: every message kind tries the lock at the moment
            // the message is raised.
            explicit LockProbe(QByteArray lockFile) : m_lockFile(std::move(lockFile)) {}
            void information(const QString&) override { probe(); }
            void error(const QString&) override { probe(); }
            bool question(const QString&) override {
                probe();
                // Answers no to any question.
                return false;
            }
            QList<bool> freeAtEachMessage;

        private:
            void probe() {
                // Opens or creates the lock file and asks for an exclusive lock without waiting.
                // Closing the descriptor releases any lock taken.
                const int fd = ::open(m_lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                // The lock counts as free only when the file opened and flock succeeded.
                const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                if (fd >= 0)
                    ::close(fd);
                freeAtEachMessage.append(free);
            }
            QByteArray m_lockFile;
        } probe(QFile::encodeName(hive.hivePath() + ".lock"));
        // While sink exists, the messages the calls below show go to probe, as the checks at the
        // end rely on.
        ScopedMessageSink sink(&probe);
        SettingsHive reg;
        // A doubled backslash gives an empty key level.
        const QString badKey = "Soft\\\\Ware";
        if (call == "load")
            reg.readInteger("A", "v", 0);
        else if (call == "save")
            reg.writeInteger("A", "v", 1);
        else if (call == "delete key")
            reg.deleteKey("A");
        else if (call == "save bad key")
            reg.writeInteger(badKey, "v", 1);
        else
            reg.readInteger(badKey, "v", 0);
        // At least one message must have been shown; otherwise the next check would pass on an
        // empty list.
        QVERIFY(!probe.freeAtEachMessage.isEmpty());
        QCOMPARE(probe.freeAtEachMessage.count(false), 0);
    }

    // A hive that is a symbolic link stays one; the file it points to takes
    // the new content.
    void symbolicLinkHiveKeepsItsLink_data() {
        QTest::addColumn<QString>("linkTarget"); // as written in the link
        QTest::addColumn<bool>("throughSecondLink");
        QTest::addColumn<bool>("targetExists");
        // Every row must end with the new value in real.reg and the link unchanged.
        QTest::newRow("absolute link") << "@/store/real.reg" << false << true;
        // From the link's folder two levels up reach the temporary folder, then store/real.reg.
        QTest::newRow("relative link") << "../../store/real.reg" << false << true;
        QTest::newRow("link to a link") << "@/store/real.reg" << true << true;
        // The link points to a file that does not exist yet.
        QTest::newRow("link to a file not made yet") << "@/store/real.reg" << false << false;
    }
    void symbolicLinkHiveKeepsItsLink() {
        QFETCH(QString, linkTarget);
        QFETCH(bool, throughSecondLink);
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        MessageRecorder recorder;
        QVERIFY(QDir(dir.path()).mkpath("store"));
        QVERIFY(QDir(dir.path()).mkpath("config/tessaryn"));
        const QString real = dir.filePath("store/real.reg");
        if (targetExists) {
            QFile f(real);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kHeader + "[HKEY_CURRENT_USER\\" + kKeyBytes + "]\n\"v\"=\"old\"\n");
        }
        linkTarget.replace("@", dir.path());
        const QString link = dir.filePath("config/tessaryn/registry.reg");
        QString written = linkTarget;
        if (throughSecondLink) {
            // registry.reg then points to middle.reg, which itself points to the real file.
            QVERIFY(QFile::link(linkTarget, dir.filePath("store/middle.reg")));
            written = dir.filePath("store/middle.reg");
        }
        // ::symlink stores the link text exactly as given, so a relative target stays relative.
        QVERIFY(::symlink(QFile::encodeName(written).constData(),
                          QFile::encodeName(link).constData()) == 0);

        SettingsHive reg(link);
        // A missing target reads as an empty hive and gives the default.
        QCOMPARE(reg.readString(kKey, "v", "none"), QString(targetExists ? "old" : "none"));
        reg.writeString(kKey, "v", "new");
        QVERIFY(QFileInfo(link).isSymLink());
        // readlink adds no terminating zero, so the buffer is cut to the returned length.
        QByteArray stillWritten(4096, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(link).constData(), stillWritten.data(),
                                          stillWritten.size());
        QVERIFY(length > 0);
        stillWritten.truncate(length);
        // The link still holds the same text, so the write did not replace the link with a plain
        // file.
        QCOMPARE(QFile::decodeName(stillWritten), written);
        // A separate instance opened on the real file sees the new value.
        QCOMPARE(SettingsHive(real).readString(kKey, "v", "none"), QString("new"));
        QCOMPARE(reg.readString(kKey, "v", "none"), QString("new"));
        // No temporary file is left in the link's folder or the target's folder.
        for (const char* folder : {"store", "config/tessaryn"}) {
            const QStringList left = QDir(dir.filePath(folder)).entryList(QDir::Files);
            QCOMPARE(left.filter(".tmp-").size(), 0);
        }
        QVERIFY(recorder.texts().isEmpty());
    }
};

// Creates a QCoreApplication and runs every private slot. The moc include is needed because the
// class with Q_OBJECT lives in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsHive)
#include "test_settingshive.moc"
