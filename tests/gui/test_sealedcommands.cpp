// "Sealed Encryption" in the main window: the menu item and its setting, the
// password asked for before anything is sealed, Encrypt, Decrypt All and the
// viewer over sealed files.
#include "crypto/cipher.h"
#include "crypto/sealedformat.h"
#include "dialogs/passworddialog.h"
#include "filefixtures.h"
#include "jpegfixtures.h"
#include "mainwindow/mainwindow.h"
#include "messagerecorder.h"
#include "pictures/pictureloader.h"
#include "settings/settingshive.h"
#include "widgets/filelistbox.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

const CipherKeys kKeys{301, 412, 523};
const QString kCipherKey =
    QStringLiteral("Software\\Brindlecove Software\\Tessaryn\\Options\\Cipher");

} // namespace

class TestSealedCommands : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_pics;
    std::unique_ptr<MessageRecorder> m_recorder;
    std::unique_ptr<MainWindow> m_form;

    QString pic(const QString& name) const { return m_pics->filePath(name); }
    QAction* sealed() const { return m_form->action("ActionOptionsSealed"); }

    void newWindow() {
        m_form.reset();
        m_form = std::make_unique<MainWindow>();
        m_form->setStartAnimationStepDelay(0);
        m_form->state().workingKeys = kKeys;
        m_recorder->clear();
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        QDir::setCurrent(m_home.path());
        SealTestSeam seam;
        seam.parameters = SealParameters{1, 8, 1024};
        setSealTestSeam(seam);
    }
    void cleanupTestCase() { setSealTestSeam({}); }

    void init() {
        SettingsHive().writeBoolean(kCipherKey, "Sealed Encryption", false);
        sealKeyring().setPassword("Secret123");
        m_pics = std::make_unique<QTemporaryDir>();
        m_recorder = std::make_unique<MessageRecorder>();
        newWindow();
    }
    void cleanup() {
        m_form.reset();
        m_recorder.reset();
        m_pics.reset();
    }

    // A checkable item of the Options menu, off by default, stored under
    // Options\Cipher when changed and read back by the next window.
    void menuItemAndSetting() {
        QVERIFY(sealed());
        QVERIFY(sealed()->isCheckable());
        QVERIFY(!sealed()->isChecked());
        QCOMPARE(sealed()->text(), QString("Sea&led Encryption"));
        const QMenu* options = m_form->menuBar()->findChild<QMenu*>("Options1");
        QVERIFY(options && options->actions().contains(sealed()));

        sealed()->trigger();
        QVERIFY(m_form->state().sealNewFiles);
        QVERIFY(SettingsHive().readBoolean(kCipherKey, "Sealed Encryption", false));
        newWindow();
        QVERIFY(sealed()->isChecked());
        sealed()->trigger();
        QVERIFY(!SettingsHive().readBoolean(kCipherKey, "Sealed Encryption", true));
    }

    // With no password given yet, sealing asks for it and encrypts nothing
    // with the built-in start keys.
    void sealingAsksForThePasswordFirst() {
        sealKeyring().clear();
        sealed()->trigger();
        QVERIFY(m_form->currentPasswordDialog());
        QVERIFY(m_form->currentPasswordDialog()->isVisible());
        m_form->currentPasswordDialog()->close();
        QVERIFY(!m_form->currentPasswordDialog() || !m_form->currentPasswordDialog()->isVisible());

        const QByteArray data = makeJpeg(40, 30);
        putFile(pic("a.jpg"), data);
        m_form->jpegList()->setEntries({pic("a.jpg")});
        m_form->showJpegList();
        m_form->jpegList()->setSelectedIndex(0);
        m_form->jpegListClicked();
        m_form->encryptSelected();
        QCOMPARE(folderEntries(m_pics->path()), QStringList{"a.jpg"});
        QCOMPARE(fileBytes(pic("a.jpg")), data);
        QVERIFY(m_form->currentPasswordDialog() && m_form->currentPasswordDialog()->isVisible());
        QVERIFY(m_recorder->texts().isEmpty()); // asked, not failed
    }

    // Encrypt writes the chosen format; one Decrypt All reads both.
    void bothFormatsThroughTheWindow() {
        const QByteArray first = makeJpeg(40, 30), second = makeJpeg(48, 36);
        putFile(pic("a.jpg"), first);
        putFile(pic("b.jpg"), second);
        m_form->jpegList()->setEntries({pic("a.jpg"), pic("b.jpg")});
        m_form->showJpegList();

        sealed()->trigger(); // on
        m_form->jpegList()->setSelectedIndex(0);
        m_form->jpegListClicked();
        m_form->encryptSelected();
        QVERIFY(hasSealedMagic(fileBytes(pic("a.xxx"))));

        sealed()->trigger(); // off: the classic bytes, exactly
        m_form->jpegList()->setSelectedIndex(0);
        m_form->jpegListClicked();
        m_form->encryptSelected();
        QCOMPARE(fileBytes(pic("b.xxx")), cipherBuffer(second, kKeys, true));
        QVERIFY(m_recorder->texts().isEmpty());

        // The viewer shows the sealed one from memory.
        m_form->showPicture(pic("a.xxx"));
        QCOMPARE(m_form->state().shownFile, pic("a.xxx"));
        QCOMPARE(folderEntries(m_pics->path()), (QStringList{"a.xxx", "b.xxx"}));

        m_recorder->answerNext(true);
        m_form->decryptAll();
        // Decrypt All runs on a thread of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->fileBatchRunning(), 60000);
        QCOMPARE(m_recorder->texts(), QStringList{"Do you wish to decrypt all of these files?"});
        QCOMPARE(fileBytes(pic("a.jpg")), first);
        QCOMPARE(fileBytes(pic("b.jpg")), second);
        QCOMPARE(folderEntries(m_pics->path()), (QStringList{"a.jpg", "b.jpg"}));
    }

    // A sealed file opened with another password, or with a changed byte, is
    // refused by the viewer and by Decrypt, stays, and both say which.
    void refusedSealedFileSaysWhy_data() {
        QTest::addColumn<bool>("otherPassword");
        QTest::addColumn<QString>("reason");
        QTest::newRow("other password")
            << true << "it was sealed with another password (or its header was changed)";
        QTest::newRow("changed byte")
            << false << "the sealed file is damaged: a part of it failed authentication";
    }

    void refusedSealedFileSaysWhy() {
        QFETCH(bool, otherPassword);
        QFETCH(QString, reason);
        QByteArray sealedBytes = sealBuffer(makeJpeg(40, 30), sealKeyring());
        if (otherPassword)
            sealKeyring().setPassword("Other4567");
        else
            sealedBytes[sealedBytes.size() - 20] = char(sealedBytes[sealedBytes.size() - 20] ^ 1);
        putFile(pic("a.xxx"), sealedBytes);
        m_form->showPicture(pic("a.xxx"));
        QVERIFY(m_form->state().shownFile.isEmpty());
        QCOMPARE(m_recorder->texts(), QStringList{QString::fromLatin1(kInvalidPictureMessage) +
                                                  "\nReason: " + reason + "."});
        m_form->xxxList()->setEntries({pic("a.xxx")});
        m_form->showXxxList();
        m_form->xxxList()->setSelectedIndex(0);
        m_form->xxxListClicked(); // shows the selected file: refused again
        m_recorder->clear();
        m_form->decryptSelected();
        QCOMPARE(fileBytes(pic("a.xxx")), sealedBytes);
        QCOMPARE(folderEntries(m_pics->path()), QStringList{"a.xxx"});
        QCOMPARE(m_recorder->texts(),
                 QStringList{"ERROR: File " + pic("a.xxx") +
                             " not successfully decrypted. Not deleted.\nReason: " + reason + "."});
    }
};

QTEST_MAIN(TestSealedCommands)
#include "test_sealedcommands.moc"
