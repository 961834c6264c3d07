#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class MainWindow;

// The password dialog: the password typed twice becomes the main window's
// working keys. Modeless and on top; OK and Cancel close and release it and
// let the main window show the files of its command line. Closing it by its
// frame only hides it.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(MainWindow* form);
    ~PasswordDialog() override;

    // Handlers of the dialog's controls.
    void passwordFieldEntered();
    void confirmFieldEntered();
    void passwordFieldChanged();
    void confirmFieldChanged();
    void passwordFieldLeft();
    void confirmFieldLeft();
    // Derives the keys from the password field into the hidden fields and
    // the working keys; does nothing and returns false when the password
    // breaks the rule.
    bool deriveKeys();
    void okClicked();
    void cancelClicked();

    // Brings the dialog to the front as the active window, its focused
    // field taking the keys.
    void takeFocus();

    // The status line's text.
    QString status() const;

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Where the two fields start, and the height the status line needs at a
    // width, in the dialog's font.
    int fieldLeft() const;
    int statusHeight(int width) const;
    // Grows the captions, and the dialog when they or the status line need
    // more room than designed.
    void fitToFont();

private:
    void fieldChanged(QLineEdit* field, void (PasswordDialog::*exitCheck)());
    void enterField(QLineEdit* field);
    void wipe(QLineEdit* field);
    void release();
    // What OK does with the two fields: both empty, or a matching password
    // that keeps the rule (its keys taken), lets OK go on; anything else is
    // refused with its message.
    bool takeTypedPassword();
    void refuseOK(const QString& message);
    // Whether the hidden fields hold the keys of this text.
    bool keysDerivedFrom(const QString& text) const;
    // The exit check of a field left for OK by a mouse press, run when the
    // press did not click OK after all.
    void runSkippedExitCheckLater();
    void runSkippedExitCheck();

    MainWindow* m_form;
    QLabel* m_labelPassword;
    QLineEdit* m_editPassword;
    QLabel* m_labelPasswordConfirm;
    QLineEdit* m_editPasswordConfirm;
    QPushButton* m_buttonOK;
    QPushButton* m_buttonCancel;
    QLabel* m_labelStatus;
    QLineEdit* m_multiplierField;
    QLineEdit* m_addendField;
    QLineEdit* m_startValueField;
    // Shared by the change handlers of both fields.
    bool m_statusToggle = true;
    bool m_centred = false;
    bool m_closing = false;
    bool m_refusingOK = false;
    void (PasswordDialog::*m_skippedExitCheck)() = nullptr;
};
