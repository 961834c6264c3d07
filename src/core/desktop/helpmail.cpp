/*
 * Builds the help request mail to the vendor and turns it into the two forms the mail program is
 * started with: an xdg-email argument list and a mailto address. composeHelpMail writes a
 * replacement contact name back to its caller.
 */
#include "desktop/helpmail.h"

#include <QStringList>

// contactName is read and written: when it is empty it is set to vendorEmail before it goes into
// the greeting.
MailMessage composeHelpMail(QString& contactName, const QString& vendorEmail,
                            const QString& productName) {
    if (contactName.isEmpty())
        contactName = vendorEmail;
    MailMessage m;
    m.to = vendorEmail;
    // With no product name the subject is a generic text, which keeps its trailing blank.
    m.subject = productName.isEmpty() ? QStringLiteral("RE: Your Shareware Program ")
                                      : QStringLiteral("RE: ") + productName;
    m.body = QStringLiteral("Dear ") + contactName + QStringLiteral("\r\n\r\n") +
             QStringLiteral("I need some information on the following:");
    return m;
}

QStringList xdgEmailArguments(const MailMessage& message) {
    QStringList args;
    // xdg-email refuses an option whose text is empty, so empty parts are
    // left out rather than passed as "".
    if (!message.subject.isEmpty())
        args << QStringLiteral("--subject") << message.subject;
    if (!message.body.isEmpty())
        args << QStringLiteral("--body") << message.body;
    if (!message.to.isEmpty())
        args << message.to;
    return args;
}

QUrl mailtoUrl(const MailMessage& message) {
    // "@" is left as it is in the recipient, and every other reserved character is
    // percent-encoded. Example: to "a@b" with subject "RE: X" gives
    // "mailto:a@b?subject=RE%3A%20X".
    QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(message.to, "@");
    QList<QByteArray> query;
    if (!message.subject.isEmpty())
        query << "subject=" + QUrl::toPercentEncoding(message.subject);
    if (!message.body.isEmpty())
        query << "body=" + QUrl::toPercentEncoding(message.body);
    // "?" is added only when at least one query part exists.
    if (!query.isEmpty())
        encoded += '?' + query.join('&');
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}
