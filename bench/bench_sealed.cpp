// Speed of the sealed format: prints the one key derivation (time and
// memory) by itself, sealing and opening one file in the page cache against
// openssl's AES-128-CTR on the same file, and Encrypt All of many files
// sealed against the classic format.
//
//   bench_sealed [size in MiB, default 256] [rounds, default 3]
//                [files, default 1000] [MB per file, default 2]

#include "benchsupport.h"
#include "crypto/sealedformat.h"
#include "files/filecommands.h"
#include "files/posixfile.h"
#include "messages.h"
#include "quietsink.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A file that begins like a JPEG picture, then pseudo-random bytes.
bool makeFile(const QString& path, qint64 size, quint64 seed) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    quint64 x = 0x9e3779b97f4a7c15ull ^ seed;
    for (qint64 done = 0; done < size; done += kChunk) {
        for (qint64 i = 0; i < kChunk; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(chunk.data() + i, &x, 8);
        }
        if (done == 0)
            std::memcpy(chunk.data(), "\xFF\xD8\xFF\xE0", 4);
        if (f.write(chunk.constData(), std::min(kChunk, size - done)) < 0)
            return false;
    }
    return true;
}

// The best wall-clock seconds of `rounds` runs; -1 when a run failed.
double best(int rounds, const std::function<bool()>& step) {
    double result = -1;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        if (!step())
            return -1;
        const double s = t.nsecsElapsed() / 1e9;
        if (result < 0 || s < result)
            result = s;
    }
    return result;
}

// Seals or opens `source` into a new `target`.
bool fileRun(const QString& source, const QString& target, bool seal, SealKeyring& keyring) {
    QFile::remove(target);
    const Fd in(retryOpen(encodePath(source), O_RDONLY));
    const Fd out(retryOpen(encodePath(target), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (!in.valid() || !out.valid())
        return false;
    return (seal ? sealFile(in.get(), out.get(), keyring)
                 : openSealedFile(in.get(), out.get(), keyring))
        .ok();
}

bool sameContent(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

long maxRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Encrypt All of `files` files of `megabytes` MB in a folder of their own.
double encryptAll(const QString& folder, int files, int megabytes, NewFileFormat format) {
    QDir().mkpath(folder);
    QStringList sources;
    for (int i = 0; i < files; ++i) {
        sources.append(folder + QStringLiteral("/p%1.jpg").arg(i));
        if (!makeFile(sources.last(), qint64(megabytes) * 1000 * 1000, quint64(i)))
            return -1;
    }
    // The new files on disk first, so neither run pays for their write-back.
    runProgram("sync", {});
    const CipherKeys keys{1234, 5678, 9012};
    int done = 0;
    QElapsedTimer t;
    t.start();
    runFileCommands(
        sources, true, keys,
        [&](const FileCommandResult& r, bool) {
            done += r.success();
            return true;
        },
        runFileCipher, format);
    const double s = t.nsecsElapsed() / 1e9;
    QDir(folder).removeRecursively();
    return done == files ? s : -1;
}

} // namespace

int main(int argc, char** argv) {
    const qint64 mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int files = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;
    const int megabytes = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2;
    QuietSink quiet;
    setMessageSink(&quiet);

    // 1. The key derivation alone, with the parameters of new files.
    SealKeyring& keyring = sealKeyring();
    keyring.setPassword("Bench1234");
    const long rssBefore = maxRssKiB();
    QElapsedTimer t;
    t.start();
    SealStatus status = SealStatus::Ok;
    sealBuffer(QByteArray("x"), keyring, &status);
    const double derivation = t.nsecsElapsed() / 1e9;
    const SealParameters p = kDefaultSealParameters;
    std::printf("key derivation: Argon2id, %u passes, %u MiB memory: %.3f s (peak RSS grew by "
                "%ld MiB); %d derivation(s)\n",
                p.opsLimit, p.memLimitKiB / 1024, derivation, (maxRssKiB() - rssBefore) / 1024,
                keyring.derivations());
    if (status != SealStatus::Ok)
        return 1;

    // 2. Sealing and opening one file (the key is derived already).
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.jpg"), sealed = dir.filePath("sealed.xxx"),
                  back = dir.filePath("back.jpg"), aes = dir.filePath("aes");
    if (!makeFile(plain, mib << 20, 1))
        return 1;
    sameContent(plain, plain); // into the page cache
    const double tSeal = best(rounds, [&] { return fileRun(plain, sealed, true, keyring); });
    const double tOpen = best(rounds, [&] { return fileRun(sealed, back, false, keyring); });
    const bool roundTrip = sameContent(plain, back);
    const double tSsl = best(rounds, [&] {
        QFile::remove(aes);
        return runProgram("openssl", {"enc", "-aes-128-ctr", "-pbkdf2", "-pass", "pass:x",
                                      "-nosalt", "-in", plain, "-out", aes});
    });
    const auto mbps = [&](double s) { return s > 0 ? double(mib << 20) / s / 1e6 : 0.0; };
    std::printf("file: %lld MiB in the page cache, best of %d rounds (wall clock)\n", mib, rounds);
    std::printf("%-28s %9s %10s %14s\n", "", "seconds", "MB/s", "time / openssl");
    const auto line = [&](const char* name, double s) {
        std::printf("%-28s %9.3f %10.0f %14.2f\n", name, s, mbps(s), tSsl > 0 ? s / tSsl : 0.0);
    };
    line("seal", tSeal);
    line("open", tOpen);
    line("openssl enc -aes-128-ctr", tSsl);
    std::printf("round trip: %s\n", roundTrip ? "identical" : "DIFFERENT");
    QFile::remove(sealed);
    QFile::remove(back);
    QFile::remove(aes);

    // 3. Encrypt All, classic and sealed, one run each.
    const double tClassic =
        encryptAll(dir.filePath("classic"), files, megabytes, NewFileFormat::Classic);
    const int derivationsBefore = keyring.derivations();
    const double tSealed =
        encryptAll(dir.filePath("sealed"), files, megabytes, NewFileFormat::Sealed);
    std::printf("Encrypt All, %d files of %d MB: classic %.3f s, sealed %.3f s (ratio %.2f); "
                "derivations during the sealed run: %d\n",
                files, megabytes, tClassic, tSealed, tClassic > 0 ? tSealed / tClassic : 0.0,
                keyring.derivations() - derivationsBefore);

    std::printf("ROW\tkey derivation (Argon2id %u MiB)\t%.4f\t-\t0\ts\n", p.memLimitKiB / 1024,
                derivation);
    std::printf("ROW\tseal %lld MiB\t%.4f\topenssl enc -aes-128-ctr\t%.4f\ts\n", mib, tSeal, tSsl);
    std::printf("ROW\topen sealed %lld MiB\t%.4f\topenssl enc -aes-128-ctr\t%.4f\ts\n", mib, tOpen,
                tSsl);
    std::printf("ROW\tEncrypt All sealed, %d x %d MB\t%.4f\tEncrypt All classic\t%.4f\ts\n", files,
                megabytes, tSealed, tClassic);
    return roundTrip && tSealed > 0 && tClassic > 0 ? 0 : 1;
}
