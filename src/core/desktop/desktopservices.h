#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

struct MailMessage;

// Desktop services the help, web and mail commands rely on: the working
// directory, the programs the desktop associates with documents and web
// addresses, and starting them. Nothing here goes through a shell: every
// program is started with its arguments as separate strings.
namespace DesktopServices {

// The text returned by executableFor when no program is associated.
inline constexpr const char* FileNotFound = "ERROR_FILE_NOT_FOUND";

// A program with its arguments, as taken from a desktop entry's Exec line.
struct Command {
    QString program;
    QStringList arguments;
    bool isEmpty() const { return program.isEmpty(); }
    friend bool operator==(const Command&, const Command&) = default;
};

// The process's working directory; empty when it cannot be read.
QString currentDirectory();

// Runs a query tool ("xdg-settings", "xdg-mime") with its arguments and
// returns the first line it prints, trimmed; empty when it cannot be started,
// fails, or takes too long.
QString queryTool(const QString& program, const QStringList& arguments);

// The desktop entry ("firefox.desktop") that handles a MIME type or a URL
// scheme type such as "x-scheme-handler/http"; empty when there is none.
QString defaultApplicationFor(const QString& mimeType);

// The path of the desktop entry file with the given id, searched in the
// "applications" folders of XDG_DATA_HOME and XDG_DATA_DIRS; empty when none.
QString findDesktopEntry(const QString& desktopId);

// The Exec line of a desktop entry file (group "Desktop Entry"), with the
// string escapes of the entry format undone; empty when missing.
QString desktopEntryExec(const QString& desktopFile);

// Splits an Exec line into program and arguments by the desktop entry
// quoting rules and drops its field codes (%u, %U, %f, %F, ...; "%%" gives
// "%"). Empty on a quoting error.
Command parseExecLine(const QString& exec);

// The command of a desktop entry by id; empty when it cannot be found.
Command desktopEntryCommand(const QString& desktopId);

// The program the desktop associates with a document (by its file name's
// type); FileNotFound when there is none.
QString executableFor(const QString& documentName);

// The default web browser: the desktop's default web browser setting, then
// the handler of http, then of https, then the program for "help.html".
// Empty when none is found.
Command defaultBrowser();

// Opens a web or file address: starts the default browser with the address
// as its own last argument; when there is no browser or it cannot be
// started, hands the address to the desktop. Returns false when neither
// could be started; nothing is reported here then. When the desktop's
// opener starts but later finds nothing to show the address with, that is
// reported (unopenedAddressMessage) when it ends.
bool openUrl(const QString& url);

// What to tell the user when an address could not be opened at all: the
// file a help page lives in (so it can be opened by hand), or the web
// address.
QString unopenedAddressMessage(const QString& url);

// Hands an address to the desktop's own opener (QDesktopServices by
// default). Tests replace it to see what would have been opened.
using DesktopOpener = std::function<bool(const QUrl&)>;
bool openWithDesktop(const QUrl& url);
DesktopOpener setDesktopOpener(DesktopOpener opener);

class ScopedDesktopOpener {
public:
    explicit ScopedDesktopOpener(DesktopOpener opener)
        : m_previous(setDesktopOpener(std::move(opener))) {}
    ~ScopedDesktopOpener() { setDesktopOpener(std::move(m_previous)); }
    ScopedDesktopOpener(const ScopedDesktopOpener&) = delete;
    ScopedDesktopOpener& operator=(const ScopedDesktopOpener&) = delete;

private:
    DesktopOpener m_previous;
};

} // namespace DesktopServices

// Hands a mail to the user's mail program for editing: "xdg-email" with the
// parts as separate arguments; when xdg-email cannot be started, the
// "mailto:" address goes to the desktop. Any failure shows "Error sending
// mail". xdg-email runs without blocking the window; finished() reports the
// outcome once known.
class MailSender : public QObject {
    Q_OBJECT
public:
    explicit MailSender(QObject* parent = nullptr);
    ~MailSender() override;
    void send(const MailMessage& message);

signals:
    void finished(bool ok);

private:
    void fail();
    bool fallBack(const MailMessage& message);
};
