#include "crypto/processhardening.h"

#include <QString>

#include <sys/prctl.h>
#include <sys/resource.h>

bool disableCoreDumps() {
    const bool notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const rlimit none{0, 0};
    const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return notDumpable && noCore;
}

void wipeSharedText(QString& text) {
    // Text in read-only program data (a literal) holds no secret and cannot
    // be written; heap text is written where it is, shared or not.
    if (!text.isEmpty() && text.data_ptr().isMutable()) {
        auto* p = const_cast<volatile char16_t*>(
            reinterpret_cast<const volatile char16_t*>(text.constData()));
        for (qsizetype i = 0; i < text.size(); ++i)
            p[i] = 0;
    }
    text.clear();
}
