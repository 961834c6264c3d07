/*
 * Finds and starts the programs the desktop associates with documents, web addresses and mail,
 * through the xdg tools and desktop entry files. A query tool (xdg-settings, xdg-mime) names a
 * desktop entry id, findDesktopEntry locates that entry's file under the XDG data folders,
 * desktopEntryExec reads its Exec value, and parseExecLine splits the value into a Command.
 * openUrl starts the browser that defaultBrowser finds and otherwise falls back to the replaceable
 * desktop opener, which by default runs xdg-open and reports a failed exit when it comes.
 * MailSender runs xdg-email without blocking and falls back to a mailto: address through the same
 * opener.
 */
#include "desktop/desktopservices.h"

#include "desktop/helpmail.h"
#include "messages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace DesktopServices {

namespace {

// The desktop's opener, xdg-open, started and watched: it can start and then
// find no program to show the address with, which only its exit status
// tells. That failure is reported when it comes. Without xdg-open, Qt's own
// desktop services are asked.
bool startWatchedDesktopOpener(const QUrl& url) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // The watched process is parented to the application object, so without xdg-open or without an
    // application instance the address goes straight to QDesktopServices.
    if (tool.isEmpty() || !QCoreApplication::instance())
        return QDesktopServices::openUrl(url);
    // Being parented to the application, the process outlives this call and removes itself with
    // deleteLater once it finishes.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const QString address = url.toString();
    // The process itself is the connection's context, so the handler goes away with it. The
    // message uses the plain form of the address, while xdg-open is given the fully encoded form.
    QObject::connect(process, &QProcess::finished, process,
                     [process, address](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             messages().error(unopenedAddressMessage(address));
                         process->deleteLater();
                     });
    process->start(tool, {url.toString(QUrl::FullyEncoded)});
    // If the process has not started within 10 seconds, it is deleted at once, which also drops
    // the connection. A start failure therefore gives false here and shows no message.
    if (!process->waitForStarted(10000)) {
        delete process;
        return false;
    }
    return true;
}

DesktopOpener& currentOpener() {
    // This is a function-local static, set up on first use. openWithDesktop and setDesktopOpener
    // reach the same object through this reference.
    static DesktopOpener opener = startWatchedDesktopOpener;
    return opener;
}

// XDG_DATA_HOME comes first (~/.local/share when it is unset or empty), then each folder of
// XDG_DATA_DIRS, and "/applications" is appended to each. With both unset and the home /home/u
// this gives /home/u/.local/share/applications, /usr/local/share/applications and
// /usr/share/applications, in that order of precedence.
QStringList applicationFolders() {
    QStringList bases;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    bases << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        bases << d;
    QStringList out;
    for (const QString& b : bases)
        out << b + QStringLiteral("/applications");
    return out;
}

// The string escapes of desktop entry values.
QString unescapeValue(const QString& v) {
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        // A backslash takes the next character with it, so "a\sb" gives "a b". A lone backslash at
        // the end falls to the else branch and stays as it is.
        if (c == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar n = v.at(++i);
            switch (n.unicode()) {
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            default:
                out += n; // "\\" and anything else: the character itself
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Removes the field codes of one Exec argument. Returns false when the
// argument was a field code alone and is to be dropped.
bool stripFieldCodes(const QString& arg, QString& out) {
    out.clear();
    bool hadCode = false;
    for (qsizetype i = 0; i < arg.size(); ++i) {
        // A '%' consumes the character after it: "%%" keeps one '%', and any other letter is
        // removed as a field code. So "%U" leaves nothing and is dropped, "--x=%u" becomes "--x=",
        // and a trailing '%' is kept.
        if (arg.at(i) == QLatin1Char('%') && i + 1 < arg.size()) {
            const QChar n = arg.at(++i);
            if (n == QLatin1Char('%'))
                out += QLatin1Char('%');
            else
                hadCode = true;
        } else {
            out += arg.at(i);
        }
    }
    return !(hadCode && out.isEmpty());
}

} // namespace

QString currentDirectory() {
    // A buffer of the classic path length; a longer folder reads as empty.
    char buffer[261];
    if (!::getcwd(buffer, sizeof buffer))
        return {};
    return QFile::decodeName(buffer);
}

QString queryTool(const QString& program, const QStringList& arguments) {
    // The tool is looked up on PATH first, so a missing tool costs no wait. The null stdin keeps
    // the tool from waiting for input.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return {};
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments, QIODevice::ReadOnly);
    if (!p.waitForStarted(5000))
        return {};
    // After 10 seconds the tool is killed and given a moment to end. Only the first output line is
    // kept, so "firefox.desktop\n" gives "firefox.desktop".
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return out.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString defaultApplicationFor(const QString& mimeType) {
    return queryTool(QStringLiteral("xdg-mime"),
                     {QStringLiteral("query"), QStringLiteral("default"), mimeType});
}

QString findDesktopEntry(const QString& desktopId) {
    // An id must be a plain name ending in ".desktop", since it is joined directly to each
    // applications folder.
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')) ||
        !desktopId.endsWith(QLatin1String(".desktop")))
        return {};
    // An id "vendor-app.desktop" may also live as "vendor/app.desktop".
    QStringList candidates{desktopId};
    QString sub = desktopId;
    // Dashes are replaced from the left, one more on each pass: "a-b-c.desktop" also tries
    // "a/b-c.desktop" and "a/b/c.desktop". A dash at index 0 ends the loop.
    for (qsizetype i = sub.indexOf(QLatin1Char('-')); i > 0; i = sub.indexOf(QLatin1Char('-'))) {
        sub[i] = QLatin1Char('/');
        candidates << sub;
    }
    // Folders form the outer loop, so a folder earlier in the list wins over every candidate
    // spelling in a later one.
    for (const QString& folder : applicationFolders()) {
        for (const QString& c : candidates) {
            const QString path = folder + QLatin1Char('/') + c;
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return {};
}

QString desktopEntryExec(const QString& desktopFile) {
    QFile f(desktopFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    while (!f.atEnd()) {
        // A line is read at most 64 KiB at a time. Only keys in the [Desktop Entry] group count,
        // the first exact "Exec" key wins, and "TryExec" and localized "Exec[..]" keys do not
        // match.
        const QString line = QString::fromUtf8(f.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed() != QLatin1String("Exec"))
            continue;
        return unescapeValue(line.mid(eq + 1).trimmed());
    }
    return {};
}

Command parseExecLine(const QString& exec) {
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    // Inside quotes a backslash escapes the next character, and a quote starts a word even when it
    // stays empty. For example, "/opt/my app/run" --new %u gives the words "/opt/my app/run",
    // "--new" and "%u".
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                word += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unterminated quote yields an empty Command, which callers treat as no program.
    if (quoted)
        return {};
    if (inWord)
        words << word;

    Command cmd;
    // Dropped field codes are skipped before the program is chosen, so the first surviving word
    // becomes the program and the rest become its arguments.
    for (const QString& w : words) {
        QString kept;
        if (!stripFieldCodes(w, kept))
            continue;
        if (cmd.program.isEmpty())
            cmd.program = kept;
        else
            cmd.arguments << kept;
    }
    return cmd;
}

Command desktopEntryCommand(const QString& desktopId) {
    const QString file = findDesktopEntry(desktopId);
    if (file.isEmpty())
        return {};
    return parseExecLine(desktopEntryExec(file));
}

namespace {

Command commandForDocument(const QString& documentName) {
    const QString suffix = QFileInfo(documentName).suffix().toLower();
    // Web pages are named directly, so the look-up does not depend on the
    // MIME database being installed.
    const QString type =
        suffix == QLatin1String("html") || suffix == QLatin1String("htm")
            ? QStringLiteral("text/html")
            : QMimeDatabase().mimeTypeForFile(documentName, QMimeDatabase::MatchExtension).name();
    if (type.isEmpty())
        return {};
    // An empty answer from xdg-mime gives an empty Command, because findDesktopEntry refuses an
    // empty id.
    return desktopEntryCommand(defaultApplicationFor(type));
}

} // namespace

QString executableFor(const QString& documentName) {
    const Command cmd = commandForDocument(documentName);
    if (cmd.isEmpty())
        return QString::fromLatin1(FileNotFound);
    // The program is resolved through PATH; when it is not found there, its name is returned as
    // the Exec line gave it.
    const QString path = QStandardPaths::findExecutable(cmd.program);
    return path.isEmpty() ? cmd.program : path;
}

Command defaultBrowser() {
    // Each source is asked only when the one before gave nothing usable.
    Command cmd = desktopEntryCommand(
        queryTool(QStringLiteral("xdg-settings"),
                  {QStringLiteral("get"), QStringLiteral("default-web-browser")}));
    if (cmd.isEmpty())
        cmd = desktopEntryCommand(defaultApplicationFor(QStringLiteral("x-scheme-handler/http")));
    if (cmd.isEmpty())
        cmd = desktopEntryCommand(defaultApplicationFor(QStringLiteral("x-scheme-handler/https")));
    if (cmd.isEmpty())
        cmd = commandForDocument(QStringLiteral("help.html"));
    return cmd;
}

bool openUrl(const QString& url) {
    const Command browser = defaultBrowser();
    if (!browser.isEmpty()) {
        QStringList args = browser.arguments;
        // The address is the browser's own last argument, with no shell in between. The detached
        // browser is not watched after it starts.
        args << url;
        if (QProcess::startDetached(browser.program, args))
            return true;
    }
    return openWithDesktop(QUrl(url, QUrl::TolerantMode));
}

QString unopenedAddressMessage(const QString& url) {
    const QUrl address(url, QUrl::TolerantMode);
    // For a local help page the file path is shown, so the user can open it by hand.
    if (address.isLocalFile())
        return QStringLiteral("ERROR: No web browser could be started to show the help page ") +
               address.toLocalFile();
    return QStringLiteral("ERROR: No web browser could be started to show ") + url;
}

bool openWithDesktop(const QUrl& url) {
    const DesktopOpener& opener = currentOpener();
    // An empty opener, for example one set through setDesktopOpener, makes every call return
    // false.
    return opener ? opener(url) : false;
}

DesktopOpener setDesktopOpener(DesktopOpener opener) {
    // The old opener is moved out before the new one is assigned, and it is returned so that
    // ScopedDesktopOpener can put it back.
    DesktopOpener previous = std::move(currentOpener());
    currentOpener() = std::move(opener);
    return previous;
}

} // namespace DesktopServices

MailSender::MailSender(QObject* parent) : QObject(parent) {}

MailSender::~MailSender() = default;

void MailSender::send(const MailMessage& message) {
    auto* process = new QProcess(this);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Both handlers check the guard, since the process may already be gone when they run.
    QPointer<QProcess> guard(process);
    connect(process, &QProcess::errorOccurred, this,
            [this, guard, message](QProcess::ProcessError e) {
                // Only a start failure leads to the mailto: fallback; other errors are left to the
                // finished handler.
                if (e != QProcess::FailedToStart || !guard)
                    return;
                guard->deleteLater();
                // No xdg-email: the desktop gets the mailto: address instead.
                if (fallBack(message))
                    emit finished(true);
                else
                    fail();
            });
    connect(process, &QProcess::finished, this,
            [this, guard](int code, QProcess::ExitStatus status) {
                if (guard)
                    guard->deleteLater();
                // Any crash or nonzero exit goes through fail, which shows the error before
                // reporting false.
                if (status == QProcess::NormalExit && code == 0)
                    emit finished(true);
                else
                    fail();
            });
    // The return value gives no sign of a start failure; it arrives through errorOccurred.
    process->start(QStringLiteral("xdg-email"), xdgEmailArguments(message));
}

void MailSender::fail() {
    messages().error(QString::fromLatin1(MailErrorText));
    emit finished(false);
}

bool MailSender::fallBack(const MailMessage& message) {
    // The result only tells whether the desktop opener accepted the mailto: address.
    return DesktopServices::openWithDesktop(mailtoUrl(message));
}
