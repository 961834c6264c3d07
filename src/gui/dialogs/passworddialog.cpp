#include "dialogs/passworddialog.h"

#include "crypto/passwordrules.h"
#include "crypto/processhardening.h"
#include "crypto/sealedformat.h"
#include "mainwindow/mainwindow.h"
#include "widgets/captionfit.h"
#include "widgets/dialogactivation.h"
#include "widgets/owncolours.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>

#include <string.h>
#include <utility>

namespace {

QLineEdit* makeField(QWidget* parent, const QString& name, bool hidden) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    if (hidden) {
        field->setVisible(false);
        field->setFocusPolicy(Qt::NoFocus);
    }
    return field;
}

// Shows "*" for every character typed. The two password fields are masked
// from the start: typing may reach a field before it was ever entered (a
// window that gets the keyboard without a focus change).
void maskField(QLineEdit* field) {
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& at) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(at.topLeft());
    label->resize(std::max(at.width(), label->sizeHint().width()), label->sizeHint().height());
    return label;
}

} // namespace

PasswordDialog::PasswordDialog(MainWindow* form)
    : QDialog(form, Qt::Dialog | Qt::WindowStaysOnTopHint), m_form(form) {
    setObjectName(QStringLiteral("FormPassword"));
    setWindowTitle(QStringLiteral("Tessaryn Password"));
    setModal(false);
    resize(401, 240);

    m_labelPassword = makeLabel(this, "LabelPassword", "Enter Password:", {16, 40, 77, 13});
    m_editPassword = makeField(this, "EditPassword", false);
    m_editPassword->setMaxLength(kMaxPasswordLength);
    maskField(m_editPassword);
    m_labelPasswordConfirm =
        makeLabel(this, "LabelPasswordConfirm", "Confirm Password:", {16, 80, 87, 13});
    m_editPasswordConfirm = makeField(this, "EditPasswordConfirm", false);
    m_editPasswordConfirm->setMaxLength(kMaxPasswordLength);
    maskField(m_editPasswordConfirm);

    m_buttonOK = new QPushButton(tr("OK"), this);
    m_buttonOK->setObjectName("ButtonOK");
    m_buttonOK->setDefault(true);
    m_buttonCancel = new QPushButton(tr("Cancel"), this);
    m_buttonCancel->setObjectName("ButtonCancel");
    // While it has the focus, Enter presses Cancel, not OK.
    m_buttonCancel->setAutoDefault(true);

    m_labelStatus = new QLabel(this);
    m_labelStatus->setObjectName("LabelStatus");
    m_labelStatus->setWordWrap(true);
    m_labelStatus->setGeometry(27, 176, 349, 33);
    m_labelStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Maroon, in the palette so that a skin can choose a shade that shows
    // on its ground.
    QPalette statusColours = m_labelStatus->palette();
    statusColours.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    setOwnColours(m_labelStatus, statusColours);

    for (auto [name, text, at] : {std::tuple{"LabelCrypt1", "Crypt1", QRect(32, 96, 30, 13)},
                                  std::tuple{"LabelCrypt2", "Crypt2", QRect(184, 96, 30, 13)},
                                  std::tuple{"LabelCryptKey", "Crypt Key", QRect(304, 96, 45, 13)}})
        makeLabel(this, name, text, at)->setVisible(false);
    m_multiplierField = makeField(this, "EditCrypt1", true);
    m_multiplierField->setGeometry(8, 112, 121, 21);
    m_addendField = makeField(this, "EditCrypt2", true);
    m_addendField->setGeometry(136, 112, 121, 21);
    m_startValueField = makeField(this, "EditCryptKey", true);
    m_startValueField->setGeometry(264, 112, 121, 21);
    auto* calculate = new QPushButton(QStringLiteral("Calculate"), this);
    calculate->setObjectName("ButtonCalculateCryptKeys");
    calculate->setGeometry(16, 144, 75, 25);
    calculate->setVisible(false);
    calculate->setFocusPolicy(Qt::NoFocus);
    connect(calculate, &QPushButton::clicked, this, &PasswordDialog::deriveKeys);

    setTabOrder(m_editPassword, m_editPasswordConfirm);
    setTabOrder(m_editPasswordConfirm, m_buttonOK);
    setTabOrder(m_buttonOK, m_buttonCancel);

    m_editPassword->installEventFilter(this);
    m_editPasswordConfirm->installEventFilter(this);
    connect(m_editPassword, &QLineEdit::textChanged, this, &PasswordDialog::passwordFieldChanged);
    connect(m_editPasswordConfirm, &QLineEdit::textChanged, this,
            &PasswordDialog::confirmFieldChanged);
    connect(m_buttonOK, &QPushButton::clicked, this, &PasswordDialog::okClicked);
    m_buttonOK->installEventFilter(this);
    connect(m_buttonCancel, &QPushButton::clicked, this, &PasswordDialog::cancelClicked);

    // Creation: no keys yet, the status toggle starts true.
    m_multiplierField->clear();
    m_addendField->clear();
    m_startValueField->clear();
    m_statusToggle = true;
    m_editPassword->setFocus(Qt::OtherFocusReason);
    // Set once the controls exist: with style sheet propagation on, controls
    // created after their window's font was set do not take it.
    setFont(form->font());
    fitToFont();
}

PasswordDialog::~PasswordDialog() {
    m_closing = true;
    wipe(m_editPassword);
    wipe(m_editPasswordConfirm);
    wipe(m_multiplierField);
    wipe(m_addendField);
    wipe(m_startValueField);
}

void PasswordDialog::wipe(QLineEdit* field) {
    const QSignalBlocker block(field);
    // The field's text shares its characters with the copy taken here, so
    // overwriting the copy overwrites the field's own buffer before release.
    QString text = field->text();
    wipeSharedText(text);
    field->clear();
}

QString PasswordDialog::status() const {
    return m_labelStatus->text();
}

void PasswordDialog::enterField(QLineEdit* field) {
    maskField(field);
    field->clear();
}

void PasswordDialog::passwordFieldEntered() {
    enterField(m_editPassword);
}

void PasswordDialog::confirmFieldEntered() {
    enterField(m_editPasswordConfirm);
}

void PasswordDialog::fieldChanged(QLineEdit* field, void (PasswordDialog::*exitCheck)()) {
    if (m_closing)
        return;
    if (m_statusToggle) {
        m_labelStatus->clear();
        m_statusToggle = false;
    } else {
        m_statusToggle = true;
    }
    if (field->text().size() == kMaxPasswordLength)
        (this->*exitCheck)();
}

void PasswordDialog::passwordFieldChanged() {
    fieldChanged(m_editPassword, &PasswordDialog::passwordFieldLeft);
}

void PasswordDialog::confirmFieldChanged() {
    fieldChanged(m_editPasswordConfirm, &PasswordDialog::confirmFieldLeft);
}

void PasswordDialog::passwordFieldLeft() {
    const QString password = m_editPassword->text();
    if (password.isEmpty() || passwordFollowsRule(password))
        return;
    m_labelStatus->setText(kInvalidPasswordMessage);
    m_editPassword->setFocus(Qt::OtherFocusReason);
}

void PasswordDialog::confirmFieldLeft() {
    const QString confirm = m_editPasswordConfirm->text();
    if (confirm.isEmpty())
        return;
    if (confirm != m_editPassword->text()) {
        m_labelStatus->setText(kPasswordsDifferMessage);
        m_editPassword->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!deriveKeys()) {
        m_labelStatus->setText(kInvalidPasswordMessage);
        m_editPassword->setFocus(Qt::OtherFocusReason);
    }
}

bool PasswordDialog::deriveKeys() {
    // Keys come only from a password that keeps the rule, however the
    // fields were reached.
    if (!passwordFollowsRule(m_editPassword->text()))
        return false;
    const CryptSums sums = passwordSums(m_editPassword->text());
    m_multiplierField->setText(QString::number(sums.first));
    m_addendField->setText(QString::number(sums.second));
    m_startValueField->setText(QString::number(sums.third));
    takeCryptKeys(m_form->state().workingKeys, m_multiplierField->text(), m_addendField->text(),
                  m_startValueField->text());
    // Sealed files need the password itself: it is kept only in the
    // keyring's guarded memory, and the copy made for it is wiped here.
    QByteArray password = m_editPassword->text().toLatin1();
    sealKeyring().setPassword(password);
    ::explicit_bzero(password.data(), std::size_t(password.size()));
    m_form->keysChanged();
    return true;
}

bool PasswordDialog::keysDerivedFrom(const QString& text) const {
    if (m_multiplierField->text().isEmpty() || !passwordFollowsRule(text))
        return false;
    const CryptSums sums = passwordSums(text);
    return m_multiplierField->text() == QString::number(sums.first) &&
           m_addendField->text() == QString::number(sums.second) &&
           m_startValueField->text() == QString::number(sums.third);
}

bool PasswordDialog::takeTypedPassword() {
    const QString password = m_editPassword->text();
    const QString confirm = m_editPasswordConfirm->text();
    if (password.isEmpty() && confirm.isEmpty())
        return true;
    // The password field was entered again (and so cleared) after a
    // matching confirmation: the confirmed password is in force, nothing
    // typed differs from it.
    if (password.isEmpty() && keysDerivedFrom(confirm))
        return true;
    if (!password.isEmpty() && !passwordFollowsRule(password)) {
        refuseOK(kInvalidPasswordMessage);
        return false;
    }
    if (confirm != password) {
        refuseOK(kPasswordsDifferMessage);
        return false;
    }
    // A confirmation ended with Enter counts as confirmed, as it does when
    // the focus leaves the field.
    return deriveKeys();
}

void PasswordDialog::refuseOK(const QString& message) {
    {
        // The field left for the password field is not checked again: the
        // message below says what is wrong.
        const QScopedValueRollback refusing(m_refusingOK, true);
        m_editPassword->setFocus(Qt::OtherFocusReason);
    }
    m_labelStatus->setText(message);
}

void PasswordDialog::runSkippedExitCheckLater() {
    if (m_skippedExitCheck)
        QMetaObject::invokeMethod(this, &PasswordDialog::runSkippedExitCheck, Qt::QueuedConnection);
}

void PasswordDialog::runSkippedExitCheck() {
    const auto check = std::exchange(m_skippedExitCheck, nullptr);
    if (check && !m_closing)
        (this->*check)();
}

void PasswordDialog::okClicked() {
    // OK judges the field that was left for it.
    m_skippedExitCheck = nullptr;
    // A typed text that did not become the password keeps the dialog open
    // with the reason, so nobody leaves believing a password is in force.
    if (!takeTypedPassword())
        return;
    const CipherKeys before = m_form->state().workingKeys;
    takeCryptKeys(m_form->state().workingKeys, m_multiplierField->text(), m_addendField->text(),
                  m_startValueField->text());
    if (m_form->state().workingKeys != before)
        m_form->keysChanged();
    m_form->showCommandLineFiles();
    release();
}

void PasswordDialog::cancelClicked() {
    m_form->showCommandLineFiles();
    release();
}

void PasswordDialog::reject() {
    // Esc presses Cancel.
    m_buttonCancel->click();
}

void PasswordDialog::release() {
    m_closing = true;
    wipe(m_editPassword);
    wipe(m_editPasswordConfirm);
    hide();
    deleteLater();
}

bool PasswordDialog::eventFilter(QObject* watched, QEvent* event) {
    if (m_closing)
        return false;
    if (watched == m_buttonOK) {
        // Whether a press clicked OK is known once its release has been
        // handled; a press that ended elsewhere, or never ended before OK
        // lost the focus, leaves the field it took the focus from to be
        // checked after all.
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::FocusOut)
            runSkippedExitCheckLater();
        return false;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Switching between windows neither enters nor leaves a field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        const bool in = event->type() == QEvent::FocusIn;
        // A field left by OK refusing is judged by OK itself.
        if (!in && m_refusingOK)
            return false;
        // A field left for OK by a mouse press is judged by OK, with its
        // text still in place, when the press ends in a click; otherwise its
        // own check runs once the press is over.
        if (!in && reason == Qt::MouseFocusReason && QApplication::focusWidget() == m_buttonOK) {
            m_skippedExitCheck = watched == m_editPassword ? &PasswordDialog::passwordFieldLeft
                                                           : &PasswordDialog::confirmFieldLeft;
            return false;
        }
        if (watched == m_editPassword)
            in ? passwordFieldEntered() : passwordFieldLeft();
        else if (watched == m_editPasswordConfirm)
            in ? confirmFieldEntered() : confirmFieldLeft();
    }
    return false;
}

bool PasswordDialog::event(QEvent* event) {
    noteDialogActivation(m_form->state(), *this, *event);
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToFont();
    return handled;
}

int PasswordDialog::fieldLeft() const {
    // At 168 as designed, or past the longer caption.
    const int captions = std::max(m_labelPassword->x() + m_labelPassword->width(),
                                  m_labelPasswordConfirm->x() + m_labelPasswordConfirm->width());
    return std::max(168, captions + 8);
}

int PasswordDialog::statusHeight(int width) const {
    // Room for the longest message the status line shows.
    const QFontMetrics metrics(m_labelStatus->font());
    const QRect text = metrics.boundingRect(
        QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignLeft, kInvalidPasswordMessage);
    return std::max(33, text.height());
}

void PasswordDialog::fitToFont() {
    for (QLabel* label : {m_labelPassword, m_labelPasswordConfirm})
        label->resize(label->size().expandedTo(label->sizeHint()));
    // 401 x 240 as designed, larger when the captions or the status line
    // need the room.
    const int wider = fieldLeft() - 168;
    setMinimumSize(401 + wider, 176 + statusHeight(349) + 31);
    resize(size().expandedTo(minimumSize()));
    resizeEvent(nullptr);
}

void PasswordDialog::closeEvent(QCloseEvent* event) {
    // Closing by the frame only hides the dialog: nothing is taken over.
    event->accept();
}

void PasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

void PasswordDialog::takeFocus() {
    if (!isVisible() || m_closing)
        return;
    raise();
    activateWindow();
}

void PasswordDialog::resizeEvent(QResizeEvent* event) {
    if (event)
        QDialog::resizeEvent(event);
    const int dw = width() - 401;
    const int dh = height() - 240;
    const int left = fieldLeft();
    const int fieldWidth = std::max(40, 209 + dw - (left - 168));
    m_editPassword->setGeometry(left, 40, fieldWidth, 21);
    m_editPasswordConfirm->setGeometry(left, 80, fieldWidth, 21);
    m_buttonOK->setGeometry(112, 144 + dh, 75, 25);
    m_buttonOK->resize(captionSize(m_buttonOK));
    m_buttonCancel->setGeometry(216 + dw, 144 + dh, 75, 25);
    m_buttonCancel->resize(captionSize(m_buttonCancel));
    // The status line stays below the buttons and shows its whole message.
    m_labelStatus->setGeometry(27, 176 + dh, 349 + dw, statusHeight(349 + dw));
}
