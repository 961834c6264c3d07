/*
 * Finds the machine's total memory and the share of it in use, and formats both figures for
 * display. parseMemInfo collects byte values from /proc/meminfo text. loadOf turns a total and an
 * available figure into a rounded percentage. readMemoryStatus uses the parsed result only when it
 * has a non-zero total; otherwise it falls back to sysinfo(2).
 */
#include "desktop/meminfo.h"

#include <QFile>

#include <cmath>
#include <sys/sysinfo.h>

namespace {

// Rounds half up. Example: total 1000 and available 335 give (665*100 + 500) / 1000 = 67. Clamping
// available to total keeps the result at most 100 and stops the unsigned subtraction from
// wrapping. A zero total returns 0 instead of dividing by zero.
int loadOf(quint64 total, quint64 available) {
    if (total == 0)
        return 0;
    if (available > total)
        available = total;
    return int(((total - available) * 100 + total / 2) / total);
}

} // namespace

MemoryStatus parseMemInfo(const QByteArray& text) {
    quint64 total = 0, available = 0, free = 0, buffers = 0, cached = 0;
    bool haveTotal = false, haveAvailable = false;
    for (const QByteArray& raw : text.split('\n')) {
        const qsizetype colon = raw.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = raw.left(colon).trimmed();
        // simplified() collapses the run of blanks, so "  8000 kB" becomes "8000 kB" and the " kB"
        // test matches.
        QByteArray rest = raw.mid(colon + 1).simplified();
        quint64 factor = 1;
        // Values given in kB are turned into bytes. A value without a unit is kept as a plain
        // count.
        if (rest.endsWith(" kB")) {
            rest.chop(3);
            factor = 1024;
        }
        bool ok = false;
        const quint64 value = rest.toULongLong(&ok) * factor;
        // Lines whose value is not a number are skipped, and so is any key that is not used below.
        if (!ok)
            continue;
        if (key == "MemTotal") {
            total = value;
            haveTotal = true;
        } else if (key == "MemAvailable") {
            available = value;
            haveAvailable = true;
        } else if (key == "MemFree") {
            free = value;
        } else if (key == "Buffers") {
            buffers = value;
        } else if (key == "Cached") {
            cached = value;
        }
    }
    if (!haveTotal)
        return {};
    if (!haveAvailable)
        available = free + buffers + cached;
    return {total, loadOf(total, available)};
}

MemoryStatus readMemoryStatus() {
    QFile f(QStringLiteral("/proc/meminfo"));
    if (f.open(QIODevice::ReadOnly)) {
        const MemoryStatus s = parseMemInfo(f.readAll());
        if (s.totalBytes > 0)
            return s;
    }
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return {};
    // A mem_unit of 0 is treated as 1 byte, so the figures are not multiplied away to zero.
    const quint64 unit = info.mem_unit ? info.mem_unit : 1;
    const quint64 total = quint64(info.totalram) * unit;
    const quint64 available = (quint64(info.freeram) + quint64(info.bufferram)) * unit;
    return {total, loadOf(total, available)};
}

QString formatTotalMemory(quint64 totalBytes, const QLocale& locale) {
    // Example: 8,589,934,592 bytes / 1024 = 8388608. The 7 digits get a separator before index 1
    // and index 4, giving "8,388,608 KB" with a comma separator.
    const auto kb = static_cast<qulonglong>(std::llround(double(totalBytes) / 1024.0));
    const QString digits = QString::number(kb);
    const QString separator = locale.groupSeparator();
    QString grouped;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            grouped += separator;
        grouped += digits.at(i);
    }
    return grouped + QStringLiteral(" KB");
}

QString formatMemoryLoad(int percent) {
    // "%%" prints a literal percent sign, so 42 becomes "42 %".
    return QString::asprintf("%d %%", percent);
}
