// The password leaves no readable copy behind: the password dialog overwrites
// the typed text before it lets it go, and the process keeps itself out of
// core dumps.

#include "crypto/processhardening.h"
#include "dialogs/passworddialog.h"
#include "mainwindow/mainwindow.h"
#include "messagerecorder.h"
#include "settings/mainstate.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>
#include <sys/resource.h>

class TestSecrets : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase() {
        // The window under test writes settings and files. Pointing XDG_CONFIG_HOME and the
        // working folder into m_home keeps them out of the real home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        QDir::setCurrent(m_home.path());
    }

    void sharedTextIsOverwrittenWhereItLives() {
        QString owner = QStringLiteral("Typed");
        owner.append(QStringLiteral("Secret9")); // heap text, as typed text is
        // copy shares owner's characters, so the wipe must overwrite the shared buffer itself.
        // owner then reads as 12 NULs, 5 for "Typed" and 7 for "Secret9", while copy is left
        // empty.
        QString copy = owner;
        wipeSharedText(copy);
        QVERIFY(copy.isEmpty());
        QCOMPARE(owner, QString(12, QChar(0)));
    }

    void literalTextIsLeftAlone() {
        // A literal's characters are not heap text. Here the wipe only empties the handle, and
        // other still reads the literal.
        QString text = QStringLiteral("not a secret");
        const QString other = text;
        wipeSharedText(text);
        QVERIFY(text.isEmpty());
        QCOMPARE(other, QStringLiteral("not a secret"));
    }

    void passwordDialogOverwritesTypedPassword_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void passwordDialogOverwritesTypedPassword() {
        QFETCH(bool, ok);
        MessageRecorder recorder;
        MainWindow form;
        // A new MainWindow already has its password dialog open, and the QPointer turns null if
        // that dialog is deleted.
        QPointer<PasswordDialog> dialog = form.currentPasswordDialog();
        QVERIFY(dialog);
        auto* password = dialog->findChild<QLineEdit*>("EditPassword");
        auto* confirm = dialog->findChild<QLineEdit*>("EditPasswordConfirm");
        QVERIFY(password && confirm);
        password->setFocus();
        QTest::keyClicks(password, "Tessa7ryn42");
        QTest::keyClicks(confirm, "Tessa7ryn42");
        // Copies that share the fields' characters see what happens to them.
        const QString typed = password->text();
        const QString typedAgain = confirm->text();
        QCOMPARE(typed, QStringLiteral("Tessa7ryn42"));
        // Kept so the Cancel row can check that the working keys stay as they were.
        const CipherKeys before = form.state().workingKeys;
        dialog->findChild<QPushButton*>(ok ? "ButtonOK" : "ButtonCancel")->click();
        // In both rows, the 11 typed characters must be zeroed, whether OK or Cancel closed the
        // dialog.
        QCOMPARE(typed, QString(11, QChar(0)));
        QCOMPARE(typedAgain, QString(11, QChar(0)));
        // Byte sums of "Tes", "sa7" and "ryn42".
        const CipherKeys expected = ok ? CipherKeys{300, 267, 447} : before;
        QCOMPARE(form.state().workingKeys, expected);
    }

    void coreDumpsAreOff() {
        QVERIFY(disableCoreDumps());
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &limit), 0);
        QCOMPARE(limit.rlim_cur, rlim_t(0));
        QCOMPARE(limit.rlim_max, rlim_t(0));
    }
};

QTEST_MAIN(TestSecrets)
#include "test_secrets.moc"
