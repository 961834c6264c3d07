/*
 * Builds JPEG byte arrays in memory for tests and damages them in chosen ways. compressRows drives
 * libjpeg's compressor with a callback that fills one row at a time. makeJpeg feeds it the
 * gradient-and-checkerboard pattern from fixturePixel, converted to the fixture's kind, and
 * makeSolidJpeg feeds one colour. patchFrameHeader and progressiveWithBadLaterScan edit finished
 * bytes rather than re-encoding. withExifThumbnail splices a hand-built EXIF segment after the
 * start marker using the TiffWriter and segment helpers; each call returns a new array and nothing
 * is shared between calls.
 */
#include "jpegfixtures.h"

#include <QFile>

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

void fixturePixel(int x, int y, int width, int height, unsigned char rgb[3]) {
    // Red rises from 0 at the left edge to 255 at the right: with width 64, x = 63 gives 63 * 255
    // / 63 = 255. std::max keeps a one-pixel-wide picture from dividing by zero, and its only
    // column gets 0.
    rgb[0] = static_cast<unsigned char>(x * 255 / std::max(1, width - 1));
    rgb[1] = static_cast<unsigned char>(y * 255 / std::max(1, height - 1));
    // Blue alternates between 200 and 40 in 8 by 8 blocks: pixel (9, 3) lies in block (1, 0),
    // whose sum is odd, so it gets 200.
    rgb[2] = static_cast<unsigned char>(((x / 8 + y / 8) % 2) ? 200 : 40);
}

QByteArray compressRows(const JpegFixture& f,
                        const std::function<void(int y, unsigned char* row)>& fillRow) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(f.width);
    cinfo.image_height = static_cast<JDIMENSION>(f.height);
    const int comps = fixtureComponents(f.kind);
    cinfo.input_components = comps;
    // The input colour space must be set before jpeg_set_defaults, which derives the stored colour
    // space and component setup from it.
    switch (f.kind) {
    case JpegFixture::Kind::Color:
        cinfo.in_color_space = JCS_RGB;
        break;
    case JpegFixture::Kind::Gray:
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegFixture::Kind::Cmyk:
        cinfo.in_color_space = JCS_CMYK;
        break;
    }
    jpeg_set_defaults(&cinfo);
    // This is set after jpeg_set_defaults so the defaults do not overwrite the fixture's choice.
    if (f.kind == JpegFixture::Kind::Cmyk)
        cinfo.write_Adobe_marker = f.adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, f.quality, TRUE);
    if (f.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // One row buffer is reused for every scanline, so fillRow must write all width * comps bytes
    // each time or the previous row's values remain.
    std::vector<unsigned char> row(static_cast<size_t>(f.width) * comps);
    while (cinfo.next_scanline < cinfo.image_height) {
        fillRow(static_cast<int>(cinfo.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The bytes are copied into the QByteArray before the buffer libjpeg allocated is released
    // below.
    QByteArray result(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
    jpeg_destroy_compress(&cinfo);
    free(out);
    return result;
}

QByteArray makeJpeg(const JpegFixture& f) {
    const int comps = fixtureComponents(f.kind);
    return compressRows(f, [&](int y, unsigned char* row) {
        for (int x = 0; x < f.width; ++x) {
            unsigned char rgb[3];
            fixturePixel(x, y, f.width, f.height, rgb);
            unsigned char* p = row + static_cast<size_t>(x) * comps;
            if (comps == 1) {
                // Grey uses integer weights that sum to 100: rgb (255, 0, 200) becomes (7650 + 0 +
                // 2200) / 100 = 98.
                p[0] = static_cast<unsigned char>((rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11) / 100);
            } else if (comps == 3) {
                p[0] = rgb[0];
                p[1] = rgb[1];
                p[2] = rgb[2];
            } else {
                // Plain CMY with no black, stored inverted when Adobe-style.
                const unsigned char k = 255;
                // For rgb (255, 0, 40) an Adobe fixture stores 255, 0, 40 with K 255, while the
                // plain one stores 0, 255, 215 with K 0.
                for (int c = 0; c < 3; ++c)
                    p[c] = f.adobeMarker ? rgb[c] : static_cast<unsigned char>(255 - rgb[c]);
                p[3] = f.adobeMarker ? k : 0;
            }
        }
    });
}

QByteArray patchFrameHeader(const QByteArray& jpeg, int width, int height, int precision) {
    QByteArray bytes = jpeg;
    // The loop starts at 2 to step over the start-of-image marker. The bound i + 9 < size keeps
    // every byte written below, up to i + 8, inside the array.
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) != 0xFF)
            continue;
        // These are the baseline, extended and progressive frame headers. After two length bytes
        // come precision at i + 4, then height and width, each big-endian. Only the first match is
        // patched; width 300, for example, is written as 0x01, 0x2C.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            bytes[i + 4] = static_cast<char>(precision);
            bytes[i + 5] = static_cast<char>((height >> 8) & 0xFF);
            bytes[i + 6] = static_cast<char>(height & 0xFF);
            bytes[i + 7] = static_cast<char>((width >> 8) & 0xFF);
            bytes[i + 8] = static_cast<char>(width & 0xFF);
            return bytes;
        }
    }
    return QByteArray();
}

QByteArray progressiveWithBadLaterScan() {
    JpegFixture f;
    f.width = 80;
    f.height = 60;
    f.progressive = true;
    QByteArray bytes = makeJpeg(f);
    int sos = 0;
    // The loop counts start-of-scan markers and edits the second. Offset i + 5 lies past the two
    // length bytes and the component count, and the bound keeps it in range.
    for (qsizetype i = 0; i + 5 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == 0xFF &&
            static_cast<unsigned char>(bytes[i + 1]) == 0xDA && ++sos == 2) {
            bytes[i + 5] = 9; // first component selector of the scan
            return bytes;
        }
    }
    return QByteArray();
}

QByteArray makeSolidJpeg(int width, int height, unsigned char red, unsigned char green,
                         unsigned char blue) {
    JpegFixture f;
    f.width = width;
    f.height = height;
    // The default fixture kind is colour, so each row holds three bytes per pixel. The row number
    // is ignored because every row is the same.
    return compressRows(f, [&](int, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            row[x * 3] = red;
            row[x * 3 + 1] = green;
            row[x * 3 + 2] = blue;
        }
    });
}

namespace {

// TIFF numbers in the block's byte order.
class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian) : m_bigEndian(bigEndian) {}
    void u16(std::uint16_t v) {
        char b[2];
        if (m_bigEndian)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        bytes.append(b, 2);
    }
    void u32(std::uint32_t v) {
        char b[4];
        if (m_bigEndian)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        bytes.append(b, 4);
    }
    // Writes one 12-byte directory entry: two-byte tag and type, a count of one, then a four-byte
    // value field. Every type other than 3 is written as a full 32-bit value.
    void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) { // SHORT: held in the first two bytes
            u16(std::uint16_t(value));
            u16(0);
        } else {
            u32(value);
        }
    }
    QByteArray bytes;

private:
    bool m_bigEndian;
};

QByteArray segment(unsigned char marker, const QByteArray& body) {
    QByteArray s;
    s.append(char(0xFF));
    s.append(char(marker));
    // The length counts its own two bytes but not the marker: a 10-byte body gives 12, written as
    // 0x00, 0x0C.
    const int length = int(body.size()) + 2;
    s.append(char((length >> 8) & 0xFF));
    s.append(char(length & 0xFF));
    return s + body;
}

} // namespace

QByteArray withExifThumbnail(const QByteArray& picture, const QByteArray& thumbnail,
                             const ExifFixture& exif) {
    using Damage = ExifFixture::Damage;
    // Layout, offsets from the TIFF header: header at 0, IFD0 (one entry)
    // at 8, IFD1 (three entries) at 26, the thumbnail at 68.
    constexpr std::uint32_t kIfd0 = 8, kIfd1 = 26, kThumbnail = 68;
    const std::uint32_t length = std::uint32_t(thumbnail.size());
    const bool huge = exif.damage == Damage::HugeTiffOffsets;
    TiffWriter t(exif.bigEndian);
    if (exif.damage == Damage::BadByteOrder)
        t.bytes.append("IM");
    else
        t.bytes.append(exif.bigEndian ? "MM" : "II");
    t.u16(42);
    t.u32(huge ? 0xFFFFFFF0u : exif.damage == Damage::Ifd0PastEnd ? 100000u : kIfd0);
    t.u16(1);              // IFD0
    t.entry(0x0112, 3, 1); // orientation: as stored
    t.u32(exif.damage == Damage::NoIfd1            ? 0u
          : exif.damage == Damage::Ifd0LoopsToSelf ? kIfd0
          : huge                                   ? 0xFFFFFFF8u
                                                   : kIfd1);
    // AbsurdCount changes only the count and three entries are still written, so a reader that
    // trusts the count runs off the block.
    t.u16(exif.damage == Damage::AbsurdCount ? 0xFFFF : 3); // IFD1
    t.entry(0x0103, 3, 6);                                  // compression: JPEG
    // With OffsetPastEnd, a 1000-byte thumbnail ends the block at 68 + 1000 = 1068, yet the offset
    // written is 1568.
    t.entry(0x0201, 4,
            exif.damage == Damage::OffsetPastEnd ? kThumbnail + length + 500
            : huge                               ? 0xFFFFFF00u
                                                 : kThumbnail);
    t.entry(0x0202, 4, exif.damage == Damage::LengthPastEnd ? length + 1000 : length);
    t.u32(exif.damage == Damage::Ifd1LoopsToIfd0 ? kIfd0 : 0);
    // Checks the layout arithmetic: header 2 + 2 + 4 = 8. IFD0 takes 2 + 12 + 4 = 18 bytes and
    // ends at 26; IFD1 takes 2 + 3 * 12 + 4 = 42 bytes and ends at 68.
    Q_ASSERT(t.bytes.size() == kThumbnail);
    t.bytes.append(thumbnail);

    // The EXIF segment, preceded only by the optional padding APP2, goes before every segment the
    // picture already had.
    QByteArray out = picture.left(2); // SOI
    if (exif.segmentBefore > 0)
        out += segment(0xE2, QByteArray(exif.segmentBefore, 'p'));
    out += segment(0xE1, QByteArray("Exif\0\0", 6) + t.bytes);
    return out + picture.mid(2);
}
