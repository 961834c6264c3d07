/*
 * Tests three rules: which command-line arguments get shown, which file commands are enabled for
 * the shown list, and which help anchor a focused control maps to in each window. Each rule is
 * checked by a data-driven pair of a *_data slot and a test slot.
 */
#include "desktop/fieldhelp.h"
#include "files/listrules.h"

#include <QTest>

// Registering the types lets them be stored in QTest columns and fetched with QFETCH.
Q_DECLARE_METATYPE(ListKind)
Q_DECLARE_METATYPE(FileCommandStates)

class TestListRules : public QObject {
    Q_OBJECT
private slots:
    // Per these rows, an argument is shown when it ends in jpg, jpeg or xxx in any letter case. No
    // dot is needed, so "notes.txtxxx" counts. A trailing blank or "jpe" fails, so nothing is
    // trimmed and the match is on the very end.
    void commandLineFileTypes_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("shown");
        QTest::newRow("jpg") << "/p/a.jpg" << true;
        QTest::newRow("JPG upper") << "/p/A.JPG" << true;
        QTest::newRow("jpeg") << "/p/a.jpeg" << true;
        QTest::newRow("Jpeg mixed") << "/p/a.JpEg" << true;
        QTest::newRow("xxx") << "/p/a.xxx" << true;
        QTest::newRow("no dot needed") << "/p/photojpg" << true;
        QTest::newRow("txtxxx") << "/p/notes.txtxxx" << true;
        QTest::newRow("png") << "/p/a.png" << false;
        QTest::newRow("jpe") << "/p/a.jpe" << false;
        QTest::newRow("trailing blank") << "/p/a.jpg " << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("short") << "xx" << false;
    }
    void commandLineFileTypes() {
        QFETCH(QString, argument);
        QFETCH(bool, shown);
        QCOMPARE(isShowableArgument(argument), shown);
    }

    // With a selection, a jpg list enables encrypt and encryptAll but not the decrypt pair, and an
    // xxx list the reverse. With no selection, only that kind's "all" command stays on. With a
    // count of 0, the default-constructed states, all off, are expected.
    void enableRule_data() {
        QTest::addColumn<ListKind>("shown");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("count");
        QTest::addColumn<FileCommandStates>("expected");
        // remove, encrypt, decrypt, encryptAll, decryptAll, viewImage, properties, print, saveAs
        QTest::newRow("jpg selected")
            << ListKind::Jpg << true << 3
            << FileCommandStates{true, true, false, true, false, true, true, true, true};
        QTest::newRow("jpg none selected")
            << ListKind::Jpg << false << 3
            << FileCommandStates{false, false, false, true, false, false, false, false, false};
        QTest::newRow("jpg empty") << ListKind::Jpg << false << 0 << FileCommandStates{};
        QTest::newRow("xxx selected")
            << ListKind::Xxx << true << 1
            << FileCommandStates{true, false, true, false, true, true, true, true, true};
        QTest::newRow("xxx none selected")
            << ListKind::Xxx << false << 2
            << FileCommandStates{false, false, false, false, true, false, false, false, false};
        QTest::newRow("xxx empty") << ListKind::Xxx << false << 0 << FileCommandStates{};
    }
    void enableRule() {
        QFETCH(ListKind, shown);
        QFETCH(bool, selected);
        QFETCH(int, count);
        QFETCH(FileCommandStates, expected);
        QCOMPARE(fileCommandStates(shown, selected, count), expected);
    }

    // The chain lists the focused control first, then the controls around it. The anchor is "#"
    // plus the window name plus a part for the control, and an empty anchor means the contents
    // page.
    void fieldHelp_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QString>("anchor"); // empty: contents page
        QTest::newRow("image panel") << "Form1" << QStringList{"PanelImage"} << "#Form1Image";
        // A picture inside the image panel gets the panel's anchor.
        QTest::newRow("picture in panel")
            << "Form1" << QStringList{"Image1", "PanelImage"} << "#Form1Image";
        QTest::newRow("jpg list") << "Form1" << QStringList{"ListBoxJPG", "Panel1"}
                                  << "#Form1ListBoxJPG";
        QTest::newRow("xxx list") << "Form1" << QStringList{"ListBoxXXX", "Panel1"}
                                  << "#Form1ListBoxXXX";
        QTest::newRow("search button")
            << "Form1" << QStringList{"ButtonScanThread", "Panel2", "Panel1"}
            << "#Form1ButtonScanThread";
        QTest::newRow("clear button")
            << "Form1" << QStringList{"ButtonClear"} << "#Form1ButtonClear";
        QTest::newRow("remove button")
            << "Form1" << QStringList{"ButtonRemove"} << "#Form1ButtonRemove";
        // The close button and the case with no focus both get the window's own anchor.
        QTest::newRow("close button")
            << "Form1" << QStringList{"ButtonClose", "Panel2", "Panel1"} << "#Form1";
        QTest::newRow("main, no focus") << "Form1" << QStringList() << "#Form1";
        // The anchor part need not be the control name: EditPassword gives "Password", and on the
        // property window EditImageFileName gives "FileName".
        QTest::newRow("password field")
            << "FormPassword" << QStringList{"EditPassword"} << "#FormPasswordPassword";
        QTest::newRow("confirmation field") << "FormPassword" << QStringList{"EditPasswordConfirm"}
                                            << "#FormPasswordPasswordConfirm";
        // The OK button of the password window has no anchor and leads to the contents page, while
        // OK on the property window has its own.
        QTest::newRow("password OK button") << "FormPassword" << QStringList{"ButtonOK"} << "";
        QTest::newRow("options scale")
            << "FormFileOptions" << QStringList{"Scale"} << "#FormFileOptionsScale";
        QTest::newRow("options colour space")
            << "FormFileOptions" << QStringList{"ColorSpace"} << "#FormFileOptionsColorSpace";
        QTest::newRow("options stretch") << "FormFileOptions" << QStringList{"cbStretchToFit"}
                                         << "#FormFileOptionscbStretchToFit";
        QTest::newRow("options cancel")
            << "FormFileOptions" << QStringList{"ButtonCancel"} << "#FormFileOptionsButtonCancel";
        // An unlisted control on the options window falls back to the window anchor. On the scan
        // window an unlisted control gets no anchor at all.
        QTest::newRow("options other")
            << "FormFileOptions" << QStringList{"GroupBox1"} << "#FormFileOptions";
        QTest::newRow("property file name")
            << "FormFileProperty" << QStringList{"EditImageFileName"}
            << "#FormFilePropertyFileName";
        QTest::newRow("property size")
            << "FormFileProperty" << QStringList{"EditImageSize"} << "#FormFilePropertySize";
        QTest::newRow("property OK")
            << "FormFileProperty" << QStringList{"ButtonOK"} << "#FormFilePropertyButtonOK";
        QTest::newRow("property other")
            << "FormFileProperty" << QStringList{"Label1"} << "#FormFileProperty";
        QTest::newRow("scan drive")
            << "FileScanForm" << QStringList{"DriveComboBox"} << "#FileScanFormDriveComboBox";
        QTest::newRow("scan tree")
            << "FileScanForm" << QStringList{"DirectoryListBox"} << "#FileScanFormDirectoryListBox";
        QTest::newRow("scan subfolders")
            << "FileScanForm" << QStringList{"CheckBoxIncludeSubdirectory"}
            << "#FileScanFormCheckBoxIncludeSubdirectory";
        QTest::newRow("scan memo") << "FileScanForm" << QStringList{"Memo"} << "#FileScanFormMemo";
        // A control with an empty name inside the radio group takes the group's anchor.
        QTest::newRow("scan radio inside group")
            << "FileScanForm" << QStringList{"", "RadioGroupFileExt"}
            << "#FileScanFormRadioGroupFileExt";
        QTest::newRow("scan close")
            << "FileScanForm" << QStringList{"ButtonClose"} << "#FileScanFormButtonClose";
        QTest::newRow("scan other") << "FileScanForm" << QStringList{"ButtonStart"} << "";
        // A control's name means something only in its own window.
        QTest::newRow("main name in scan window")
            << "FileScanForm" << QStringList{"ListBoxJPG"} << "";
        // A window with no rules gives no anchor even for a name known elsewhere.
        QTest::newRow("unknown window") << "FormQuickStart" << QStringList{"ButtonClose"} << "";
    }
    void fieldHelp() {
        QFETCH(QString, dialog);
        QFETCH(QStringList, chain);
        QFETCH(QString, anchor);
        const FieldHelp help = fieldHelpFor(dialog, chain);
        QCOMPARE(help.anchor, anchor);
        // contentsPage() must be true exactly when the anchor is empty.
        QCOMPARE(help.contentsPage(), anchor.isEmpty());
    }
};

// Runs without a GUI application, so these tests do not need a display.
QTEST_GUILESS_MAIN(TestListRules)
#include "test_listrules.moc"
