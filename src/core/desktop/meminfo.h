#pragma once

#include <QLocale>
#include <QString>

// The machine's memory as shown in the About box.
struct MemoryStatus {
    quint64 totalBytes = 0; // total physical memory
    int loadPercent = 0;    // share of physical memory in use, 0 to 100
    friend bool operator==(const MemoryStatus&, const MemoryStatus&) = default;
};

// Parses the text of /proc/meminfo (MemTotal, and MemAvailable or, on old
// kernels, MemFree + Buffers + Cached). Zeroes when MemTotal is missing.
MemoryStatus parseMemInfo(const QByteArray& text);

// Reads /proc/meminfo, or sysinfo(2) when it cannot be read.
MemoryStatus readMemoryStatus();

// The total memory figure: bytes / 1024 rounded to a whole number, digits
// grouped by thousands with the locale's separator, then " KB".
QString formatTotalMemory(quint64 totalBytes, const QLocale& locale = QLocale::system());

// The memory load figure: the number, a blank and "%".
QString formatMemoryLoad(int percent);
