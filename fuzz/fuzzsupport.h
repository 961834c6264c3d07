#pragma once

// Shared pieces of the fuzz targets: a message sink that keeps quiet, a
// scratch folder in memory, and a check that aborts with a reason.

#include "messages.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// Counts messages instead of showing them.
class QuietSink final : public MessageSink {
public:
    void information(const QString&) override { ++informations; }
    void error(const QString& text) override {
        ++errors;
        lastError = text;
    }
    bool question(const QString&) override { return false; }
    void reset() {
        informations = errors = 0;
        lastError.clear();
    }
    int informations = 0;
    int errors = 0;
    QString lastError;
};

inline QuietSink& quietSink() {
    static QuietSink sink;
    static const bool installed = (setMessageSink(&sink), true);
    (void)installed;
    return sink;
}

// A scratch folder that lives as long as the fuzzing process, in /dev/shm
// when there is one so the many small writes stay in memory.
inline QString scratchFolder() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/tessaryn-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tessaryn-fuzz-XXXXXX"));
    return dir.path();
}

inline bool writeWhole(const QString& path, const char* data, size_t size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data, qint64(size)) == qint64(size);
}

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);         \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
