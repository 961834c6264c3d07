#include "pictures/thumbnail.h"

#include "crypto/sealedformat.h"
#include "files/posixfile.h"
#include "pictures/exifthumbnail.h"
#include "pictures/jpegdecompressor.h"
#include "pictures/jpegpicture.h"
#include "pictures/pictureloader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The first part of a file read to look for an EXIF thumbnail: whole cipher
// blocks (the classic cipher restarts every 255 bytes from the file's start),
// so the rest deciphers on its own, and at least the 64 KiB an APP1 segment
// can take.
constexpr qsizetype kHeadBytes = qsizetype(kCipherBlockSize) * 258;
static_assert(kHeadBytes >= 65536 && kHeadBytes % kCipherBlockSize == 0);
// A file far larger than any picture the decoder accepts is not read in.
constexpr qint64 kMaxPictureFileBytes = qint64(1) << 30;
constexpr qint64 kGrowthStep = 64 * 1024;
constexpr int kRowsPerRead = 16;

Thumbnail failed(ThumbnailState state, const QString& reason) {
    Thumbnail result;
    result.state = state;
    result.reason = reason;
    return result;
}

Thumbnail broken(const QString& reason) {
    return failed(ThumbnailState::Broken, reason);
}

// Plain bytes that came out of an encrypted file are overwritten before the
// memory is given back.
class WipedWhenDone {
public:
    WipedWhenDone(QByteArray& bytes, bool wipe) : m_bytes(bytes), m_wipe(wipe) {}
    ~WipedWhenDone() {
        if (m_wipe && !m_bytes.isEmpty() && !m_bytes.isDetached())
            m_bytes.clear(); // shared: the other owner wipes
        else if (m_wipe && !m_bytes.isEmpty())
            ::explicit_bzero(m_bytes.data(), std::size_t(m_bytes.size()));
    }
    WipedWhenDone(const WipedWhenDone&) = delete;
    WipedWhenDone& operator=(const WipedWhenDone&) = delete;

private:
    QByteArray& m_bytes;
    bool m_wipe;
};

// libjpeg's progress monitor, used only to refuse files with endless scans.
struct ScanLimit {
    jpeg_progress_mgr pub{};
    JpegErrorManager* err = nullptr;
};

void limitScans(j_common_ptr cinfo) {
    auto* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        failJpegStep(*limit->err, "JPEG file has too many scans");
}

// The most reduced scale libjpeg offers (1/8, 1/4, 1/2, 1/1) whose output's
// larger side still reaches `size`, so the final smooth scaling only shrinks.
unsigned scaleDenominator(int width, int height, int size) {
    const int larger = std::max(width, height);
    for (unsigned denom : {8u, 4u, 2u})
        if ((larger + int(denom) - 1) / int(denom) >= size)
            return denom;
    return 1;
}

// Where each coefficient of an 8 x 8 block (row * 8 + column) comes in the
// zigzag order libjpeg counts the progression in.
constexpr int kZigzagOfNatural[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// At a reduced scale, libjpeg computes each output block of a component from
// the coefficients of its top-left N x N corner only (N its scaled DCT size:
// 1 for the DC coefficient alone at 1:8, 2 for chroma that is not upsampled).
// A progressive picture sends the low coefficients first, so once those of
// every component are in, the rest of the file (most of it) need not be
// decoded. Each must be known to its last bit but one (libjpeg's first DC
// scan leaves that bit to a refinement scan near the end of the file): the
// output then differs from the whole file's by a level or two at most.
bool hasCoefficientsForScale(const jpeg_decompress_struct& c) {
    constexpr int kMissingBits = 1;
    for (int ci = 0; ci < c.num_components; ++ci) {
        const int n = c.comp_info[ci].DCT_scaled_size;
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) {
                const int bits = c.coef_bits[ci][kZigzagOfNatural[row * 8 + column]];
                if (bits < 0 || bits > kMissingBits)
                    return false;
            }
        }
    }
    return true;
}

// Reads the scans of a progressive picture, in buffered-image mode, until
// every component has the coefficients the scale uses, and starts the output
// there.
void startOutputWhenScaleIsCovered(jpeg_decompress_struct& c, JpegErrorManager& err) {
    for (;;) {
        const int status = jpeg_consume_input(&c);
        // Reading input alone does not call the progress monitor.
        if (c.input_scan_number > kMaxJpegScans)
            failJpegStep(err, "JPEG file has too many scans");
        if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED ||
            (status == JPEG_SCAN_COMPLETED && hasCoefficientsForScale(c)))
            break;
    }
    jpeg_start_output(&c, c.input_scan_number);
}

// Decodes a JPEG picture for a thumbnail of `size`: at the reduced scale,
// with the fast integer DCT and neither fancy upsampling nor block smoothing
// (the smooth scaling afterwards hides what they would gain). Pictures whose
// larger side is under `minLargerSide` are refused from their header alone.
// A picture cut short gives the rows that decoded, the rest grey, as libjpeg
// does for a file that ends early; a null image and `error` otherwise.
QImage decodeReduced(QByteArrayView jpeg, int size, int minLargerSide, QString* error) {
    JpegDecompressor d;
    ScanLimit limit;
    limit.pub.progress_monitor = limitScans;
    limit.err = &d.err;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    if (!guardedJpegStep(d, [&] { openAndReadJpegHeader(d, data, std::size_t(jpeg.size())); })) {
        *error = d.errorText();
        return {};
    }
    jpeg_decompress_struct& c = d.cinfo;
    const qint64 pixels = qint64(c.image_width) * c.image_height;
    if (c.data_precision != 8) {
        *error = QStringLiteral("Unsupported JPEG data precision %1").arg(c.data_precision);
        return {};
    }
    if (pixels <= 0 || pixels > JpegPicture::kMaxPixels) {
        *error =
            QStringLiteral("Picture too large (%1 x %2)").arg(c.image_width).arg(c.image_height);
        return {};
    }
    if (int(std::max(c.image_width, c.image_height)) < minLargerSide) {
        *error = QStringLiteral("Picture smaller than the thumbnail");
        return {};
    }
    const bool cmyk = isCmykJpeg(c);
    const unsigned denom = scaleDenominator(int(c.image_width), int(c.image_height), size);
    // Most of a progressive file refines what 1:8 never shows. (At 1:4 and
    // 1:2 the coefficients needed come in full only near the end.)
    const bool early = denom == 8 && c.progressive_mode;
    const bool started = guardedJpegStep(d, [&] {
        c.progress = &limit.pub;
        c.scale_num = 1;
        c.scale_denom = denom;
        c.dct_method = JDCT_IFAST;
        c.do_fancy_upsampling = FALSE;
        c.do_block_smoothing = FALSE;
        c.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        c.buffered_image = early ? TRUE : FALSE;
        jpeg_start_decompress(&c);
        if (early)
            startOutputWhenScaleIsCovered(c, d.err);
    });
    if (!started) {
        *error = d.errorText();
        return {};
    }
    const int width = int(c.output_width);
    const int height = int(c.output_height);
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull()) {
        *error = QStringLiteral("Not enough memory for a %1 x %2 picture").arg(width).arg(height);
        return {};
    }
    std::vector<unsigned char> cmykRows;
    if (cmyk)
        cmykRows.resize(std::size_t(width) * 4 * kRowsPerRead);
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    unsigned char* cmykBuffer = cmykRows.data();
    // Written inside the guarded step and read after a jump out of it.
    volatile int rowsDone = 0;
    const bool decoded = guardedJpegStep(d, [&] {
        while (c.output_scanline < c.output_height) {
            const int first = int(c.output_scanline);
            const int count = std::min(kRowsPerRead, height - first);
            JSAMPROW rows[kRowsPerRead];
            for (int i = 0; i < count; ++i)
                rows[i] =
                    cmyk ? cmykBuffer + qsizetype(i) * width * 4 : bits + (first + i) * stride;
            const int got = int(jpeg_read_scanlines(&c, rows, JDIMENSION(count)));
            if (cmyk)
                for (int i = 0; i < got; ++i)
                    cmykRowToRgb(rows[i], bits + (first + i) * stride, width, c.saw_Adobe_marker);
            rowsDone = first + got;
            if (got == 0)
                break;
        }
    });
    if (rowsDone == 0 && !decoded) {
        *error = d.errorText();
        return {};
    }
    if (rowsDone < height)
        std::memset(bits + rowsDone * stride, 0x80, std::size_t((height - rowsDone) * stride));
    return image;
}

// The decoded picture fitted in size x size, in the one format thumbnails have.
Thumbnail fitted(const QImage& decoded, int size) {
    QImage image = decoded;
    if (image.width() > size || image.height() > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Thumbnail result;
    result.state = ThumbnailState::Picture;
    result.image = image.convertToFormat(QImage::Format_RGB32);
    if (result.image.isNull())
        return broken(QStringLiteral("there is not enough memory for the thumbnail"));
    return result;
}

// The embedded EXIF thumbnail counts when its larger side reaches 7/8 of the
// size: stretching it that little is not seen at thumbnail sizes, and it
// spares decoding the photo for the common 160-pixel EXIF thumbnails asked
// at up to 182 pixels. A smaller one would look blurred, so the photo is
// decoded instead. It is never stretched: the thumbnail is then a little
// smaller than the size.
int exifMinimumSide(int size) {
    return size - size / 8;
}

// The picture's size from its header, when the header lies within `jpeg`.
QSize headerSize(QByteArrayView jpeg) {
    JpegDecompressor d;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    if (!guardedJpegStep(d, [&] { openAndReadJpegHeader(d, data, std::size_t(jpeg.size())); }))
        return {};
    return QSize(int(d.cinfo.image_width), int(d.cinfo.image_height));
}

// Cameras keep the proportions of their thumbnails (160 x 120) and pad the
// thumbnail of a photo of other proportions (3:2, 16:9, or turned) with
// black bars; the middle part in the photo's proportions is the picture.
// Proportions within 2 % of each other count as the same.
QImage withoutBars(const QImage& image, const QSize& photo) {
    if (!photo.isValid() || photo.isEmpty())
        return image;
    const double want = double(photo.width()) / photo.height();
    const double have = double(image.width()) / image.height();
    if (std::abs(have / want - 1.0) < 0.02)
        return image;
    if (have > want) {
        const int width = std::max(1, int(std::lround(image.height() * want)));
        return image.copy((image.width() - width) / 2, 0, width, image.height());
    }
    const int height = std::max(1, int(std::lround(image.width() / want)));
    return image.copy(0, (image.height() - height) / 2, image.width(), height);
}

std::optional<Thumbnail> exifThumbnail(QByteArrayView jpeg, int size) {
    const std::optional<ExifThumbnailSpan> span = findExifThumbnail(jpeg);
    if (!span)
        return std::nullopt;
    QString ignored;
    const QImage decoded = decodeReduced(jpeg.sliced(span->offset, span->length), size,
                                         exifMinimumSide(size), &ignored);
    if (decoded.isNull())
        return std::nullopt;
    const QImage image = withoutBars(decoded, headerSize(jpeg));
    if (std::max(image.width(), image.height()) < exifMinimumSide(size))
        return std::nullopt;
    return fitted(image, size);
}

// Whether bytes begin like a JPEG file (FF D8 FF).
bool looksLikeJpeg(QByteArrayView bytes) {
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 &&
           uchar(bytes[2]) == 0xFF;
}

Thumbnail decodedThumbnail(QByteArrayView jpeg, int size) {
    QString error;
    const QImage image = decodeReduced(jpeg, size, 0, &error);
    if (image.isNull())
        return broken(QStringLiteral("it is not a JPEG picture the decoder reads (%1)").arg(error));
    return fitted(image, size);
}

Thumbnail fromJpegBytes(QByteArrayView jpeg, int size, bool tryExif) {
    if (size <= 0)
        return broken(QStringLiteral("no thumbnail size"));
    if (tryExif)
        if (std::optional<Thumbnail> exif = exifThumbnail(jpeg, size))
            return *exif;
    return decodedThumbnail(jpeg, size);
}

QString openFailure(const RegularFile& file) {
    if (file.notRegular)
        return QStringLiteral("it is not a regular file");
    if (file.error == ENOENT)
        return QStringLiteral("it does not exist");
    if (file.error == ELOOP)
        return QStringLiteral("it is a symbolic link");
    return QString::fromLocal8Bit(std::strerror(file.error));
}

// Appends what is left of the file to `bytes`, at most up to the size limit;
// false (with errno) on a read error. The size the file had when opened is
// read at once; a file that grew since is read on in small steps.
bool readRest(int fd, QByteArray& bytes, qint64 expected) {
    bytes.reserve(qsizetype(std::clamp<qint64>(expected + kGrowthStep, 0, kMaxPictureFileBytes)));
    for (;;) {
        const qsizetype at = bytes.size();
        const qint64 left = expected > at ? expected - at : kGrowthStep;
        const qsizetype want = qsizetype(std::min<qint64>(left, kMaxPictureFileBytes - at));
        if (want <= 0)
            return true;
        bytes.resize(at + want);
        const qsizetype n = readUpTo(fd, bytes.data() + at, want);
        bytes.resize(at + std::max<qsizetype>(n, 0));
        if (n < 0)
            return false;
        if (n < want)
            return true;
    }
}

Thumbnail readFailure(int error) {
    return broken(QString::fromLocal8Bit(std::strerror(error)));
}

// A sealed file: read whole, opened with the session's keyring, shown only
// when every chunk authenticated.
Thumbnail sealedThumbnail(int fd, QByteArray sealed, qint64 fileSize, int size) {
    if (!readRest(fd, sealed, fileSize))
        return readFailure(errno);
    SealStatus status = SealStatus::Ok;
    QByteArray plain = openSealedBuffer(sealed, sealKeyring(), &status);
    const WipedWhenDone wipe(plain, true);
    if (status == SealStatus::WrongPassword || status == SealStatus::NoPassword)
        return failed(ThumbnailState::Locked, sealStatusText(status));
    if (status != SealStatus::Ok)
        return broken(sealStatusText(status));
    return fromJpegBytes(plain, size, true);
}

Thumbnail fileThumbnail(const QString& path, const CipherKeys& keys, int size) {
    if (size <= 0)
        return broken(QStringLiteral("no thumbnail size"));
    const bool encrypted = isEncryptedName(path);
    if (!encrypted && !isJpegName(path))
        return broken(QStringLiteral("it is not a JPEG or .xxx file"));
    // Links are refused as the file commands refuse them; nothing waits for
    // a FIFO's writer.
    const RegularFile file = openRegularFile(encodePath(path), false);
    if (!file.valid())
        return broken(openFailure(file));
    const qint64 fileSize = file.status.st_size;
    if (fileSize > kMaxPictureFileBytes)
        return broken(QStringLiteral("it is too large for a picture"));

    QByteArray bytes(kHeadBytes, Qt::Uninitialized);
    const WipedWhenDone wipe(bytes, encrypted);
    const qsizetype got = readUpTo(file.fd.get(), bytes.data(), kHeadBytes);
    if (got < 0)
        return readFailure(errno);
    bytes.resize(got);
    if (bytes.isEmpty())
        return broken(QStringLiteral("the file is empty"));
    if (encrypted && hasSealedMagic(bytes))
        return sealedThumbnail(file.fd.get(), std::move(bytes), fileSize, size);
    if (encrypted)
        cipherBlocks(reinterpret_cast<unsigned char*>(bytes.data()), std::size_t(got), keys, false);
    if (!looksLikeJpeg(bytes))
        return encrypted ? failed(ThumbnailState::Locked,
                                  QStringLiteral("it does not decrypt to a JPEG picture with "
                                                 "this password"))
                         : broken(QStringLiteral("it is not a JPEG picture"));
    const bool exifInHead = findExifThumbnail(bytes).has_value();
    if (exifInHead)
        if (std::optional<Thumbnail> exif = exifThumbnail(bytes, size))
            return *exif;
    if (got == kHeadBytes) {
        if (!readRest(file.fd.get(), bytes, fileSize))
            return readFailure(errno);
        if (encrypted)
            cipherBlocks(reinterpret_cast<unsigned char*>(bytes.data()) + kHeadBytes,
                         std::size_t(bytes.size() - kHeadBytes), keys, false);
    }
    // An EXIF block longer than the head is looked for again in the whole.
    return fromJpegBytes(bytes, size, !exifInHead);
}

} // namespace

Thumbnail thumbnailFromJpeg(const QByteArray& jpeg, int size) {
    try {
        return fromJpegBytes(jpeg, size, true);
    } catch (const std::exception&) {
        return broken(QStringLiteral("there is not enough memory for the thumbnail"));
    }
}

Thumbnail makeThumbnail(const QString& path, const CipherKeys& keys, int size) {
    try {
        return fileThumbnail(path, keys, size);
    } catch (const std::exception&) {
        return broken(QStringLiteral("there is not enough memory for the thumbnail"));
    }
}

QByteArray encodeThumbnailJpeg(const QImage& image, int quality) {
    if (image.isNull())
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    cinfo.err = installJpegErrorManager(err);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    volatile bool created = false; // read after a jump out of the step
    const bool ok = guardedJpegStep(err, [&] {
        jpeg_create_compress(&cinfo);
        created = true;
        jpeg_mem_dest(&cinfo, &out, &outSize);
        cinfo.image_width = JDIMENSION(rgb.width());
        cinfo.image_height = JDIMENSION(rgb.height());
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(int(cinfo.next_scanline)));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
    });
    QByteArray result;
    if (ok && out)
        result = QByteArray(reinterpret_cast<const char*>(out), qsizetype(outSize));
    if (created)
        jpeg_destroy_compress(&cinfo);
    std::free(out);
    return result;
}
