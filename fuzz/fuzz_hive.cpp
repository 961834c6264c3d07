// The settings hive parser: a hand-edited or damaged hive file must be
// either read or reported, never crash or be rewritten. A hive that reads
// must still read after a value was saved into it, with its other values
// unchanged.

#include "apperror.h"
#include "fuzzsupport.h"
#include "settings/settingshive.h"

#include <QScopeGuard>

#include <optional>

namespace {

const QString kKey = QStringLiteral("Software\\Brindlecove Software\\Tessaryn\\Options");

// A value read as text; no value when the read raised.
std::optional<QString> readText(SettingsHive& reg, const QString& key, const QString& name) {
    try {
        return reg.readString(key, name, QStringLiteral("<default>"));
    } catch (const AppError&) {
        return std::nullopt;
    }
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietSink& sink = quietSink();
    // A damaged hive is reported once per file and run, so every input gets
    // a file name of its own.
    static quint64 inputs = 0;
    const QString hive =
        scratchFolder() + QStringLiteral("/registry-%1.reg").arg(QString::number(++inputs));
    const auto removeHive = qScopeGuard([&] { QFile::remove(hive); });
    if (!writeWhole(hive, reinterpret_cast<const char*>(data), size))
        return 0;
    sink.reset();
    SettingsHive reg(hive);

    const auto before = readText(reg, kKey, QStringLiteral("Scale"));
    const auto shortBefore = [&]() -> std::optional<QByteArray> {
        try {
            return reg.readBinary(kKey, QStringLiteral("Short"), QByteArray("<d>"));
        } catch (const AppError&) {
            return std::nullopt;
        }
    }();
    try {
        reg.readInteger(kKey, QStringLiteral("Scale"), 0);
    } catch (const AppError&) {
    }
    try {
        reg.readBoolean(kKey, QStringLiteral("Flag"), false);
    } catch (const AppError&) {
    }

    const bool unreadable = sink.errors > 0;
    const QByteArray original(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        reg.writeString(QStringLiteral("Software\\Fuzz"), QStringLiteral("Written"),
                        QStringLiteral("value \"quoted\" \\ back"));
    } catch (const AppError&) {
    }

    if (unreadable) {
        // A hive that cannot be read is never rewritten.
        FUZZ_CHECK(readBytes(hive) == original);
        return 0;
    }
    // The rewritten hive reads again, holds the new value and kept the old.
    sink.reset();
    FUZZ_CHECK(readText(reg, QStringLiteral("Software\\Fuzz"), QStringLiteral("Written")) ==
               QStringLiteral("value \"quoted\" \\ back"));
    FUZZ_CHECK(sink.errors == 0);
    FUZZ_CHECK(readText(reg, kKey, QStringLiteral("Scale")) == before);
    try {
        FUZZ_CHECK(reg.readBinary(kKey, QStringLiteral("Short"), QByteArray("<d>")) == shortBefore);
    } catch (const AppError&) {
        FUZZ_CHECK(!shortBefore);
    }
    return 0;
}
