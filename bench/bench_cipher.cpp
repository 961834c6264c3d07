// Speed of the file cipher against what a user could do instead: prints, for
// one file in the page cache, EncryptFile encrypting and decrypting it, a
// plain copy with dd (the floor for any program that reads, transforms and
// writes every byte) and openssl's AES-128-CTR, as MB/s and as ratios.
//
//   bench_cipher [size in MiB, default 256] [rounds, default 3]

#include "benchsupport.h"
#include "crypto/filecipher.h"
#include "messages.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

// Fills the file in 1 MiB chunks, each 8-byte slot taking the next state of a shift-and-xor
// generator, so the bytes do not repeat in any simple way. It returns false if the open or any
// write fails. Main always passes whole MiB, so every chunk is written in full.
bool makeFile(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    quint64 x = 0x9e3779b97f4a7c15ull;
    for (qint64 done = 0; done < size; done += kChunk) {
        // kChunk is a multiple of 8, so the 8-byte copy never runs past the end of the chunk.
        for (qint64 i = 0; i < kChunk; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(chunk.data() + i, &x, 8);
        }
        // The min trims only a final partial chunk. For example, 2.5 MiB would be written as 1
        // MiB, 1 MiB and 0.5 MiB.
        if (f.write(chunk.constData(), std::min(kChunk, size - done)) < 0)
            return false;
    }
    return true;
}

// Sizes are compared first, so files of different lengths give false without being read. Because
// the sizes match, fb reaches its end together with fa. Main also calls this with one file twice,
// just to read it into the page cache.
bool sameContent(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
}

// A value of -1 in both fields marks a contender whose step failed.
struct Timing {
    double wall = -1; // seconds
    double cpu = -1;  // user + system seconds, this process and its children
};

// RUSAGE_CHILDREN counts only children that have ended and been waited for. Taking the difference
// across a step therefore includes a finished dd, openssl or gpg run.
double cpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
                 u.ru_stime.tv_usec / 1e6;
    }
    return total;
}

// The best of `rounds` runs by wall clock; the target is removed before
// each round so every contender creates its file afresh.
Timing best(int rounds, const QString& target, const std::function<bool()>& step) {
    Timing result;
    for (int i = 0; i < rounds; ++i) {
        // An empty target is used for the in-memory runs, which create no file.
        if (!target.isEmpty())
            QFile::remove(target);
        QElapsedTimer t;
        const double cpu0 = cpuSeconds();
        t.start();
        // One failed round throws away the earlier ones: the whole result becomes -1, -1.
        if (!step())
            return Timing{};
        const double s = t.nsecsElapsed() / 1e9;
        // The CPU time kept is that of the fastest wall-clock round, not the smallest CPU time.
        if (result.wall < 0 || s < result.wall)
            result = Timing{s, cpuSeconds() - cpu0};
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 from atoi, which is raised to 1. mib is 64-bit, so the shift
    // below cannot overflow; for example, 256 << 20 is 268435456 bytes.
    const qint64 mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const qint64 size = mib << 20;

    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.jpg"), enc = dir.filePath("plain.xxx"),
                  dec = dir.filePath("back.jpg"), copy = dir.filePath("copy"),
                  aes = dir.filePath("aes");
    if (!makeFile(plain, size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(plain));
        return 1;
    }
    // Bring it into the page cache.
    sameContent(plain, plain);

    // The same fixed keys encrypt and decrypt, so the decrypted file can be compared with the
    // plain one.
    const CipherKeys keys{1234, 5678, 9012};
    FileCipher cipher;
    const Timing tEnc =
        best(rounds, enc, [&] { return cipher.cipherWithKeys(plain, enc, true, keys) == size; });
    const Timing tDec =
        best(rounds, dec, [&] { return cipher.cipherWithKeys(enc, dec, false, keys) == size; });
    // This compares the output of the last decrypt round.
    const bool roundTrip = sameContent(plain, dec);
    // dd and cp share the copy target, and best removes it before each round.
    const Timing tDd = best(rounds, copy, [&] {
        return runProgram("dd", {"if=" + plain, "of=" + copy, "bs=1M", "status=none"});
    });
    // The openssl timing includes deriving its key from the -pass value with PBKDF2.
    const Timing tSsl = best(rounds, aes, [&] {
        return runProgram("openssl", {"enc", "-aes-128-ctr", "-pbkdf2", "-pass", "pass:x",
                                      "-nosalt", "-in", plain, "-out", aes});
    });

    // cp and gpg are timed only for the table and the ROW lines. They do not affect the goals.
    const Timing tCp = best(rounds, copy, [&] { return runProgram("cp", {plain, copy}); });
    const QString gpgHome = dir.filePath("gnupg"), gpgOut = dir.filePath("gpg");
    // With a private, owner-only home folder, gpg neither reads nor changes the user's own
    // keyring.
    QDir().mkpath(gpgHome);
    QFile::setPermissions(gpgHome,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const Timing tGpg = best(rounds, gpgOut, [&] {
        return runProgram("gpg",
                          {"--homedir", gpgHome, "--batch", "--yes", "--quiet", "--pinentry-mode",
                           "loopback", "--passphrase", "x", "--symmetric", "--cipher-algo",
                           "AES128", "--compress-algo", "none", "-o", gpgOut, plain});
    });

    // The transform alone, on one chunk of the file run (it stays in the
    // processor's cache), grouped blocks against one byte after another.
    QByteArray buffer(kCipherBlockSize * 4096, 'a');
    // The buffer is encrypted in place over and over. Its changing content has no effect on the
    // timing.
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    constexpr int kRepeats = 64;
    const Timing tBlocks = best(rounds, QString(), [&] {
        for (int i = 0; i < kRepeats; ++i)
            cipherBlocks(bytes, buffer.size(), keys, true);
        return true;
    });
    // This runs for a single round with kRepeats / 8 = 8 passes, so its MB/s below divides by size
    // × 64 / 8.
    const Timing tScalar = best(1, QString(), [&] {
        for (int i = 0; i < kRepeats / 8; ++i)
            for (qsizetype at = 0; at < buffer.size(); at += kCipherBlockSize)
                cipherBlock(bytes + at, kCipherBlockSize, keys, true);
        return true;
    });

    // Returns 0 for a failed (-1) or zero time instead of dividing by it.
    auto mbps = [](double bytesCount, double s) { return s > 0 ? bytesCount / s / 1e6 : 0.0; };
    std::printf("file: %lld MiB in the page cache, best of %d rounds (wall clock; CPU = user + "
                "system time of the best round)\n",
                mib, rounds);
    std::printf("%-28s %9s %9s %10s %12s %14s\n", "", "seconds", "CPU s", "MB/s", "time / dd",
                "time / openssl");
    auto line = [&](const char* name, const Timing& t) {
        // A ratio column shows 0 when dd or openssl failed.
        std::printf("%-28s %9.3f %9.3f %10.0f %12.2f %14.2f\n", name, t.wall, t.cpu,
                    mbps(size, t.wall), tDd.wall > 0 ? t.wall / tDd.wall : 0.0,
                    tSsl.wall > 0 ? t.wall / tSsl.wall : 0.0);
    };
    line("EncryptFile, encrypt", tEnc);
    line("EncryptFile, decrypt", tDec);
    line("dd bs=1M (copy)", tDd);
    line("openssl enc -aes-128-ctr", tSsl);
    line("cp", tCp);
    line("gpg --symmetric (AES128)", tGpg);
    std::printf("round trip: %s\n", roundTrip ? "identical" : "DIFFERENT");
    std::printf("transform only, one 1 MB chunk in cache: blocks side by side %.0f MB/s, one byte "
                "after another %.0f MB/s\n",
                mbps(double(buffer.size()) * kRepeats, tBlocks.wall),
                mbps(double(buffer.size()) * kRepeats / 8, tScalar.wall));
    // For example, if dd takes 0.20 s, encrypt and decrypt must each take at most 0.30 s and also
    // beat openssl. A failed openssl run (-1) makes the goals not met.
    const bool goals = tEnc.wall > 0 && tDec.wall > 0 && tEnc.wall <= 1.5 * tDd.wall &&
                       tDec.wall <= 1.5 * tDd.wall && tEnc.wall < tSsl.wall &&
                       tDec.wall < tSsl.wall;
    std::printf("goals (within 1.5x dd, faster than openssl): %s\n", goals ? "met" : "NOT met");
    // One line per comparison for scripts: ROW, what, ours, peer, peer's, unit.
    const auto row = [](const char* what, const Timing& ours, const char* peer, const Timing& t) {
        std::printf("ROW\t%s\t%.4f\t%s\t%.4f\ts\n", what, ours.wall, peer, t.wall);
    };
    // snprintf cuts off anything past 63 characters. "EncryptFile decrypt 256 MiB" fits easily.
    char what[64];
    std::snprintf(what, sizeof what, "EncryptFile %lld MiB", mib);
    row(what, tEnc, "cp", tCp);
    row(what, tEnc, "openssl enc -aes-128-ctr", tSsl);
    row(what, tEnc, "gpg --symmetric", tGpg);
    std::snprintf(what, sizeof what, "EncryptFile decrypt %lld MiB", mib);
    row(what, tDec, "dd bs=1M", tDd);
    // The exit status depends only on the round trip, not on whether the goals were met.
    return roundTrip ? 0 : 1;
}
