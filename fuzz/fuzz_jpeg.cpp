// The JPEG picture: any bytes must load or be refused, and a loaded picture
// must measure and decode (or fail cleanly) at every combination of the
// decoding options, with the measured size matching the decoded bitmap.

#include "apperror.h"
#include "fuzzsupport.h"
#include "pictures/jpegpicture.h"

#include <QImage>

namespace {

// Pictures above this size are only measured: decoding them at all 64
// option combinations would spend the fuzzing time on a few inputs.
constexpr qint64 kDecodePixels = 1 << 18;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quietSink();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    JpegPicture picture;
    QString error;
    if (!picture.loadFromData(bytes, &error)) {
        FUZZ_CHECK(picture.isEmpty());
        FUZZ_CHECK(picture.bitmap().isNull());
        return 0;
    }
    FUZZ_CHECK(picture.data() == bytes);
    const QSize header = picture.headerSize();
    FUZZ_CHECK(header.width() > 0 && header.height() > 0);
    FUZZ_CHECK(qint64(header.width()) * header.height() <= JpegPicture::kMaxPixels);
    const bool decode = qint64(header.width()) * header.height() <= kDecodePixels;

    int lastPercent = -1;
    picture.setProgressHandler([&](const JpegPicture::Progress& p) {
        FUZZ_CHECK(p.percent >= 0 && p.percent <= 100);
        lastPercent = p.percent;
    });

    for (int scale = 0; scale < 4; ++scale) {
        for (int format = 0; format < 2; ++format) {
            for (int gray = 0; gray < 2; ++gray) {
                for (int performance = 0; performance < 2; ++performance) {
                    for (int progressive = 0; progressive < 2; ++progressive) {
                        picture.setScale(scale);
                        picture.setPixelFormat(format);
                        picture.setGrayscale(gray != 0);
                        picture.setPerformance(performance);
                        picture.setProgressiveDisplay(progressive != 0);
                        const int width = picture.width();
                        const int height = picture.height();
                        // Each step down in scale halves the size, rounding up.
                        const int denom = 1 << scale;
                        FUZZ_CHECK(width == (header.width() + denom - 1) / denom);
                        FUZZ_CHECK(height == (header.height() + denom - 1) / denom);
                        if (!decode)
                            continue;
                        try {
                            const QImage image = picture.bitmap();
                            FUZZ_CHECK(!image.isNull());
                            FUZZ_CHECK(image.width() == width && image.height() == height);
                            FUZZ_CHECK(picture.width() == width && picture.height() == height);
                            if (format == 1 || gray != 0)
                                FUZZ_CHECK(image.format() == QImage::Format_Indexed8 ||
                                           image.format() == QImage::Format_Grayscale8);
                        } catch (const AppError&) {
                            FUZZ_CHECK(picture.decodeFailed());
                            // The failure sticks until an option changes.
                            bool again = false;
                            try {
                                picture.bitmap();
                            } catch (const AppError&) {
                                again = true;
                            }
                            FUZZ_CHECK(again);
                        }
                    }
                }
            }
        }
    }
    return 0;
}
