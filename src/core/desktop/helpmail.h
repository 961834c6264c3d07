#pragma once

#include <QString>
#include <QUrl>

// A mail handed to the user's mail program for editing. Empty fields are
// left out.
struct MailMessage {
    QString to;
    QString subject;
    QString body;
    friend bool operator==(const MailMessage&, const MailMessage&) = default;
};

// The help request to the vendor. An empty contact name is replaced by the
// e-mail address, and the caller keeps that replacement for later mails.
MailMessage composeHelpMail(QString& contactName, const QString& vendorEmail,
                            const QString& productName);

// The arguments of "xdg-email" for the message: subject and body as separate
// arguments behind their options, then the recipient; empty parts left out.
QStringList xdgEmailArguments(const MailMessage& message);

// The same message as a "mailto:" address, every part percent-encoded.
QUrl mailtoUrl(const MailMessage& message);

// The text shown for any failure of handing a mail to the mail program.
inline constexpr const char* MailErrorText = "Error sending mail";
