/*
 * Finds the JPEG thumbnail stored in a JPEG's EXIF block and returns where its bytes lie in the
 * given buffer. findExifThumbnail walks the segment markers to the first APP1 segment that starts
 * with the Exif header. It hands the TIFF structure inside to thumbnailInTiff through a TiffReader
 * that applies the byte order. thumbnailInTiff reads IFD0 only to reach IFD1, collects the
 * thumbnail's offset, length and compression tags there, and checks that the span fits and starts
 * with a start-of-image marker. Any malformed or missing part gives no value.
 */
#include "pictures/exifthumbnail.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char kMarkerStart = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kApp1 = 0xE1;
constexpr char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr qsizetype kExifHeaderSize = sizeof kExifHeader;

constexpr std::uint16_t kTagCompression = 0x0103;
constexpr std::uint16_t kTagJpegOffset = 0x0201; // JPEGInterchangeFormat
constexpr std::uint16_t kTagJpegLength = 0x0202; // JPEGInterchangeFormatLength
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kCompressionJpeg = 6;
constexpr std::uint16_t kCompressionOldJpeg = 7;
constexpr qsizetype kIfdEntrySize = 12;

// The TIFF structure inside the EXIF block, read in its own byte order with
// every access checked against its end.
class TiffReader {
public:
    TiffReader(const unsigned char* data, qsizetype size, bool bigEndian)
        : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

    // Written as length <= size - offset so that no sum can overflow; u16 and u32 do not check
    // bounds, so callers must call has first.
    bool has(qsizetype offset, qsizetype length) const {
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }
    std::uint16_t u16(qsizetype at) const {
        const unsigned char* p = m_data + at;
        return m_bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t u32(qsizetype at) const {
        const unsigned char* p = m_data + at;
        return m_bigEndian ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                                 std::uint32_t(p[2]) << 8 | p[3]
                           : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                                 std::uint32_t(p[1]) << 8 | p[0];
    }
    qsizetype size() const { return m_size; }
    const unsigned char* data() const { return m_data; }

private:
    const unsigned char* m_data;
    qsizetype m_size;
    bool m_bigEndian;
};

// One directory: its entry count and where its entries start, or nothing
// when the directory does not fit in the structure.
struct Ifd {
    // Byte offset of the first 12-byte entry within the TIFF structure.
    qsizetype entries = 0;
    int count = 0;
    // Offset of the 4-byte link to the next directory, which follows the entries.
    qsizetype nextOffsetAt = 0;
};

std::optional<Ifd> readIfd(const TiffReader& tiff, std::uint32_t offset) {
    // Directories start after the 8-byte TIFF header.
    if (offset < 8 || !tiff.has(offset, 2))
        return std::nullopt;
    Ifd ifd;
    ifd.count = tiff.u16(offset);
    ifd.entries = qsizetype(offset) + 2;
    // Example: offset 8 with 3 entries gives entries at 10 and the link at 46, and the check needs
    // bytes 10..49, so the size must be at least 50.
    ifd.nextOffsetAt = ifd.entries + qsizetype(ifd.count) * kIfdEntrySize;
    if (!tiff.has(ifd.entries, qsizetype(ifd.count) * kIfdEntrySize + 4))
        return std::nullopt;
    return ifd;
}

// An entry's value when it is one SHORT or one LONG (held in the entry).
std::optional<std::uint32_t> numberValue(const TiffReader& tiff, qsizetype entry) {
    // An entry holds tag (2 bytes), type (2), count (4) and a 4-byte value field; a single SHORT
    // sits in the first two bytes of that field.
    const std::uint16_t type = tiff.u16(entry + 2);
    if (tiff.u32(entry + 4) != 1)
        return std::nullopt;
    if (type == kTypeShort)
        return tiff.u16(entry + 8);
    if (type == kTypeLong)
        return tiff.u32(entry + 8);
    return std::nullopt;
}

// The thumbnail named by IFD1 of the TIFF structure, relative to its start.
std::optional<ExifThumbnailSpan> thumbnailInTiff(const TiffReader& tiff) {
    if (tiff.size() < 8)
        return std::nullopt;
    // 42 is the TIFF magic number, read in the byte order given by the header.
    if (tiff.u16(2) != 42)
        return std::nullopt;
    const std::uint32_t ifd0Offset = tiff.u32(4);
    const std::optional<Ifd> ifd0 = readIfd(tiff, ifd0Offset);
    if (!ifd0)
        return std::nullopt;
    // readIfd checked that the 4-byte link at nextOffsetAt lies in bounds.
    const std::uint32_t ifd1Offset = tiff.u32(ifd0->nextOffsetAt);
    // IFD1 is the one directory followed; one that is IFD0 again is a cycle.
    if (ifd1Offset == 0 || ifd1Offset == ifd0Offset)
        return std::nullopt;
    const std::optional<Ifd> ifd1 = readIfd(tiff, ifd1Offset);
    if (!ifd1)
        return std::nullopt;
    std::optional<std::uint32_t> offset, length, compression;
    for (int i = 0; i < ifd1->count; ++i) {
        const qsizetype entry = ifd1->entries + qsizetype(i) * kIfdEntrySize;
        const std::uint16_t tag = tiff.u16(entry);
        // If a tag repeats, the last entry wins.
        if (tag == kTagJpegOffset)
            offset = numberValue(tiff, entry);
        else if (tag == kTagJpegLength)
            length = numberValue(tiff, entry);
        else if (tag == kTagCompression)
            compression = numberValue(tiff, entry);
    }
    // A missing compression tag is accepted; only an explicit non-JPEG value rejects.
    if (compression && *compression != kCompressionJpeg && *compression != kCompressionOldJpeg)
        return std::nullopt; // an uncompressed (TIFF strips) thumbnail
    // Offsets below 8 would point into the TIFF header; a length of at least 4 guarantees the two
    // marker bytes read next exist.
    if (!offset || !length || *offset < 8 || *length < 4 || !tiff.has(*offset, *length))
        return std::nullopt;
    const unsigned char* start = tiff.data() + *offset;
    if (start[0] != kMarkerStart || start[1] != kStartOfImage)
        return std::nullopt;
    return ExifThumbnailSpan{qsizetype(*offset), qsizetype(*length)};
}

} // namespace

std::optional<ExifThumbnailSpan> findExifThumbnail(QByteArrayView jpeg) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    const qsizetype size = jpeg.size();
    if (size < 4 || bytes[0] != kMarkerStart || bytes[1] != kStartOfImage)
        return std::nullopt;
    // The markers before the picture data; each step moves forward, so the
    // walk ends within the bytes given.
    qsizetype at = 2;
    // Four bytes are needed to read a marker and its length.
    while (at + 4 <= size) {
        if (bytes[at] != kMarkerStart)
            return std::nullopt;
        const unsigned char marker = bytes[at + 1];
        // Consecutive FF bytes are padding before the real marker byte.
        if (marker == kMarkerStart) { // fill byte
            ++at;
            continue;
        }
        // Start of scan or end of image means the header segments are over and no EXIF block came
        // before them.
        if (marker == kStartOfScan || marker == kEndOfImage)
            return std::nullopt;
        // Standalone markers (TEM and RST0..RST7) carry no length field.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        // The length is big-endian and counts its own two bytes; the check makes sure the whole
        // segment lies within the buffer.
        const qsizetype length = qsizetype(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2 || length > size - at - 2)
            return std::nullopt;
        const qsizetype body = at + 4;
        const qsizetype bodySize = length - 2;
        // Only the first APP1 segment with the Exif header is examined; if it yields no thumbnail,
        // later segments are not searched.
        if (marker == kApp1 && bodySize >= kExifHeaderSize &&
            std::memcmp(bytes + body, kExifHeader, kExifHeaderSize) == 0) {
            const qsizetype tiffAt = body + kExifHeaderSize;
            const qsizetype tiffSize = bodySize - kExifHeaderSize;
            if (tiffSize < 8)
                return std::nullopt;
            const bool little = bytes[tiffAt] == 'I' && bytes[tiffAt + 1] == 'I';
            const bool big = bytes[tiffAt] == 'M' && bytes[tiffAt + 1] == 'M';
            if (!little && !big)
                return std::nullopt;
            const std::optional<ExifThumbnailSpan> found =
                thumbnailInTiff(TiffReader(bytes + tiffAt, tiffSize, big));
            if (!found)
                return std::nullopt;
            // The thumbnail offset is relative to the TIFF start, so tiffAt is added to make it
            // relative to the whole buffer.
            return ExifThumbnailSpan{tiffAt + found->offset, found->length};
        }
        // Example: a segment at 2 with length 16 moves the walk to 2 + 2 + 16 = 20.
        at += 2 + length;
    }
    return std::nullopt;
}
