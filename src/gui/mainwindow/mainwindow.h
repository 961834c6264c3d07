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

class BackgroundFileBatch;
class BatchProgressDialog;
class FileListBox;
class FontPicker;
class ImageControl;
class KeyRouter;
class MailSender;
class QAction;
class QActionGroup;
class QFileDialog;
class QLabel;
class QMenu;
class QPrinter;
class QPushButton;
class SkinEngine;
class ThumbnailLoader;
class SearchWindow;
class ImageOptionsDialog;
class ImagePropertiesDialog;
class PasswordDialog;
class QuickStartWindow;

// The main window: owns the program-wide state, the two file lists, the
// picture control, the menus and every command. Its other windows are
// created when needed and owned by it.
//
// Handlers are named after the command or control they serve. Handlers of
// features that live in their own source files are declared here and
// defined there (mainwindow_<area>.cpp).
class MainWindow : public QMainWindow, public SearchHost {
    Q_OBJECT
public:
    // commandLineFiles: the file names given on the command line, shown when
    // the password dialog closes.
    explicit MainWindow(const QStringList& commandLineFiles = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- State and parts used by the other windows -------------------------
    MainState& state() { return m_state; }
    const MainState& state() const { return m_state; }
    FileListBox* jpegList() const { return m_jpegList; }
    FileListBox* xxxList() const { return m_xxxList; }
    FileListBox* fileList(ListKind kind) const;
    ImageControl* pictureControl() const { return m_pictureControl; }
    QWidget* imagePanel() const { return m_imagePanel; }
    QWidget* listPanel() const { return m_listPanel; }
    // The Open and Save As dialogs, made on first use.
    QFileDialog* openDialog();
    QFileDialog* saveDialog();
    QMenu* contextMenu() const { return m_contextMenu; }
    // A command or menu item by its object name ("ActionViewJPG", "SkinXP").
    QAction* action(const QString& name) const;
    // The settings component of the main window.
    SettingsHive& settingsHive() { return m_settingsHive; }
    // The password dialog created last (null once it is gone).
    PasswordDialog* currentPasswordDialog() const;
    // What makes and keeps the thumbnails both lists show in thumbnail mode.
    ThumbnailLoader* thumbnailLoader() const { return m_thumbnails; }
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
    void initialise();
    void handleActivation();
    void showCommandLineFiles();
    void updateFileCommands();
    void runStartAnimation();
    void exitProgram();
    void closeClicked();
    void prepareContextMenu();

    // ---- Lists and list files -------------------------------------------------
    void loadLists();
    // Writes both list files; throws AppError when one cannot be written.
    void saveLists();
    void loadSelectedJpeg();
    void loadSelectedXxx();
    void jpegListClicked();
    void xxxListClicked();
    void jpegListDoubleClicked();
    void xxxListDoubleClicked();
    void removeSelected();
    void clearShownList();
    // Remove, Encrypt and Decrypt act on a selected entry: each is switched
    // off once the entry it would act on is gone (Remove: no list shown, or
    // nothing selected in it; Encrypt and Decrypt: nothing selected in the
    // JPEG or XXX list). Nothing is switched on.
    void disableCommandsWithoutEntry();

    // ---- Views and keys ---------------------------------------------------------
    void showJpegList();
    void showXxxList();
    void showImageView();
    void viewSelectedPicture();
    // "Thumbnails": both lists show thumbnails or paths as the item's check
    // mark says; stored at once.
    void toggleThumbnails();
    void pictureDoubleClicked();
    // Enter and F1 as the main window's shortcut handler sees them, from
    // this window or one of its modeless windows. True when handled here.
    bool handleEnterShortcut();
    void showHelpForFocus();
    // Enter typed to the window itself (no control has the focus).
    void enterOnWindow();
    // Opens help for F1: the contents page with the anchor, or the contents
    // page itself for an empty anchor.
    void showFieldHelp(const QString& anchor);
    // Opens the search window as the Search button does.
    void openSearchWindow();

    // ---- Password ---------------------------------------------------------------
    void askForPassword();
    // "Sealed Encryption": the format of new ".xxx" files, stored at once.
    void toggleSealedEncryption();
    // The password dialog changed the working keys or the sealed keyring:
    // the thumbnails made with the old ones are dropped and made again.
    void keysChanged();

    // ---- Settings (start-up reads and saveSettings) -----------------------------
    void saveSettings();

    // ---- Image viewer, Save As, printing, properties, image options -------------
    // Shows a plain or encrypted file; sets the load failed flag.
    void showPicture(const QString& path);
    // Applies the image options to the picture and the picture control.
    void applyImageOptions();
    void openFile();
    // The open step: runs the open dialog, then openChosenFile.
    void runOpenDialog();
    // What the open step does with the file chosen in the dialog.
    void openChosenFile(const QString& path);
    // Offers every picture kind the loader knows in the open dialog.
    void resetOpenDialogFilters();
    // Save As: prepares the dialog, runs it, saves on acceptance.
    void saveAs();
    void prepareSaveAsDialog();
    void saveAsTo(const QString& target);
    // Printing: the print dialog, then printPicture on the shared printer.
    void print();
    void printPicture(QPrinter& printer);
    QPrinter& printer();
    void setUpPrinter();
    void showProperties();
    // The width and height of a file's picture as the image options measure
    // it: the shown picture's own for the shown file; 0 x 0 for a file that
    // holds no picture.
    QSize measuredPictureSize(const QString& file) const;
    void showImageOptions();
    // The picture control's progress handler: shows the percentage in the caption.
    void showDecodeProgress(int stage, int percent, bool redraw, const QRect& rows,
                            const QString& message);
    void installProgressHandler();
    // The newest image options and properties dialogs (null once gone).
    ImageOptionsDialog* currentOptionsDialog() const;
    ImagePropertiesDialog* currentPropertyDialog() const;

    // ---- Encrypt and decrypt, search -------------------------------------------
    void encryptSelected();
    void decryptSelected();
    // Encrypt All and Decrypt All ask, then run on a thread of their own
    // with a progress window and return; the lists change as files move.
    void encryptAll();
    void decryptAll();
    // Whether Encrypt All or Decrypt All is running (until its end has been
    // handled: lists updated, commands back, summary said).
    bool fileBatchRunning() const;
    // The progress window of the running Encrypt All or Decrypt All.
    BatchProgressDialog* batchProgressDialog() const;
    // Cancels a running Encrypt All or Decrypt All and runs the event loop
    // until its end has been handled.
    void finishFileBatch();
    void findFiles();
    void showNewSearchWindow();
    // The search window created last (null once it is gone).
    SearchWindow* currentSearchWindow() const;
    // Stops every running search and waits for each to end.
    void stopSearches();
    // Puts what the searches have found so far into the lists at once; the
    // searches go on.
    void handOverSearchFinds();

    // SearchHost: what the search windows change.
    MainState& searchState() override;
    void appendToJpgList(const QStringList& paths) override;
    void appendToXxxList(const QStringList& paths) override;

    // ---- Help, web, mail, skins, font, quick start, About ------------------------
    void showHelpIndex();
    void showHelpContents();
    void showHelpOnHelp();
    void openHelpOnWeb();
    void mailForHelp();
    void showAbout();
    void browseDefaultAddress();
    void composeMail();
    void showHelpOnField(const QString& anchor);
    void chooseFont();
    void chooseSkin(int tag);
    void removeSkin();
    void loadSkin();
    void restoreSkin();
    void checkSkinMenu();
    void skinChanged();
    void applyFont(const QFont& font);
    void showQuickStart();
    // Opens a new quick start window and gives it the focus.
    QuickStartWindow* openQuickStart();
    // The skin engine (SkinData1) and the font dialog (FontDialog1).
    SkinEngine* skinEngine();
    FontPicker* fontPicker();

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
    QAction* addAction(const QString& name, const QString& caption, void (MainWindow::*handler)(),
                       const QKeySequence& shortcut = {}, const QString& hint = {});
    void showList(ListKind kind);
    // Whether the list's selected entry is this path.
    bool isSelectedEntry(ListKind kind, const QString& path) const;
    void loadSelectedEntry(ListKind kind);
    // Loads the list's selected entry and shows it when it loaded.
    void viewFromList(ListKind kind);
    void listDoubleClicked(ListKind kind);
    bool enterOnShownList();
    void returnToLastList();
    // Both lists in thumbnail mode or list mode, as state.thumbnailView says.
    void applyThumbnailView();
    // What a list in thumbnail mode asks for, with the current keys.
    void requestThumbnails(const QStringList& paths);
    void applyWindowFont();
    // Start-up steps that read the settings.
    void setBuiltInValues();
    void readImageOptions();
    void readThumbnailView();
    void checkVersion();
    void readFolders();
    void readWindowPlacement();
    void readWindowFont();
    // Encrypt and decrypt (mainwindow_commands.cpp).
    FileCommandResult runFileCommand(const QString& source, bool encrypt);
    void encryptOrDecryptSelected(bool encrypt);
    void encryptOrDecryptAll(bool encrypt);
    NewFileFormat newFileFormat() const;
    // True, with the password dialog opened, when new files are to be sealed
    // and no password was given yet: the built-in start keys seal nothing.
    bool passwordNeededForSealing();
    void startFileBatch(bool encrypt);
    void endFileBatch();
    void setBatchCommandsEnabled(bool enabled);

    MainState m_state;
    SettingsHive m_settingsHive;
    QStringList m_commandLineFiles;
    // The two list files; what the start found in each decides how it is
    // written at close.
    ListFileKeeper m_jpgListFile;
    ListFileKeeper m_xxxListFile;
    int m_animationStepDelay = 400;
    CipherFileRun m_fileCipher = runFileCipher;
    std::unique_ptr<BackgroundFileBatch> m_fileBatch;
    QPointer<BatchProgressDialog> m_batchProgress;
    QActionGroup* m_batchCommands = nullptr;
    // Centre the window on the desktop when it is first shown (its frame is
    // known only then).
    bool m_centreOnShow = false;

    QHash<QString, QAction*> m_actions;
    QWidget* m_listPanel = nullptr;
    QLabel* m_listTitle = nullptr;
    FileListBox* m_jpegList = nullptr;
    FileListBox* m_xxxList = nullptr;
    QWidget* m_buttonPanel = nullptr;
    QPushButton* m_buttonSearch = nullptr;
    QPushButton* m_buttonRemove = nullptr;
    QPushButton* m_buttonClear = nullptr;
    QPushButton* m_buttonClose = nullptr;
    QWidget* m_imagePanel = nullptr;
    ImageControl* m_pictureControl = nullptr;
    QMenu* m_contextMenu = nullptr;
    QFileDialog* m_openDialog = nullptr;
    QFileDialog* m_saveDialog = nullptr;
    QPointer<PasswordDialog> m_currentPasswordDialog;
    QPointer<SearchWindow> m_currentSearchWindow;
    QPointer<ImageOptionsDialog> m_currentOptionsDialog;
    QPointer<ImagePropertiesDialog> m_currentPropertyDialog;
    std::shared_ptr<QPrinter> m_printer;
    KeyRouter* m_keyRouter = nullptr;
    ThumbnailLoader* m_thumbnails = nullptr;
    // The keys the loader's thumbnails are made with.
    CipherKeys m_thumbnailKeys{};
    SkinEngine* m_skinEngine = nullptr;
    FontPicker* m_fontPicker = nullptr;
    MailSender* m_mailSender = nullptr;
};
