/*
 * Tests the message layer. runCommand catches an AppError thrown by a command, reports its text
 * and returns false. MessageRecorder answers questions from the answers queued with answerNext.
 */
#include "apperror.h"
#include "messagerecorder.h"

#include <QTest>

class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void escapedErrorIsReportedAndCommandAbandoned() {
        MessageRecorder recorder;
        bool after = false;
        const bool ran = runCommand([&] {
            throw AppError("'abc' is not a valid integer value");
            // This line is never reached; after staying false proves that the throw ended the
            // command body.
            after = true;
        });
        QVERIFY(!ran);
        QVERIFY(!after);
        QCOMPARE(recorder.texts(), QStringList{"'abc' is not a valid integer value"});
    }
    void recorderAnswersQuestionsInOrder() {
        MessageRecorder recorder;
        recorder.answerNext(true);
        QVERIFY(messages().question("first"));
        // Only one answer was queued, so this second question gets false.
        QVERIFY(!messages().question("second"));
        QCOMPARE(recorder.entries().size(), 2);
        QCOMPARE(recorder.entries().at(0).kind, MessageRecorder::Kind::Question);
    }
};

QTEST_MAIN(TestMessages)
#include "test_messages.moc"
