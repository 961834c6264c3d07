#include "crypto/passwordrules.h"
#include "mainwindowfixture.h"
#include "messagerecorder.h"
#include "settings/settingsstore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kInvalidPassword =
    "ERROR: Invalid password. Must be a minimum of 6 to a maximum of 24 alpha/numeric characters.";
const QString kPasswordsDiffer =
    "ERROR: Invalid password. Password is not equal to your original password.";
const QString kInvalidType =
    "ERROR: Invalid filetype for Tessaryn. Filetype must be XXX or JPG or JPEG.";

CipherKeys keysFor(const QByteArray& password) {
    const CryptSums sums = passwordSums(password);
    return CipherKeys{std::uint16_t(sums.first), std::uint16_t(sums.second),
                      std::uint16_t(sums.third)};
}

} // namespace

class TestPasswordDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindowFixture> m_fx;
    std::unique_ptr<MessageRecorder> m_recorder;
    QPointer<PasswordDialog> m_dialog;

    MainWindow& form() { return m_fx->form(); }
    QLineEdit* password() { return m_dialog->findChild<QLineEdit*>("EditPassword"); }
    QLineEdit* confirm() { return m_dialog->findChild<QLineEdit*>("EditPasswordConfirm"); }
    QPushButton* button(const char* name) { return m_dialog->findChild<QPushButton*>(name); }
    QString hidden(const char* name) { return m_dialog->findChild<QLineEdit*>(name)->text(); }

    // Types into a field that has the focus, then leaves it with Tab.
    void typeAndTab(QLineEdit* field, const QString& text) {
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    }

private slots:
    // Every case starts with a main window whose password dialog has the
    // focus; one command-line argument of a wrong type shows when
    // showCommandLineFiles runs.
    void init() {
        m_recorder = std::make_unique<MessageRecorder>();
        m_fx = std::make_unique<MainWindowFixture>();
        m_fx->skipQuickStart();
        m_fx->create({"notes.txt"});
        QVERIFY(m_fx->showAndActivate());
        m_dialog = form().currentPasswordDialog();
        QVERIFY(m_dialog);
        QVERIFY(MainWindowFixture::waitActive(m_dialog));
    }
    void cleanup() {
        m_fx.reset();
        m_recorder.reset();
    }

    void layout() {
        QCOMPARE(m_dialog->objectName(), QString("FormPassword"));
        QCOMPARE(m_dialog->windowTitle(), QString("Tessaryn Password"));
        QVERIFY(m_dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!m_dialog->isModal());
        QCOMPARE(m_dialog->parent(), &form());
        QCOMPARE(m_dialog->findChild<QLabel*>("LabelPassword")->text(), QString("Enter Password:"));
        QCOMPARE(m_dialog->findChild<QLabel*>("LabelPasswordConfirm")->text(),
                 QString("Confirm Password:"));
        QCOMPARE(password()->maxLength(), 24);
        QCOMPARE(confirm()->maxLength(), 24);
        QVERIFY(button("ButtonOK")->isDefault());
        QCOMPARE(m_dialog->findChild<QLabel*>("LabelStatus")->text(), QString());
        for (const char* name : {"EditCrypt1", "EditCrypt2", "EditCryptKey"}) {
            auto* field = m_dialog->findChild<QLineEdit*>(name);
            QVERIFY(field);
            QVERIFY(!field->isVisible());
            QCOMPARE(field->text(), QString());
        }
        QVERIFY(!button("ButtonCalculateCryptKeys")->isVisible());
        QCOMPARE(m_dialog->font(), form().font());
        // Focus starts in the password field; Tab walks the visible controls.
        QCOMPARE(QApplication::focusWidget(), password());
        QTest::keyClick(password(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), confirm());
        QTest::keyClick(confirm(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("ButtonOK"));
        QTest::keyClick(button("ButtonOK"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button("ButtonCancel"));
        QCOMPARE(form().state().activeDialogName, QString("FormPassword"));
    }

    // Both fields show stars from the start, before the focus ever entered
    // them (typing can reach a window without a focus change).
    void fieldsMaskedFromCreation() {
        for (QLineEdit* field : {password(), confirm()})
            QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY(QApplication::focusWidget() != confirm());
    }

    void matchingConfirmationSetsKeysAtOnce() {
        typeAndTab(password(), "Secret42");
        QCOMPARE(password()->echoMode(), QLineEdit::Password);
        typeAndTab(confirm(), "Secret42");
        const CipherKeys expected = keysFor("Secret42");
        QVERIFY(form().state().workingKeys == expected);
        QCOMPARE(hidden("EditCrypt1"), QString::number(expected.multiplier));
        QCOMPARE(hidden("EditCrypt2"), QString::number(expected.addend));
        QCOMPARE(hidden("EditCryptKey"), QString::number(expected.start));
        QCOMPARE(m_dialog->status(), QString());
        // Cancel leaves the new keys in force and shows the command-line files.
        QTest::mouseClick(button("ButtonCancel"), Qt::LeftButton);
        QVERIFY(form().state().workingKeys == expected);
        QCOMPARE(m_recorder->texts(), QStringList{kInvalidType});
        QTRY_VERIFY(!m_dialog);
    }

    void shortPasswordIsRejected_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("statusAfter");
        // The change made when the rejected field is cleared toggles the
        // shared status switch: after an even number of changes it clears the
        // message again at once.
        QTest::newRow("five characters") << "abcde" << kInvalidPassword;
        QTest::newRow("four characters") << "abcd"
                                         << "";
        QTest::newRow("with a blank") << "abc def" << kInvalidPassword;
        QTest::newRow("with a hyphen") << "abc-defg"
                                       << "";
    }
    void shortPasswordIsRejected() {
        QFETCH(QString, typed);
        QFETCH(QString, statusAfter);
        typeAndTab(password(), typed);
        // The focus comes back into the field, which is cleared.
        QCOMPARE(QApplication::focusWidget(), password());
        QCOMPARE(password()->text(), QString());
        QCOMPARE(m_dialog->status(), statusAfter);
        QVERIFY(form().state().workingKeys == kBuiltInStartKeys);
    }

    void messageClearedByNextChange() {
        typeAndTab(password(), "abcde");
        QCOMPARE(m_dialog->status(), kInvalidPassword);
        QTest::keyClick(password(), Qt::Key_A);
        QCOMPARE(m_dialog->status(), QString());
    }

    void twentyFourthCharacterChecksAtOnce() {
        QTest::keyClicks(password(), QString(23, 'a'));
        QCOMPARE(m_dialog->status(), QString());
        QTest::keyClick(password(), Qt::Key_Minus);
        QCOMPARE(m_dialog->status(), kInvalidPassword);
        // The focus never left, so the text stays.
        QCOMPARE(password()->text(), QString(23, 'a') + "-");
        QCOMPARE(QApplication::focusWidget(), password());
        // A 24-character password that passes: the confirmation checks at its
        // 24th character too.
        password()->clear();
        const QString good = "abcdefghijklmnopqrstuvwx";
        typeAndTab(password(), good);
        QTest::keyClicks(confirm(), good);
        QCOMPARE(QApplication::focusWidget(), confirm());
        QVERIFY(form().state().workingKeys == keysFor(good.toLatin1()));
    }

    void confirmationDifferingInCase() {
        // One change in the password field, eight in the confirmation: the
        // clearing after the check does not clear the message.
        password()->setText("Secret42");
        QTest::keyClick(password(), Qt::Key_Tab);
        typeAndTab(confirm(), "secret42");
        QCOMPARE(QApplication::focusWidget(), password());
        QCOMPARE(password()->text(), QString());
        QCOMPARE(m_dialog->status(), kPasswordsDiffer);
        QVERIFY(form().state().workingKeys == kBuiltInStartKeys);
        QCOMPARE(hidden("EditCrypt1"), QString());
    }

    void returningToAFieldClearsIt() {
        typeAndTab(password(), "Secret42");
        QTest::keyClick(confirm(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), password());
        QCOMPARE(password()->text(), QString());
    }

    // Enter in a matching confirmation field puts the password in force, as
    // a click on OK does.
    void enterInConfirmationField() {
        typeAndTab(password(), "Secret42");
        QTest::keyClicks(confirm(), "Secret42");
        QTest::keyClick(confirm(), Qt::Key_Return);
        QVERIFY(form().state().workingKeys == keysFor("Secret42"));
        QCOMPARE(m_recorder->texts(), QStringList{kInvalidType});
        QTRY_VERIFY(!m_dialog);
    }

    // Enter with a confirmation that does not match keeps the dialog open.
    void enterWithWrongConfirmation() {
        typeAndTab(password(), "Secret42");
        QTest::keyClicks(confirm(), "Secret43");
        QTest::keyClick(confirm(), Qt::Key_Return);
        QVERIFY(form().state().workingKeys == kBuiltInStartKeys);
        QVERIFY(m_dialog);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(QApplication::focusWidget(), password());
        QVERIFY(m_recorder->texts().isEmpty());
    }

    void okWithMouseAfterConfirmation() {
        typeAndTab(password(), "Zebra7Zebra7");
        QTest::keyClicks(confirm(), "Zebra7Zebra7");
        QTest::mouseClick(button("ButtonOK"), Qt::LeftButton);
        QVERIFY(form().state().workingKeys == keysFor("Zebra7Zebra7"));
        QTRY_VERIFY(!m_dialog);
    }

    // A press on OK that does not end in a click (released beside the
    // button) leaves the field it took the focus from checked as usual.
    void pressOnOkWithoutClick() {
        QSignalSpy clicked(button("ButtonOK"), &QPushButton::clicked);
        QTest::keyClicks(password(), "abcde");
        QTest::mousePress(button("ButtonOK"), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), button("ButtonOK"));
        QTest::mouseRelease(button("ButtonOK"), Qt::LeftButton, {}, QPoint(-10, -10));
        QTRY_COMPARE(m_dialog->status(), kInvalidPassword);
        QCOMPARE(clicked.size(), 0);
        QCOMPARE(QApplication::focusWidget(), password());
        QCOMPARE(password()->text(), QString());
        QVERIFY(form().state().workingKeys == kBuiltInStartKeys);
        QVERIFY(m_dialog->isVisible());
    }

    // After a matching confirmation the password field is entered again,
    // which clears it; OK then closes with the confirmed password in force.
    void okAfterReenteringConfirmedPassword_data() {
        QTest::addColumn<bool>("enterKey");
        QTest::newRow("OK clicked") << false;
        QTest::newRow("Enter") << true;
    }
    void okAfterReenteringConfirmedPassword() {
        QFETCH(bool, enterKey);
        typeAndTab(password(), "Secret42");
        typeAndTab(confirm(), "Secret42");
        QVERIFY(form().state().workingKeys == keysFor("Secret42"));
        QTest::mouseClick(password(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), password());
        QCOMPARE(password()->text(), QString());
        if (enterKey)
            QTest::keyClick(password(), Qt::Key_Return);
        else
            QTest::mouseClick(button("ButtonOK"), Qt::LeftButton);
        QCOMPARE(m_dialog ? m_dialog->status() : QString(), QString());
        QVERIFY(form().state().workingKeys == keysFor("Secret42"));
        QCOMPARE(m_recorder->texts(), QStringList{kInvalidType});
        QTRY_VERIFY(!m_dialog);
    }

    void okWithBothFieldsEmptyKeepsKeys() {
        QTest::mouseClick(button("ButtonOK"), Qt::LeftButton);
        QVERIFY(form().state().workingKeys == kBuiltInStartKeys);
        QCOMPARE(m_recorder->texts(), QStringList{kInvalidType});
        QTRY_VERIFY(!m_dialog);
    }

    // OK never closes over typed text that did not become the password: it
    // says what is wrong and the dialog stays, the keys untouched. Each row
    // types the password, then (after Tab) the confirmation, then OK.
    void okRefusesTextThatIsNoPassword_data() {
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<QString>("typedConfirmation");
        QTest::addColumn<bool>("enterKey");
        QTest::addColumn<QString>("status");
        QTest::newRow("password alone, Enter") << "Secret42"
                                               << "" << true << kPasswordsDiffer;
        QTest::newRow("password alone, OK") << "Secret42"
                                            << "" << false << kPasswordsDiffer;
        QTest::newRow("confirmation alone, Enter") << ""
                                                   << "Secret42" << true << kPasswordsDiffer;
        QTest::newRow("rejected, then typed again, Enter") << "My#Pass2024"
                                                           << "" << true << kInvalidPassword;
        QTest::newRow("rejected, then typed again, OK") << "My#Pass2024"
                                                        << "" << false << kInvalidPassword;
    }
    void okRefusesTextThatIsNoPassword() {
        QFETCH(QString, typedPassword);
        QFETCH(QString, typedConfirmation);
        QFETCH(bool, enterKey);
        QFETCH(QString, status);
        if (!typedPassword.isEmpty()) {
            typeAndTab(password(), typedPassword);
            // A rejected password: the focus came back; the user types the
            // same text again, believing it is the confirmation.
            if (QApplication::focusWidget() == password())
                QTest::keyClicks(password(), typedPassword);
        } else {
            QTest::keyClick(password(), Qt::Key_Tab);
        }
        if (!typedConfirmation.isEmpty())
            QTest::keyClicks(confirm(), typedConfirmation);
        if (enterKey)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            QTest::mouseClick(button("ButtonOK"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_dialog);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_dialog->status(), status);
        QCOMPARE(QApplication::focusWidget(), password());
        QVERIFY(form().state().workingKeys == kBuiltInStartKeys);
        QVERIFY(m_recorder->texts().isEmpty()); // the command-line files wait
    }

    // Keys come only from a password that keeps the rule, also when both
    // fields were filled without leaving the password field by Tab.
    void enterNeverTakesABrokenPassword_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("too short") << "abc";
        QTest::newRow("blank and hyphen") << "a b-c";
    }
    void enterNeverTakesABrokenPassword() {
        QFETCH(QString, typed);
        QTest::keyClick(password(), Qt::Key_Tab); // leaves the empty field
        QTest::keyClicks(confirm(), typed);
        QTest::keyClick(confirm(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), password());
        QTest::keyClicks(password(), typed);
        QTest::keyClick(password(), Qt::Key_Return);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form().state().workingKeys == kBuiltInStartKeys);
        QCOMPARE(hidden("EditCrypt1"), QString());
        QVERIFY(m_dialog && m_dialog->isVisible());
        QCOMPARE(m_dialog->status(), kInvalidPassword);
    }

    // Enter presses the focused button: Cancel when Cancel has the focus.
    void enterOnFocusedCancel() {
        QSignalSpy ok(button("ButtonOK"), &QPushButton::clicked);
        QSignalSpy cancel(button("ButtonCancel"), &QPushButton::clicked);
        button("ButtonCancel")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button("ButtonCancel"), Qt::Key_Return);
        QCOMPARE(cancel.size(), 1);
        QCOMPARE(ok.size(), 0);
        QTRY_VERIFY(!m_dialog);
    }

    void escapePressesCancel() {
        QTest::keyClick(password(), Qt::Key_Escape);
        QCOMPARE(m_recorder->texts(), QStringList{kInvalidType});
        QTRY_VERIFY(!m_dialog);
    }

    // Closing by the frame only hides the dialog.
    void frameCloseOnlyHides() {
        QVERIFY(m_dialog->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_dialog);
        QVERIFY(!m_dialog->isVisible());
        QVERIFY(m_recorder->texts().isEmpty());
    }

    // Each run of the command opens a new dialog; the newest is the current one.
    void commandOpensNewDialog() {
        form().action("ActionOptionsPassword")->trigger();
        PasswordDialog* second = form().currentPasswordDialog();
        QVERIFY(second);
        QVERIFY(second != m_dialog);
        QVERIFY(m_dialog->isVisible());
        QVERIFY(second->isVisible());
    }

    void activeDialogNameFollowsActivation() {
        QCOMPARE(form().state().activeDialogName, QString("FormPassword"));
        QVERIFY(MainWindowFixture::activate(&form()));
        QCOMPARE(form().state().activeDialogName, QString("Form1"));
        QVERIFY(MainWindowFixture::activate(m_dialog));
        QCOMPARE(form().state().activeDialogName, QString("FormPassword"));
    }

    // Enter reaches the dialog's own buttons while it is active, and F1
    // chooses the dialog's topic by its focused control.
    void keysInTheDialog() {
        QSignalSpy help(&form(), &MainWindow::fieldHelpRequested);
        QTest::keyClick(password(), Qt::Key_F1);
        QTest::keyClick(password(), Qt::Key_Tab);
        QTest::keyClick(confirm(), Qt::Key_F1);
        QTest::keyClick(confirm(), Qt::Key_Tab);
        QTest::keyClick(button("ButtonOK"), Qt::Key_F1);
        QCOMPARE(help.size(), 3);
        QCOMPARE(help.at(0).at(0).toString(), QString("#FormPasswordPassword"));
        QCOMPARE(help.at(1).at(0).toString(), QString("#FormPasswordPasswordConfirm"));
        QCOMPARE(help.at(2).at(0).toString(), QString());
        // The addresses: the contents page with the anchor, then without.
        QCOMPARE(m_fx->openedUrls().size(), 3);
        QVERIFY(m_fx->openedUrls().at(0).toString().endsWith(
            "/help/contents.html#FormPasswordPassword"));
        QVERIFY(m_fx->openedUrls().at(2).toString().endsWith("/help/contents.html"));
        QTest::keyClick(button("ButtonOK"), Qt::Key_Return);
        QTRY_VERIFY(!m_dialog);
    }
};

QTEST_MAIN(TestPasswordDialog)
#include "test_passworddialog.moc"
