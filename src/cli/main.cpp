// tessaryn-cli: encrypts and decrypts pictures from a shell, exactly as the
// Encrypt and Decrypt commands of the main window do.

#include "apperror.h"
#include "crypto/cipher.h"
#include "crypto/passwordrules.h"
#include "crypto/processhardening.h"
#include "crypto/sealedformat.h"
#include "files/filecommands.h"
#include "files/posixfile.h"
#include "files/signalcleanup.h"
#include "messages.h"
#include "pictures/pictureloader.h"
#include "pictures/thumbnail.h"
#include "progressline.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "Usage: tessaryn-cli [--password-stdin] [--no-jpeg-check] [--sealed] COMMAND FILE...\n"
    "       tessaryn-cli [--password-stdin] thumb FILE [--size N]\n"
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
    "  thumb FILE       write a JPEG thumbnail of a JPEG or .xxx file, at most\n"
    "                   N x N pixels, to standard output (made in memory, nothing\n"
    "                   is written to disk; refused when standard output is a\n"
    "                   terminal; asks for the password only for .xxx files)\n"
    "\n"
    "Options:\n"
    "  --password-stdin read the password as one line from standard input\n"
    "                   instead of asking at the terminal\n"
    "  --no-jpeg-check  with cat only: write the decrypted bytes even when they\n"
    "                   do not begin like a JPEG file (FF D8 FF), to get back a\n"
    "                   file that was not a JPEG picture when it was encrypted;\n"
    "                   with a wrong password the bytes are meaningless\n"
    "  --sealed         with encrypt only: write sealed .xxx files (Argon2id and\n"
    "                   XChaCha20-Poly1305, see the README) instead of the\n"
    "                   classic format; decrypt, cat and info read both formats\n"
    "                   and refuse a sealed file that is damaged or was sealed\n"
    "                   with another password\n"
    "  --size N         with thumb only: the thumbnail's largest side, 1 to\n"
    "                   4096 pixels (256 by default)\n"
    "  -h, --help       show this help\n"
    "\n"
    "The password has 6 to 24 letters and digits. Only JPEG files (beginning\n"
    "with FF D8 FF) are encrypted. A file is deleted only after its counterpart\n"
    "was written in full, flushed to disk and checked, and only if it did not\n"
    "change meanwhile; an existing target file is never replaced. Exit status:\n"
    "0 when every file succeeded, 1 when some file failed, 2 for a usage or\n"
    "password error.\n";

// The longest password line read: far more than any password the rule
// allows, so the input is never read without end.
constexpr int kMaxPasswordLine = 256;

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

enum class LineRead { Line, NoInput, TooLong };

// Reads one line (without its line end) of at most kMaxPasswordLine bytes
// from fd, one byte at a time so nothing after it is consumed.
LineRead readLine(int fd, QByteArray& line) {
    line.clear();
    // Room for the longest line up front, so growing the buffer leaves no
    // copies of its first characters behind in freed memory.
    line.reserve(kMaxPasswordLine + 1);
    bool any = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return any ? LineRead::Line : LineRead::NoInput;
        any = true;
        if (c == '\n')
            break;
        if (line.size() == kMaxPasswordLine)
            return LineRead::TooLong;
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return LineRead::Line;
}

// Asks at the terminal with echo off; echo comes back also when Ctrl-C or
// another signal ends the program at the prompt.
LineRead askTerminal(const char* prompt, QByteArray& answer) {
    const Fd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!tty.valid())
        return LineRead::NoInput;
    const TerminalEchoOff quiet(tty.get());
    [[maybe_unused]] const ssize_t w = ::write(tty.get(), prompt, std::strlen(prompt));
    return readLine(tty.get(), answer);
}

bool passwordLineRead(LineRead read, const QString& noInputMessage) {
    if (read == LineRead::TooLong)
        error(QStringLiteral("ERROR: The password line is longer than %1 bytes.")
                  .arg(kMaxPasswordLine));
    else if (read == LineRead::NoInput)
        error(noInputMessage);
    return read == LineRead::Line;
}

bool readPassword(bool fromStdin, bool confirm, Secret& secret) {
    if (fromStdin) {
        if (!passwordLineRead(readLine(STDIN_FILENO, secret.password),
                              QStringLiteral("ERROR: No password on standard input.")))
            return false;
    } else {
        if (!passwordLineRead(askTerminal("Enter Password: ", secret.password),
                              QStringLiteral("ERROR: No terminal to ask for the password; "
                                             "use --password-stdin.")))
            return false;
    }
    if (!passwordFollowsRule(secret.password)) {
        error(kInvalidPasswordMessage);
        return false;
    }
    if (confirm && !fromStdin) {
        QByteArray again;
        const bool asked = askTerminal("Confirm Password: ", again) == LineRead::Line;
        const bool same = asked && again == secret.password;
        wipe(again);
        if (!same) {
            error(kPasswordsDifferMessage);
            return false;
        }
    }
    // The keys as the password dialog derives them; the password itself
    // stays only in the sealed files' guarded keyring.
    secret.keys = cryptKeysFromSums(passwordSums(secret.password));
    sealKeyring().setPassword(secret.password);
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

// The command's own failure message, then the reason in words.
QString failureLine(const FileCommandResult& r, bool encrypt) {
    const QString message = fileCommandFailureMessage(r.source, encrypt);
    return r.reason.isEmpty() ? message : message + QStringLiteral(" Reason: ") + r.reason;
}

// The first error writing standard output (a full disk, a closed pipe).
int g_standardOutputError = 0;

// Sends a finished line on at once, remembering a failure.
void flushLine() {
    if (std::fflush(stdout) != 0 && g_standardOutputError == 0)
        g_standardOutputError = errno;
}

// Reports lines that could not be written: the run did not do its job.
int finishStandardOutput(int status) {
    flushLine();
    if (g_standardOutputError == 0 && !std::ferror(stdout))
        return status;
    error(
        QStringLiteral("ERROR: Cannot write to standard output. Reason: ") +
        QString::fromLocal8Bit(std::strerror(g_standardOutputError ? g_standardOutputError : EIO)));
    return status == kExitOk ? kExitFailed : status;
}

int runEncryptOrDecrypt(const QStringList& files, bool encrypt, const CipherKeys& keys, bool seal) {
    int status = kExitOk;
    // Several files show their progress on a terminal.
    BatchProgress progress;
    std::optional<ProgressLine> line;
    if (files.size() > 1)
        line.emplace(progress);
    const auto say = [&](const std::function<void()>& what) {
        if (line)
            line->sayAside(what);
        else
            what();
    };
    // The files as the window's Encrypt All does them: many put in place
    // with one flush to disk, every target on disk before its source goes.
    QStringList moved;
    const auto report = [&](const FileCommandResult& r, bool) {
        say([&] {
            if (!r.success()) {
                error(failureLine(r, encrypt));
                status = kExitFailed;
                return;
            }
            moved << r.source;
            std::printf("%s %s -> %s\n", encrypt ? "encrypted" : "decrypted",
                        encodePath(r.source).constData(), encodePath(r.target).constData());
            flushLine();
        });
        return true;
    };
    FileBatchWatch watch;
    watch.progress = &progress;
    runFileCommands(files, encrypt, keys, report, runFileCipher,
                    seal ? NewFileFormat::Sealed : NewFileFormat::Classic, watch);
    // The sources went in the background; one still there could not be deleted.
    line.reset();
    for (const QString& source : moved)
        if (pathExists(source))
            error(QStringLiteral("ERROR: Could not delete ") + source);
    return status;
}

// Writes a sealed file's plain bytes to standard output, all of them and
// only once every chunk authenticated: they are opened in memory first.
int catSealed(int fd, const QString& notDecrypted) {
    QByteArray plain;
    const SealResult opened = openStream(
        [fd](unsigned char* buffer, std::size_t length) -> std::optional<std::size_t> {
            const qint64 got = readUpTo(fd, reinterpret_cast<char*>(buffer), qint64(length));
            if (got < 0)
                return std::nullopt;
            return std::size_t(got);
        },
        [&plain](const unsigned char* data, std::size_t length) {
            plain.append(reinterpret_cast<const char*>(data), qsizetype(length));
            return true;
        },
        sealKeyring());
    if (!opened.ok()) {
        wipe(plain);
        error(notDecrypted + QStringLiteral(" Reason: ") + sealStatusText(opened.status));
        return kExitFailed;
    }
    const bool written = writeAll(STDOUT_FILENO, plain.constData(), plain.size());
    const int writeError = errno;
    wipe(plain);
    if (!written) {
        error(QStringLiteral("ERROR: Cannot write to standard output. Reason: ") +
              QString::fromLocal8Bit(std::strerror(writeError)));
        return kExitFailed;
    }
    return kExitOk;
}

// Writes the plain bytes of a plain or encrypted file to standard output.
// An encrypted file is deciphered in memory, chunk by chunk; if it does not
// decipher to a JPEG start, nothing is written, unless the check is off.
int runCat(const QString& file, const CipherKeys& keys, bool jpegCheck) {
    const RegularFile in = openRegularFile(encodePath(file));
    if (!in.valid()) {
        error(QStringLiteral("ERROR: Cannot read ") + file + QStringLiteral(" Reason: ") +
              (in.notRegular ? QStringLiteral("it is not a regular file")
                             : QString::fromLocal8Bit(std::strerror(in.error))));
        return kExitFailed;
    }
    const bool encrypted = isEncryptedName(file);
    const QString notDecrypted =
        QStringLiteral("ERROR: File ") + file + QStringLiteral(" not successfully decrypted.");
    if (encrypted && fileHasSealedMagic(in.fd.get()))
        return catSealed(in.fd.get(), notDecrypted);
    constexpr qint64 kChunk = qint64(kCipherBlockSize) * 4096;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    bool first = true;
    for (;;) {
        const qint64 got = readUpTo(in.fd.get(), buffer.data(), kChunk);
        if (got < 0) {
            error(QStringLiteral("ERROR: Cannot read ") + file + QStringLiteral(" Reason: ") +
                  QString::fromLocal8Bit(std::strerror(errno)));
            wipe(buffer);
            return kExitFailed;
        }
        if (got == 0)
            break;
        if (encrypted) {
            auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
            cipherBlocks(bytes, std::size_t(got), keys, false);
            if (first && jpegCheck && !hasJpegStart(bytes, std::size_t(got))) {
                error(notDecrypted + QStringLiteral(" Reason: it does not decrypt to a JPEG "
                                                    "file with this password"));
                wipe(buffer);
                return kExitFailed;
            }
        }
        first = false;
        if (!writeAll(STDOUT_FILENO, buffer.constData(), got)) {
            error(QStringLiteral("ERROR: Cannot write to standard output. Reason: ") +
                  QString::fromLocal8Bit(std::strerror(errno)));
            wipe(buffer);
            return kExitFailed;
        }
    }
    buffer.fill('\0');
    if (encrypted && first && jpegCheck) {
        error(notDecrypted + QStringLiteral(" Reason: the file is empty"));
        return kExitFailed;
    }
    return kExitOk;
}

// Path, width, height and size of each picture, an encrypted one decrypted
// in memory.
int runInfo(const QStringList& files, const CipherKeys& keys) {
    int status = kExitOk;
    for (const QString& file : files) {
        const qint32 size = fileSize(file);
        LoadedPicture loaded;
        const bool ran = runCommand([&] { loaded = loadPictureFile(file, keys); });
        if (!ran || !loaded.shown()) {
            status = kExitFailed;
            continue;
        }
        std::printf("%s\twidth %d\theight %d\tsize %d\n", encodePath(file).constData(),
                    loaded.picture.width(), loaded.picture.height(), size);
        flushLine();
    }
    return status;
}

constexpr int kDefaultThumbnailSize = 256;
constexpr int kMaxThumbnailSize = 4096;

// A thumbnail of one picture as a small JPEG file on standard output. It is
// made and compressed in memory; a file that does not open to a picture
// writes nothing.
int runThumb(const QString& file, const CipherKeys& keys, int size) {
    const Thumbnail thumbnail = makeThumbnail(file, keys, size);
    if (thumbnail.state == ThumbnailState::Locked) {
        error(QStringLiteral("ERROR: File ") + file +
              QStringLiteral(" not successfully decrypted. Reason: ") + thumbnail.reason);
        return kExitFailed;
    }
    if (thumbnail.state != ThumbnailState::Picture) {
        error(QStringLiteral("ERROR: Cannot make a thumbnail of ") + file +
              QStringLiteral(" Reason: ") + thumbnail.reason);
        return kExitFailed;
    }
    const QByteArray jpeg = encodeThumbnailJpeg(thumbnail.image);
    if (jpeg.isEmpty()) {
        error(QStringLiteral("ERROR: Cannot make a thumbnail of ") + file +
              QStringLiteral(" Reason: the thumbnail could not be compressed"));
        return kExitFailed;
    }
    if (!writeAll(STDOUT_FILENO, jpeg.constData(), jpeg.size())) {
        error(QStringLiteral("ERROR: Cannot write to standard output. Reason: ") +
              QString::fromLocal8Bit(std::strerror(errno)));
        return kExitFailed;
    }
    return kExitOk;
}

// The value of --size: a whole number of pixels within the bounds.
std::optional<int> thumbnailSize(const QByteArray& text) {
    bool ok = false;
    const int size = text.toInt(&ok);
    if (!ok || size < 1 || size > kMaxThumbnailSize)
        return std::nullopt;
    return size;
}

} // namespace

int main(int argc, char* argv[]) {
    // The password and the keys live in this process: never in a core file.
    disableCoreDumps();
    // A file-size limit makes writes fail instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl-C and the like remove half-written files and give the terminal
    // its echo back.
    installSignalCleanup();

    bool passwordStdin = false;
    bool jpegCheck = true;
    bool seal = false;
    std::optional<int> size;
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
        } else if (!optionsDone && arg == "--no-jpeg-check") {
            jpegCheck = false;
        } else if (!optionsDone && arg == "--sealed") {
            seal = true;
        } else if (!optionsDone && (arg == "--size" || arg.startsWith("--size="))) {
            const bool joined = arg.startsWith("--size=");
            if (!joined && i + 1 >= argc) {
                error(QStringLiteral("ERROR: --size needs a number of pixels."));
                return kExitUsage;
            }
            const QByteArray value = joined ? arg.mid(7) : QByteArray(argv[++i]);
            size = thumbnailSize(value);
            if (!size) {
                error(QStringLiteral("ERROR: The thumbnail size must be 1 to %1 pixels, not ")
                          .arg(kMaxThumbnailSize) +
                      QString::fromLocal8Bit(value) + QStringLiteral("."));
                return kExitUsage;
            }
        } else if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.startsWith('-') && arg.size() > 1) {
            error(QStringLiteral("ERROR: Unknown option ") + QString::fromLocal8Bit(arg));
            std::fputs(kHelp, stderr);
            return kExitUsage;
        } else if (command.isEmpty()) {
            command = QString::fromLocal8Bit(arg);
        } else {
            files << decodePath(arg);
        }
    }
    const bool thumb = command == QLatin1String("thumb");
    const bool known = command == QLatin1String("encrypt") || command == QLatin1String("decrypt") ||
                       command == QLatin1String("cat") || command == QLatin1String("info") || thumb;
    if (!known || files.isEmpty() ||
        ((command == QLatin1String("cat") || thumb) && files.size() != 1)) {
        if (!command.isEmpty() && !known)
            error(QStringLiteral("ERROR: Unknown command ") + command);
        std::fputs(kHelp, stderr);
        return kExitUsage;
    }
    if (!jpegCheck && command != QLatin1String("cat")) {
        error(QStringLiteral("ERROR: --no-jpeg-check works only with cat."));
        return kExitUsage;
    }
    if (seal && command != QLatin1String("encrypt")) {
        error(QStringLiteral("ERROR: --sealed works only with encrypt."));
        return kExitUsage;
    }
    if (size && !thumb) {
        error(QStringLiteral("ERROR: --size works only with thumb."));
        return kExitUsage;
    }
    // A picture's bytes are no text for a terminal.
    if (thumb && ::isatty(STDOUT_FILENO)) {
        error(QStringLiteral("ERROR: Standard output is a terminal; redirect the thumbnail to a "
                             "file or a program."));
        return kExitUsage;
    }
    Secret secret;
    const bool encrypt = command == QLatin1String("encrypt");
    // Plain pictures need no password for info and thumb.
    const bool needsPassword = (command != QLatin1String("info") && !thumb) ||
                               std::any_of(files.begin(), files.end(), isEncryptedName);
    if (needsPassword && !readPassword(passwordStdin, encrypt, secret))
        return kExitUsage;
    int status;
    if (command == QLatin1String("info"))
        status = runInfo(files, secret.keys);
    else if (command == QLatin1String("cat"))
        status = runCat(files.first(), secret.keys, jpegCheck);
    else if (thumb)
        status = runThumb(files.first(), secret.keys, size.value_or(kDefaultThumbnailSize));
    else
        status = runEncryptOrDecrypt(files, encrypt, secret.keys, seal);
    return finishStandardOutput(status);
}
