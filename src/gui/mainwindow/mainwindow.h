#pragma once

#include "files/filecommands.h"
#include "files/listfile.h"
#include "search/searchhost.h"
#include "settings/mainstate.h"
#include "settings/settingshive.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class FileListBox;
class FontPicker;
class ImageControl;
class KeyRouter;
class MailSender;
class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QPrinter;
class QPushButton;
class SkinEngine;
class TFileScanForm;
class TFormFileOptions;
class TFormFileProperty;
class TFormPassword;
class TFormQuickStart;

// The main window: owns the program-wide state, the two file lists, the
// picture control, the menus and every command. Its other windows are
// created when needed and owned by it.
//
// Handlers are named after the command or control they serve. Handlers of
// features that live in their own source files are declared here and
// defined there (tform1_<area>.cpp).
class TForm1 : public QMainWindow, public FileScanHost {
    Q_OBJECT
public:
    // commandLineFiles: the file names given on the command line, shown when
    // the password dialog closes.
    explicit TForm1(const QStringList& commandLineFiles = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- State and parts used by the other windows -------------------------
    MainState& state() { return m_state; }
    const MainState& state() const { return m_state; }
    FileListBox* listBoxJPG() const { return m_listBoxJPG; }
    FileListBox* listBoxXXX() const { return m_listBoxXXX; }
    FileListBox* listBox(ListKind kind) const;
    ImageControl* image1() const { return m_image1; }
    QWidget* panelImage() const { return m_panelImage; }
    QWidget* panel1() const { return m_panel1; }
    QFileDialog* openDialog1() const { return m_openDialog1; }
    QFileDialog* saveDialog1() const { return m_saveDialog1; }
    QMenu* popupMenu1() const { return m_popupMenu1; }
    // A command or menu item by its object name ("ActionViewJPG", "SkinXP").
    QAction* action(const QString& name) const;
    // The settings component of the main window.
    TKvRegistry& kvRegistry1() { return KvRegistry1; }
    // The password dialog created last (null once it is gone).
    TFormPassword* currentPasswordDialog() const;
    const QStringList& commandLineFiles() const { return m_commandLineFiles; }

    // The face of the window: which list box is shown (each tests its own
    // visibility flag), and whether the image panel is shown.
    bool jpgListShown() const;
    bool xxxListShown() const;
    bool listShown(ListKind kind) const;
    bool imagePanelShown() const;
    // The list shown in the list view, or None in the image view.
    ListKind shownList() const;

    // Milliseconds of each step of the start animation (400 by default).
    void setStartAnimationStepDelay(int ms) { m_animationStepDelay = ms; }
    // The cipher run of the encrypt and decrypt commands (the program's
    // own by default); tests put faults in with it.
    void setFileCipher(CipherFileRun run);

    // ---- Start, activation, close -------------------------------------------
    void FormCreate();
    void FormActivate();
    void LoadParameters();
    void EnableOrDisable();
    void RunStartAnimation();
    void Exit1Click();
    void ButtonCloseClick();
    void PopupMenu1Popup();

    // ---- Lists and list files -------------------------------------------------
    void FileLoad();
    // Writes both list files; throws AppError when one cannot be written.
    void FileSave();
    void SetFileFromListBoxJPG();
    void SetFileFromListBoxXXX();
    void ListBoxJPGClick();
    void ListBoxXXXClick();
    void ListBoxJPGDblClick();
    void ListBoxXXXDblClick();
    void ActionOptionRemoveExecute();
    void ButtonClearClick();
    // Remove, Encrypt and Decrypt act on a selected entry: each is switched
    // off once the entry it would act on is gone (Remove: no list shown, or
    // nothing selected in it; Encrypt and Decrypt: nothing selected in the
    // JPEG or XXX list). Nothing is switched on.
    void disableCommandsWithoutEntry();

    // ---- Views and keys ---------------------------------------------------------
    void ActionViewJPGExecute();
    void ActionViewXXXExecute();
    void ActionViewImageExecute();
    void ActionViewListBoxImageExecute();
    void Image1DblClick();
    // Enter and F1 as the main window's shortcut handler sees them, from
    // this window or one of its modeless windows. True when handled here.
    bool FormShortCutEnter();
    void FormShortCutF1();
    // Enter typed to the window itself (no control has the focus).
    void FormKeyPress();
    // Opens help for F1: the contents page with the anchor, or the contents
    // page itself for an empty anchor.
    void ShowFieldHelp(const QString& anchor);
    // Opens the search window as the Search button does.
    void OpenSearchWindow();

    // ---- Password ---------------------------------------------------------------
    void ActionOptionsPasswordExecute();

    // ---- Settings (start-up reads and RegistrySave) -----------------------------
    void RegistrySave();

    // ---- Image viewer, Save As, printing, properties, image options -------------
    // Shows a plain or encrypted file; sets the load failed flag.
    void ShowImageFile(const QString& path);
    // Applies the image options to the picture and the picture control.
    void SetJPEGOptions();
    void ActionFileOpenExecute();
    // The open step: runs the open dialog, then OpenChosenFile.
    void Open1Click();
    // What the open step does with the file chosen in the dialog.
    void OpenChosenFile(const QString& path);
    // Offers every picture kind the loader knows in the open dialog.
    void resetOpenDialogFilters();
    // Save As: prepares the dialog, runs it, saves on acceptance.
    void FileSaveAs1Execute();
    void FileSaveAs1BeforeExecute();
    void FileSaveAs1Accept(const QString& target);
    // Printing: the print dialog, then PrintPicture on the shared printer.
    void Print1Click();
    void PrintPicture(QPrinter& printer);
    QPrinter& printer1();
    void PrinterSetup1Click();
    void ActionFilePropertiesExecute();
    // The width and height of a file's picture as the image options measure
    // it: the shown picture's own for the shown file; 0 x 0 for a file that
    // holds no picture.
    QSize measuredPictureSize(const QString& file) const;
    void ActionOptionsImageExecute();
    // The picture control's progress handler: shows the percentage in the caption.
    void ProgressUpdate(int stage, int percent, bool redraw, const QRect& rows,
                        const QString& message);
    void installProgressHandler();
    // The newest image options and properties dialogs (null once gone).
    TFormFileOptions* currentOptionsDialog() const;
    TFormFileProperty* currentPropertyDialog() const;

    // ---- Encrypt and decrypt, search -------------------------------------------
    void ActionOptionEncryptExecute();
    void ActionOptionDecryptExecute();
    void ActionOptionEncryptAllExecute();
    void ActionOptionDecryptAllExecute();
    void ActionSearchFilesExecute();
    void ButtonScanThreadClick();
    // The search window created last (null once it is gone).
    TFileScanForm* currentSearchWindow() const;
    // Stops every running search and waits for each to end.
    void stopSearches();
    // Puts what the searches have found so far into the lists at once; the
    // searches go on.
    void handOverSearchFinds();

    // FileScanHost: what the search windows change.
    MainState& fileScanState() override;
    void appendToJpgList(const QStringList& paths) override;
    void appendToXxxList(const QStringList& paths) override;

    // ---- Help, web, mail, skins, font, quick start, About ------------------------
    void HelpTopicSearch1Execute();
    void HelpContents1Execute();
    void HelpOnHelp1Execute();
    void ActionHelpOnWebExecute();
    void ActionSendMailExecute();
    void HelpAboutExecute();
    void BrowseURL1Execute();
    void SendMail2Execute();
    void HelpOnField(const QString& anchor);
    void ActionOptionFontExecute();
    void SkinClick(int tag);
    void SkinNoneClick();
    void SkinLoadClick();
    void RestoreSkin();
    void SkinMenuCheck();
    void SkinData1SkinChanged();
    void FontDialog1Apply(const QFont& font);
    void ActionViewQuickStartExecute();
    // Opens a new quick start window and gives it the focus.
    TFormQuickStart* openQuickStart();
    // The skin engine (SkinData1) and the font dialog (FontDialog1).
    SkinEngine* skinData1();
    FontPicker* fontDialog1();

signals:
    // F1 chose a help topic (empty: the contents page).
    void fieldHelpRequested(const QString& anchor);
    // The search window is to be opened (Search button, Enter or a double
    // click on an empty list).
    void searchWindowRequested();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void createActions();
    void createMenus();
    QAction* addAction(const QString& name, const QString& caption, void (TForm1::*handler)(),
                       const QKeySequence& shortcut = {}, const QString& hint = {});
    void showList(ListKind kind);
    // Whether the list's selected entry is this path.
    bool isSelectedEntry(ListKind kind, const QString& path) const;
    void setFileFromListBox(ListKind kind);
    // Loads the list's selected entry and shows it when it loaded.
    void viewFromList(ListKind kind);
    void listDoubleClicked(ListKind kind);
    bool enterOnShownList();
    void returnToLastList();
    void applyWindowFont();
    // Start-up steps that read the settings.
    void setBuiltInValues();
    void readImageOptions();
    void checkVersion();
    void readFolders();
    void readWindowPlacement();
    void readWindowFont();
    // Encrypt and decrypt (tform1_commands.cpp).
    FileCommandResult runFileCommand(const QString& source, bool encrypt);
    void encryptOrDecryptSelected(bool encrypt);
    void encryptOrDecryptAll(bool encrypt);

    MainState m_state;
    TKvRegistry KvRegistry1;
    QStringList m_commandLineFiles;
    // The two list files; what the start found in each decides how it is
    // written at close.
    ListFileKeeper m_jpgListFile;
    ListFileKeeper m_xxxListFile;
    int m_animationStepDelay = 400;
    CipherFileRun m_fileCipher = runFileCipher;
    // Centre the window on the desktop when it is first shown (its frame is
    // known only then).
    bool m_centreOnShow = false;

    QHash<QString, QAction*> m_actions;
    QWidget* m_panel1 = nullptr;
    QLabel* m_panelTitle = nullptr;
    FileListBox* m_listBoxJPG = nullptr;
    FileListBox* m_listBoxXXX = nullptr;
    QWidget* m_panel2 = nullptr;
    QPushButton* m_buttonScanThread = nullptr;
    QPushButton* m_buttonRemove = nullptr;
    QPushButton* m_buttonClear = nullptr;
    QPushButton* m_buttonClose = nullptr;
    QWidget* m_panelImage = nullptr;
    ImageControl* m_image1 = nullptr;
    QMenu* m_popupMenu1 = nullptr;
    QFileDialog* m_openDialog1 = nullptr;
    QFileDialog* m_saveDialog1 = nullptr;
    QPointer<TFormPassword> m_currentPasswordDialog;
    QPointer<TFileScanForm> m_currentSearchWindow;
    QPointer<TFormFileOptions> m_currentOptionsDialog;
    QPointer<TFormFileProperty> m_currentPropertyDialog;
    std::shared_ptr<QPrinter> m_printer;
    KeyRouter* m_keyRouter = nullptr;
    SkinEngine* m_skinData1 = nullptr;
    FontPicker* m_fontDialog1 = nullptr;
    MailSender* m_mailSender = nullptr;
};
