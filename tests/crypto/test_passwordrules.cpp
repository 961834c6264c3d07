/*
 * Tests the password rule, the three sums taken from a password and the parsing of a key field. A
 * password passes when it has 6 to 24 bytes, each an ASCII letter or digit, and the byte form and
 * the Latin-1 text form must agree. The sums split the password into three parts, the first two of
 * length n / 3 and the last taking the rest, and add the byte values of each part as unsigned. Key
 * fields parse as integers kept to their low 16 bits and give no value when empty or not a number.
 */
#include "crypto/passwordrules.h"

#include <QTest>

class TestPasswordRules : public QObject {
    Q_OBJECT
private slots:
    void rule_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("5 chars") << QByteArray("abc12") << false;
        QTest::newRow("6 chars") << QByteArray("abc123") << true;
        // 24 bytes is the longest password accepted, as 6 is the shortest.
        QTest::newRow("24 chars") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWX") << true;
        QTest::newRow("25 chars") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXY") << false;
        QTest::newRow("digits only") << QByteArray("0123456789") << true;
        QTest::newRow("blank") << QByteArray("abc 123") << false;
        QTest::newRow("hyphen") << QByteArray("abc-123") << false;
        QTest::newRow("underscore") << QByteArray("abc_123") << false;
        // Bytes next to the accepted ranges.
        QTest::newRow("slash") << QByteArray("abc/123") << false;
        // In ASCII, '/' and ':' lie just below and above '0'..'9', '@' and '[' around 'A'..'Z',
        // '`' and '{' around 'a'..'z'.
        QTest::newRow("colon") << QByteArray("abc:123") << false;
        QTest::newRow("at") << QByteArray("abc@123") << false;
        QTest::newRow("bracket") << QByteArray("abc[123") << false;
        QTest::newRow("backquote") << QByteArray("abc`123") << false;
        QTest::newRow("brace") << QByteArray("abc{123") << false;
        // The literals are split so the escape does not swallow the digits after it; the explicit
        // length 7 keeps the NUL and the bytes after it.
        QTest::newRow("nul byte") << QByteArray("abc\0"
                                                "123",
                                                7)
                                  << false;
        QTest::newRow("latin1 e acute") << QByteArray("abc\xe9"
                                                      "123")
                                        << false;
        // The two UTF-8 bytes keep the length at 7, so only the bytes themselves can cause the
        // refusal.
        QTest::newRow("utf8 e acute") << QByteArray("abc\xc3\xa9"
                                                    "12")
                                      << false;
    }
    void rule() {
        QFETCH(QByteArray, password);
        QFETCH(bool, accepted);
        QCOMPARE(passwordFollowsRule(password), accepted);
        // The text form judges alike; Latin-1 maps each byte to one character.
        QCOMPARE(passwordFollowsRule(QString::fromLatin1(password)), accepted);
    }

    // Characters outside Latin-1, which have no one-byte form, are refused by the text form too.
    void textFormRejectsNonAscii() {
        QVERIFY(!passwordFollowsRule(QStringLiteral("abcd\u00e9f")));
        QVERIFY(!passwordFollowsRule(QStringLiteral("abcd\u4e2df")));
    }

    void sums_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("third");
        // Parts of 2,2,2: "ab" "cd" "ef".
        QTest::newRow("6") << QByteArray("abcdef") << 97 + 98 << 99 + 100 << 101 + 102;
        // 2,2,3: the remainder goes to the last part.
        QTest::newRow("7") << QByteArray("abcdefg") << 97 + 98 << 99 + 100 << 101 + 102 + 103;
        // 2,2,4.
        QTest::newRow("8") << QByteArray("ABCDEFGH") << 65 + 66 << 67 + 68 << 69 + 70 + 71 + 72;
        // 8,8,8.
        QTest::newRow("24") << QByteArray("000000001111111122222222") << 8 * 48 << 8 * 49 << 8 * 50;
        // Case matters: "A" counts 65, "a" 97.
        QTest::newRow("case") << QByteArray("AAaaZz") << 130 << 194 << 90 + 122;
        // Shorter than three: everything lands in the last part.
        QTest::newRow("2") << QByteArray("zz") << 0 << 0 << 244;
        // An empty password gives zero in all three parts.
        QTest::newRow("empty") << QByteArray() << 0 << 0 << 0;
        // Bytes above 127 count as 128..255, never negative.
        QTest::newRow("high bytes") << QByteArray("\xff\xff\x80\x80\x01\x02") << 510 << 256 << 3;
        // 24 'z' bytes give the largest sums the rule allows, 8 * 122 = 976 in each part.
        QTest::newRow("largest") << QByteArray(24, 'z') << 8 * 122 << 8 * 122 << 8 * 122;
    }
    void sums() {
        QFETCH(QByteArray, password);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, third);
        const CryptSums expected{first, second, third};
        QCOMPARE(passwordSums(password), expected);
    }

    // The sums depend on which bytes fall in each part, not on their order: "cbadefgh" splits as
    // "cb", "ad", "efgh", moving the first sum from 195 to 197, while "abcdhfge" keeps each part's
    // bytes.
    void swapAcrossPartsChangesSumsWithinPartDoesNot() {
        const CryptSums base = passwordSums(QByteArray("abcdefgh"));
        // "a" (part 1) with "c" (part 2).
        QVERIFY(passwordSums(QByteArray("cbadefgh")) != base);
        // "e" and "h" both in part 3.
        QCOMPARE(passwordSums(QByteArray("abcdhfge")), base);
    }

    void keyFromField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("key");
        QTest::newRow("plain") << "1098" << true << 1098;
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("max") << "65535" << true << 65535;
        QTest::newRow("wraps") << "65536" << true << 0;
        QTest::newRow("low bits") << "70000" << true << 70000 - 65536;
        // -1 keeps its low 16 bits, 65535.
        QTest::newRow("negative") << "-1" << true << 65535;
        // Empty and non-numeric text give no value rather than 0.
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("text") << "abc" << false << 0;
    }
    void keyFromField() {
        QFETCH(QString, text);
        QFETCH(bool, present);
        QFETCH(int, key);
        const auto value = cryptKeyFromText(text);
        QCOMPARE(value.has_value(), present);
        if (present)
            QCOMPARE(int(*value), key);
    }
};

// These are plain functions, so main needs no application object.
QTEST_APPLESS_MAIN(TestPasswordRules)
#include "test_passwordrules.moc"
