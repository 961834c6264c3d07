// tessaryn-cli: encrypts and decrypts pictures from a shell, exactly as the
// Encrypt and Decrypt commands of the main window do.

#include "apperror.h"
#include "cipher.h"
#include "filecommands.h"
#include "messages.h"
#include "passwordrules.h"
#include "pictureloader.h"
#include "processhardening.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "Usage: tessaryn-cli [--password-stdin] COMMAND FILE...\n"
    "\n"
    "Commands:\n"
    "  encrypt FILE...  encrypt each JPEG file into FILE with the extension .xxx,\n"
    "                   then delete the plain file\n"
    "  decrypt FILE...  decrypt each .xxx file into FILE with the extension .jpg,\n"
    "                   then delete the encrypted file\n"
    "  cat FILE         write the plain bytes of a JPEG or .xxx file to standard\n"
    "                   output (nothing plain is written to disk)\n"
    "  info FILE...     print path, width, height and size in bytes of each\n"
    "                   picture (asks for the password only for .xxx files)\n"
    "\n"
    "Options:\n"
    "  --password-stdin read the password as one line from standard input\n"
    "                   instead of asking at the terminal\n"
    "  -h, --help       show this help\n"
    "\n"
    "The password has 6 to 24 letters and digits. A file is deleted only after\n"
    "its counterpart was written in full, flushed to disk and checked; an\n"
    "existing target file is never replaced. Exit status: 0 when every file\n"
    "succeeded, 1 when some file failed, 2 for a usage or password error.\n";

// Overwrites a buffer that held secret bytes.
void wipe(QByteArray& secret) {
    if (!secret.isEmpty())
        ::explicit_bzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

void wipe(CipherKeys& keys) {
    ::explicit_bzero(&keys, sizeof keys);
}

// The password and the keys it gives, wiped when the scope ends.
struct Secret {
    QByteArray password;
    CipherKeys keys;
    ~Secret() {
        wipe(password);
        wipe(keys);
    }
};

void error(const QString& text) {
    messages().error(text);
}

// Reads one line (without its line end) from fd; false at end of input
// before any byte.
bool readLine(int fd, QByteArray& line) {
    line.clear();
    // Room for any password up front, so growing the buffer leaves no
    // copies of its first characters behind in freed memory.
    line.reserve(256);
    bool any = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return any;
        any = true;
        if (c == '\n')
            break;
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// Asks at the terminal with echo off.
bool askTerminal(const char* prompt, QByteArray& answer) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return false;
    termios saved;
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] const ssize_t w = ::write(tty, prompt, std::strlen(prompt));
    const bool ok = readLine(tty, answer);
    if (isTerminal)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    return ok;
}

bool readPassword(bool fromStdin, bool confirm, Secret& secret) {
    if (fromStdin) {
        if (!readLine(STDIN_FILENO, secret.password)) {
            error(QStringLiteral("ERROR: No password on standard input."));
            return false;
        }
    } else {
        if (!askTerminal("Enter Password: ", secret.password)) {
            error(QStringLiteral(
                "ERROR: No terminal to ask for the password; use --password-stdin."));
            return false;
        }
    }
    if (!EditAlphaNumeric(secret.password)) {
        error(kInvalidPasswordMessage);
        return false;
    }
    if (confirm && !fromStdin) {
        QByteArray again;
        const bool asked = askTerminal("Confirm Password: ", again);
        const bool same = asked && again == secret.password;
        wipe(again);
        if (!same) {
            error(kPasswordsDifferMessage);
            return false;
        }
    }
    // The keys as the password dialog derives them.
    secret.keys = cryptKeysFromSums(CalculateCryptSums(secret.password));
    wipe(secret.password);
    return true;
}

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

int runEncryptOrDecrypt(const QStringList& files, bool encrypt, const CipherKeys& keys) {
    int status = kExitOk;
    for (const QString& file : files) {
        const FileCommandResult r = encryptFileCommand(file, encrypt, keys);
        if (!r.success()) {
            error(fileCommandFailureMessage(file, encrypt));
            status = kExitFailed;
            continue;
        }
        std::printf("%s %s -> %s\n", encrypt ? "encrypted" : "decrypted",
                    QFile::encodeName(file).constData(), QFile::encodeName(r.target).constData());
        if (!r.sourceDeleted)
            error(QStringLiteral("ERROR: Could not delete ") + file);
        std::fflush(stdout);
    }
    return status;
}

// Writes the plain bytes of a plain or encrypted file to standard output.
// An encrypted file is deciphered in memory, chunk by chunk; if it does not
// decipher to a JPEG start, nothing is written.
int runCat(const QString& file, const CipherKeys& keys) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        error(QStringLiteral("ERROR: Cannot read ") + file);
        return kExitFailed;
    }
    const bool encrypted = isEncryptedName(file);
    constexpr qint64 kChunk = qint64(kCipherBlockSize) * 4096;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    bool first = true;
    for (;;) {
        const qint64 got = in.read(buffer.data(), kChunk);
        if (got < 0) {
            error(QStringLiteral("ERROR: Cannot read ") + file);
            wipe(buffer);
            return kExitFailed;
        }
        if (got == 0)
            break;
        if (encrypted) {
            auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
            cipherBlocks(bytes, std::size_t(got), keys, false);
            if (first && !hasJpegStart(bytes, std::size_t(got))) {
                error(QStringLiteral("ERROR: File ") + file +
                      QStringLiteral(" not successfully decrypted."));
                wipe(buffer);
                return kExitFailed;
            }
        }
        first = false;
        if (!writeAll(STDOUT_FILENO, buffer.constData(), got)) {
            error(QStringLiteral("ERROR: Cannot write to standard output."));
            wipe(buffer);
            return kExitFailed;
        }
    }
    buffer.fill('\0');
    if (encrypted && first) {
        error(QStringLiteral("ERROR: File ") + file +
              QStringLiteral(" not successfully decrypted."));
        return kExitFailed;
    }
    return kExitOk;
}

// Path, width, height and size of each picture, an encrypted one decrypted
// in memory.
int runInfo(const QStringList& files, const CipherKeys& keys) {
    int status = kExitOk;
    for (const QString& file : files) {
        const qint32 size = GetFileInfo(file);
        LoadedPicture loaded;
        const bool ran = runCommand([&] { loaded = loadPictureFile(file, keys); });
        if (!ran || !loaded.shown()) {
            status = kExitFailed;
            continue;
        }
        std::printf("%s\twidth %d\theight %d\tsize %d\n", QFile::encodeName(file).constData(),
                    loaded.picture.width(), loaded.picture.height(), size);
        std::fflush(stdout);
    }
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    // The password and the keys live in this process: never in a core file.
    disableCoreDumps();
    // A file-size limit makes writes fail instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    bool passwordStdin = false;
    QString command;
    QStringList files;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (!optionsDone && (arg == "-h" || arg == "--help")) {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        if (!optionsDone && arg == "--password-stdin") {
            passwordStdin = true;
        } else if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.startsWith('-') && arg.size() > 1) {
            error(QStringLiteral("ERROR: Unknown option ") + QString::fromLocal8Bit(arg));
            std::fputs(kHelp, stderr);
            return kExitUsage;
        } else if (command.isEmpty()) {
            command = QString::fromLocal8Bit(arg);
        } else {
            files << QFile::decodeName(arg);
        }
    }
    const bool known = command == QLatin1String("encrypt") || command == QLatin1String("decrypt") ||
                       command == QLatin1String("cat") || command == QLatin1String("info");
    if (!known || files.isEmpty() || (command == QLatin1String("cat") && files.size() != 1)) {
        if (!command.isEmpty() && !known)
            error(QStringLiteral("ERROR: Unknown command ") + command);
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    Secret secret;
    const bool encrypt = command == QLatin1String("encrypt");
    // Plain pictures need no password for info.
    const bool needsPassword = command != QLatin1String("info") ||
                               std::any_of(files.begin(), files.end(), isEncryptedName);
    if (needsPassword && !readPassword(passwordStdin, encrypt, secret))
        return kExitUsage;
    if (command == QLatin1String("info"))
        return runInfo(files, secret.keys);
    if (command == QLatin1String("cat"))
        return runCat(files.first(), secret.keys);
    return runEncryptOrDecrypt(files, encrypt, secret.keys);
}
