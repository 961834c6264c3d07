// The list file reader: any bytes must split into entries without a crash,
// and the entries must survive a write and a second read unchanged, byte for
// byte.

#include "files/listfile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList entries = parseListFile(content);

    for (const QString& entry : entries) {
        const QByteArray bytes = entryToBytes(entry);
        FUZZ_CHECK(!bytes.contains('\r') && !bytes.contains('\n') && !bytes.contains('\0'));
        FUZZ_CHECK(entryFromBytes(bytes) == entry);
        // Every entry is a piece of the file as it was.
        FUZZ_CHECK(content.contains(bytes));
    }

    const QByteArray written = formatListFile(entries);
    FUZZ_CHECK(parseListFile(written) == entries);
    // Reading stops at a NUL, so what was read is never longer than what
    // was there, apart from the line ends written after every entry.
    FUZZ_CHECK(written.size() <= content.size() + 2 * entries.size());
    return 0;
}
