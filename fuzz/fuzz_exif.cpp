// The EXIF thumbnail reader and the thumbnails made from bytes in memory:
// any bytes give a span inside them that starts like a JPEG file, or none;
// a thumbnail is a picture within the size in the one format thumbnails
// have, or no picture at all.

#include "fuzzsupport.h"
#include "pictures/exifthumbnail.h"
#include "pictures/jpegpicture.h"
#include "pictures/thumbnail.h"

#include <QImage>

namespace {

// Pictures above this size only have their EXIF block read: decoding them
// would spend the fuzzing time on a few inputs.
constexpr qint64 kDecodePixels = 1 << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quietSink();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<ExifThumbnailSpan> span = findExifThumbnail(bytes);
    if (span) {
        FUZZ_CHECK(span->offset > 0 && span->length >= 4);
        FUZZ_CHECK(span->offset <= bytes.size() - span->length);
        FUZZ_CHECK(uchar(bytes[span->offset]) == 0xFF && uchar(bytes[span->offset + 1]) == 0xD8);
    }

    JpegPicture header;
    if (header.loadFromData(bytes) &&
        qint64(header.headerSize().width()) * header.headerSize().height() > kDecodePixels)
        return 0;
    for (const int side : {1, 40, 160}) {
        const Thumbnail thumbnail = thumbnailFromJpeg(bytes, side);
        if (thumbnail.state == ThumbnailState::Picture) {
            FUZZ_CHECK(!thumbnail.image.isNull());
            FUZZ_CHECK(thumbnail.image.width() <= side && thumbnail.image.height() <= side);
            FUZZ_CHECK(thumbnail.image.format() == QImage::Format_RGB32);
            FUZZ_CHECK(thumbnail.reason.isEmpty());
        } else {
            FUZZ_CHECK(thumbnail.state == ThumbnailState::Broken);
            FUZZ_CHECK(thumbnail.image.isNull());
            FUZZ_CHECK(!thumbnail.reason.isEmpty());
        }
    }
    return 0;
}
