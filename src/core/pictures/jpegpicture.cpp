/*
 * Decodes a JPEG kept as compressed bytes into a QImage only when it is asked for, using libjpeg,
 * and reports progress while it works. loadFromData reads only the header and records the output
 * size for each scale. bitmap() calls decode(), which reads the header again with the current
 * settings, allocates the target bitmap, then reads the rows. It reads them in one pass or, for a
 * multi-scan file shown progressively, in one quick pass per scan followed by a final pass, and
 * then converts CMYK results. Each group of libjpeg calls runs in a guarded step, so a libjpeg
 * error or too many scans jumps back and becomes an AppError. The decoded bitmap and any decode
 * error are cached until a setting change discards them.
 */
#include "pictures/jpegpicture.h"

#include "apperror.h"
#include "pictures/jpegdecompressor.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace {

// Number of colours asked of libjpeg's quantizer for 8-bit output; the map it actually builds may
// hold fewer (see applyColormap).
constexpr int kQuantColors = 236;
// Rows per jpeg_read_scanlines call; it also sizes readPass's row-pointer array and the CMYK
// scratch buffer.
constexpr int kRowsPerRead = 16;

using Decompressor = JpegDecompressor;

template <typename Step> bool guarded(Decompressor& d, Step&& step) {
    return guardedJpegStep(d, std::forward<Step>(step));
}

void openAndReadHeader(Decompressor& d, const QByteArray& data) {
    openAndReadJpegHeader(d, reinterpret_cast<const unsigned char*>(data.constData()),
                          static_cast<std::size_t>(data.size()));
}

#ifndef MADV_POPULATE_WRITE
// Lets the code build against headers that lack the constant; the result of the madvise call that
// uses it is not checked.
#define MADV_POPULATE_WRITE 23
#endif

// Bitmaps at least this large get memory of their own (see allocateBitmap).
constexpr size_t kLargeBitmapBytes = 4 * 1024 * 1024;
// The mapping starts with its own size; the pixels follow at this offset.
constexpr size_t kMappingHeader = 64;

// Cleanup function handed to QImage: it reads the total length stored in the mapping's first
// bytes, so munmap releases the header and the pixels together.
void releaseMapping(void* mapping) {
    size_t size = 0;
    std::memcpy(&size, mapping, sizeof size);
    munmap(mapping, size);
}

// A bitmap to be filled by the decoder. Large ones are mapped directly, asked
// for huge pages, and their pages are made present by `populate` while the
// decoder runs, so that filling them costs far fewer page faults.
QImage allocateBitmap(int width, int height, QImage::Format format, std::jthread& populate) {
    const qsizetype bytesPerPixel = format == QImage::Format_Indexed8 ? 1 : 3;
    // Rounds each line up to a multiple of 4 bytes, as QImage's own lines are. Example: 1001 RGB
    // pixels are 3003 bytes, stored as 3004.
    const qsizetype stride = (width * bytesPerPixel + 3) / 4 * 4;
    const size_t pixels = static_cast<size_t>(stride) * static_cast<size_t>(height);
    // Example: a 1000 x 1000 RGB bitmap is 3,000,000 bytes, below 4 MiB, so it becomes an ordinary
    // QImage.
    if (pixels < kLargeBitmapBytes)
        return QImage(width, height, format);
    const size_t size = pixels + kMappingHeader;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Falls back to an ordinary allocation, which can itself give a null image; decode checks for
    // that.
    if (mapping == MAP_FAILED)
        return QImage(width, height, format);
    std::memcpy(mapping, &size, sizeof size);
    uchar* data = static_cast<uchar*>(mapping) + kMappingHeader;
    // Advice only; its result is ignored, so the mapping works without huge pages.
    madvise(mapping, size, MADV_HUGEPAGE);
    // Populating never changes bytes already written, so it may run beside
    // the decoder.
    populate = std::jthread([mapping, size] { madvise(mapping, size, MADV_POPULATE_WRITE); });
    // The QImage does not own the buffer; Qt calls releaseMapping when the last image sharing this
    // data goes away.
    return QImage(data, width, height, stride, format, releaseMapping, mapping);
}

} // namespace

// Counts finished passes plus the fraction of the current one. Example: counter 50 of limit 200, 1
// of 2 passes done gives (0.25 + 1) * 100 / 2 = 62.5, reported as 62. With no pass count the
// result is 0.
int decodePercent(long passCounter, long passLimit, int completedPasses, int totalPasses) {
    if (totalPasses <= 0)
        return 0;
    const double part = passLimit > 0 ? static_cast<double>(passCounter) / passLimit : 0.0;
    const double value = (part + completedPasses) * 100.0 / totalPasses;
    return std::clamp(static_cast<int>(value), 0, 100);
}

// Example: the first call at 0 ms only records the time. A call at 300 ms is dropped. One at 600
// ms with 40% is reported and moves m_last to 600. Because m_lastPercent starts at 0, a 0% reading
// is never reported.
bool ProgressThrottle::feed(qint64 nowMs, int percent) {
    if (!m_started) {
        m_started = true;
        m_last = nowMs;
        return false;
    }
    if (nowMs - m_last < kIntervalMs || percent == m_lastPercent)
        return false;
    m_last = nowMs;
    m_lastPercent = percent;
    return true;
}

// State of one decoding, reachable from libjpeg's progress callback.
struct DecodeRun {
    // Must stay the first member: progressMonitor casts libjpeg's progress pointer, which points
    // at pub, back to the whole run.
    jpeg_progress_mgr pub{};
    Decompressor* decompressor = nullptr;
    const JpegPicture::ProgressHandler* handler = nullptr;
    const QImage* partial = nullptr;
    ProgressThrottle throttle;
    QElapsedTimer clock;
    // Output row reached at the previous running report.
    int lastRow = 0;
    bool tooManyScans = false;

    void report(JpegPicture::Stage stage, int percent, bool redraw, const QRect& rows) const {
        // Without a handler, or with an empty std::function, nothing is reported.
        if (!handler || !*handler)
            return;
        JpegPicture::Progress p;
        p.stage = stage;
        p.percent = percent;
        p.redraw = redraw;
        p.rows = rows;
        p.partial = partial;
        try {
            (*handler)(p);
        } catch (...) {
            // A failing progress handler must not unwind through libjpeg.
        }
    }

    // One call of libjpeg's progress monitor.
    void monitor(j_decompress_ptr cinfo) {
        const int percent =
            decodePercent(pub.pass_counter, pub.pass_limit, pub.completed_passes, pub.total_passes);
        if (!clock.isValid())
            clock.start();
        if (!throttle.feed(clock.elapsed(), percent))
            return;
        const int row = static_cast<int>(cinfo->output_scanline);
        // A row below lastRow means a new output pass has started again at the top, so the
        // rectangle starts at row 0.
        const int from = row < lastRow ? 0 : lastRow;
        const QRect rows(0, from, static_cast<int>(cinfo->output_width), row - from);
        // Example: lastRow 120 and row 200 give rows 120..199 (height 80), and redraw is true.
        // Redraw is set only when more than 3 new rows arrived.
        report(JpegPicture::Stage::Running, percent, row - from > 3, rows);
        lastRow = row;
    }
};

namespace {

void progressMonitor(j_common_ptr cinfo) {
    auto* run = reinterpret_cast<DecodeRun*>(cinfo->progress);
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Checked on every monitor call, before reporting; failJpegStep jumps back into whichever
    // guarded step is running libjpeg.
    if (dinfo->input_scan_number > kMaxJpegScans)
        failJpegStep(run->decompressor->err, "JPEG file has too many scans");
    run->monitor(dinfo);
}

// Gives an 8-bit bitmap the colour map that libjpeg's quantizer chose.
void applyColormap(const jpeg_decompress_struct& cinfo, QImage& image) {
    // One entry per colour libjpeg actually chose. Grayscale output has a single colormap row,
    // which is expanded to equal R, G and B.
    QList<QRgb> table(cinfo.actual_number_of_colors);
    for (int i = 0; i < cinfo.actual_number_of_colors; ++i) {
        if (cinfo.out_color_components == 1) {
            const int v = cinfo.colormap[0][i];
            table[i] = qRgb(v, v, v);
        } else {
            table[i] = qRgb(cinfo.colormap[0][i], cinfo.colormap[1][i], cinfo.colormap[2][i]);
        }
    }
    image.setColorTable(table);
}

// Reads the rows of one output pass into `image`. CMYK rows go through
// `cmykRows` and are converted to RGB.
void readPass(j_decompress_ptr cinfo, QImage& image, unsigned char* cmykRows, int* rowsDone) {
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int width = static_cast<int>(cinfo->output_width);
    // Adobe writes CMYK inverted (0 = full ink).
    const bool inverted = cinfo->saw_Adobe_marker;
    while (cinfo->output_scanline < cinfo->output_height) {
        const int first = static_cast<int>(cinfo->output_scanline);
        // The last chunk may be shorter. Example: with 100 rows, the read at row 96 asks for 4.
        const int count = std::min<int>(kRowsPerRead, cinfo->output_height - first);
        JSAMPROW rows[kRowsPerRead];
        // CMYK rows go to the scratch buffer at 4 bytes per pixel; all other rows are written
        // straight into the bitmap's lines.
        for (int i = 0; i < count; ++i)
            rows[i] = cmykRows ? cmykRows + static_cast<qsizetype>(i) * width * 4
                               : bits + (first + i) * stride;
        // May return fewer rows than asked; only the rows actually read are converted and counted.
        const int got = static_cast<int>(jpeg_read_scanlines(cinfo, rows, count));
        if (cmykRows) {
            for (int i = 0; i < got; ++i)
                cmykRowToRgb(rows[i], bits + (first + i) * stride, width, inverted);
        }
        *rowsDone = std::max(*rowsDone, first + got);
        // Stops instead of looping forever when libjpeg delivers nothing.
        if (got == 0)
            break;
    }
}

} // namespace

// Starts from clear(), reads the header in a guarded step, and accepts only 8-bit precision and at
// most kMaxPixels pixels. It then records the output size for each scale and stores the bytes only
// after every check has passed.
bool JpegPicture::loadFromData(const QByteArray& bytes, QString* error) {
    clear();
    Decompressor d;
    const bool ok = guarded(d, [&] { openAndReadHeader(d, bytes); });
    QString reason;
    if (!ok) {
        reason = d.errorText();
    } else if (d.cinfo.data_precision != 8) {
        reason = QStringLiteral("Unsupported JPEG data precision %1").arg(d.cinfo.data_precision);
    } else if (static_cast<qint64>(d.cinfo.image_width) * d.cinfo.image_height > kMaxPixels) {
        reason = QStringLiteral("Picture too large (%1 x %2)")
                     .arg(d.cinfo.image_width)
                     .arg(d.cinfo.image_height);
    }
    if (reason.isEmpty()) {
        const bool sized = guarded(d, [&] {
            // Records libjpeg's output size for 1:1, 1:2, 1:4 and 1:8, so width() and height() can
            // answer without decoding.
            for (int s = 0; s < 4; ++s) {
                d.cinfo.scale_num = 1;
                d.cinfo.scale_denom = 1u << s;
                jpeg_calc_output_dimensions(&d.cinfo);
                m_scaledSizes[s] = QSize(static_cast<int>(d.cinfo.output_width),
                                         static_cast<int>(d.cinfo.output_height));
            }
        });
        if (!sized)
            reason = d.errorText();
    }
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        // Also drops any scaled sizes filled in before the failure.
        clear();
        return false;
    }
    m_data = bytes;
    m_headerSize =
        QSize(static_cast<int>(d.cinfo.image_width), static_cast<int>(d.cinfo.image_height));
    m_components = d.cinfo.num_components;
    m_multipleScans = jpeg_has_multiple_scans(&d.cinfo);
    return true;
}

// Keeps the decoding settings and both handlers; only the picture and its decoded state are reset.
void JpegPicture::clear() {
    m_data.clear();
    m_headerSize = QSize();
    for (QSize& s : m_scaledSizes)
        s = QSize();
    m_components = 0;
    m_multipleScans = false;
    m_bitmap = QImage();
    m_partial = QImage();
    m_rowsDone = 0;
    m_decodeError.clear();
}

int JpegPicture::width() const {
    if (!m_bitmap.isNull())
        return m_bitmap.width();
    if (isEmpty())
        return 0;
    // Scale 0 uses the header size; the other scales use the sizes computed at load time.
    return m_scale == 0 ? m_headerSize.width() : m_scaledSizes[m_scale].width();
}

int JpegPicture::height() const {
    if (!m_bitmap.isNull())
        return m_bitmap.height();
    if (isEmpty())
        return 0;
    return m_scale == 0 ? m_headerSize.height() : m_scaledSizes[m_scale].height();
}

// Forgets the cached error too, so the next bitmap() decodes again with the new settings. The
// change handler runs even when there was no bitmap.
void JpegPicture::discardBitmap() {
    m_bitmap = QImage();
    m_decodeError.clear();
    if (m_changed)
        m_changed();
}

void JpegPicture::setScale(int scale) {
    // Out-of-range values are pinned. Example: 5 becomes 3, and -1 becomes 0.
    scale = std::clamp(scale, 0, 3);
    if (scale == m_scale)
        return;
    m_scale = scale;
    discardBitmap();
}

void JpegPicture::setPixelFormat(int format) {
    // Any value other than 1 means 24-bit.
    format = format == 1 ? 1 : 0;
    if (format == m_pixelFormat)
        return;
    m_pixelFormat = format;
    discardBitmap();
}

void JpegPicture::setGrayscale(bool gray) {
    if (gray == m_grayscale)
        return;
    m_grayscale = gray;
    discardBitmap();
}

void JpegPicture::setPerformance(int performance) {
    performance = performance == 1 ? 1 : 0;
    if (performance == m_performance)
        return;
    m_performance = performance;
    discardBitmap();
}

QImage JpegPicture::bitmap() {
    if (isEmpty())
        return QImage();
    if (!m_bitmap.isNull())
        return m_bitmap;
    // A call made during decoding, for example from a progress handler, gets the bitmap being
    // filled instead of starting a second decoding.
    if (m_decoding)
        return m_partial;
    // A failure is remembered per settings, so asking again rethrows it without decoding.
    if (!m_decodeError.isEmpty())
        throw AppError(m_decodeError);
    m_decoding = true;
    QImage result;
    try {
        result = decode();
    } catch (const AppError& e) {
        m_decoding = false;
        // On failure the partial bitmap is dropped and the error is cached before rethrowing.
        m_partial = QImage();
        m_decodeError = e.text();
        throw;
    }
    m_decoding = false;
    m_partial = QImage();
    m_bitmap = result;
    return m_bitmap;
}

QImage JpegPicture::decode() {
    Decompressor d;
    DecodeRun run;
    run.decompressor = &d;
    run.handler = &m_progress;
    run.pub.progress_monitor = progressMonitor;
    // Row count starts again at zero for each decoding.
    m_rowsDone = 0;
    run.report(Stage::Starting, 0, false, QRect());

    // Sends the Ending report before throwing; returning QImage lets each failure point write
    // return fail(...).
    const auto fail = [&](const QString& reason) -> QImage {
        run.report(Stage::Ending, 0, false, QRect());
        throw AppError(reason.isEmpty() ? QStringLiteral("JPEG decoding failed") : reason);
    };

    // Decoding plan, worked out from the settings and the header.
    bool cmyk = false;
    bool quantize = false;
    bool buffered = false;
    // Settings chosen for the final output. Buffered mode overwrites them for its quick passes and
    // restores these before the last pass.
    J_DCT_METHOD finalDct = JDCT_FLOAT;
    boolean finalTwoPass = TRUE;
    J_DITHER_MODE finalDither = JDITHER_FS;

    const bool started = guarded(d, [&] {
        // Each decoding builds a fresh decompressor, so the header is read again here.
        openAndReadHeader(d, m_data);
        jpeg_decompress_struct& c = d.cinfo;
        // Attached before jpeg_start_decompress, so the monitor and its scan limit also cover the
        // work that call does.
        c.progress = &run.pub;
        c.scale_num = 1;
        c.scale_denom = 1u << m_scale;
        // CMYK is always decoded as CMYK and converted to RGB by rows. Grayscale and 8-bit output
        // for CMYK files are done afterwards with Qt conversions (see the end of this function).
        cmyk = isCmykJpeg(c);
        if (!cmyk) {
            if (m_grayscale)
                c.out_color_space = JCS_GRAYSCALE;
            const bool grayOutput = m_grayscale || c.jpeg_color_space == JCS_GRAYSCALE;
            // Gray output is always quantized, since the bitmap is either Indexed8 or RGB888 and
            // gray output has one byte per pixel.
            quantize = m_pixelFormat == 1 || grayOutput;
            if (quantize) {
                c.quantize_colors = TRUE;
                c.desired_number_of_colors = kQuantColors;
            }
        } else {
            c.out_color_space = JCS_CMYK;
        }
        // Speed mode uses the fast integer DCT, one-pass quantization and ordered dithering;
        // quality mode uses the float DCT and leaves libjpeg's defaults for quantizing.
        if (m_performance == 1) {
            c.dct_method = JDCT_IFAST;
            c.two_pass_quantize = FALSE;
            c.dither_mode = JDITHER_ORDERED;
        } else {
            c.dct_method = JDCT_FLOAT;
        }
        c.do_block_smoothing = TRUE;
        finalDct = c.dct_method;
        finalTwoPass = c.two_pass_quantize;
        finalDither = c.dither_mode;
        // Buffered output is used only when progressive display is on and the file has several
        // scans.
        buffered = m_progressiveDisplay && jpeg_has_multiple_scans(&c);
        if (buffered) {
            c.buffered_image = TRUE;
            // Both quantizers are enabled so that the quick passes can use one-pass quantization
            // and the final pass can use the chosen mode.
            c.enable_2pass_quant = c.two_pass_quantize;
            c.enable_1pass_quant = TRUE;
        }
        jpeg_start_decompress(&c);
    });
    if (!started)
        return fail(d.errorText());

    const int width = static_cast<int>(d.cinfo.output_width);
    const int height = static_cast<int>(d.cinfo.output_height);
    // The output size is checked again after scaling; a zero size also fails here.
    if (width <= 0 || height <= 0 || static_cast<qint64>(width) * height > kMaxPixels)
        return fail(QStringLiteral("Picture too large (%1 x %2)").arg(width).arg(height));
    // Declared before the bitmap is made: joined when this function ends.
    std::jthread populate;
    m_partial = allocateBitmap(
        width, height, quantize ? QImage::Format_Indexed8 : QImage::Format_RGB888, populate);
    // A null image means the allocation failed.
    if (m_partial.isNull())
        return fail(
            QStringLiteral("Not enough memory for a %1 x %2 picture").arg(width).arg(height));
    std::vector<unsigned char> cmykRows;
    // Scratch space for one chunk: width x 4 bytes x kRowsPerRead rows.
    if (cmyk)
        cmykRows.resize(static_cast<size_t>(width) * 4 * kRowsPerRead);
    run.partial = &m_partial;
    unsigned char* cmykBuffer = cmyk ? cmykRows.data() : nullptr;
    QImage* image = &m_partial;
    // Plain pointers set up outside the guarded steps, so the steps create nothing with a
    // destructor that a longjmp would skip.
    int* rowsDone = &m_rowsDone;

    bool decoded = true;
    if (!buffered) {
        if (quantize)
            applyColormap(d.cinfo, *image);
        decoded = guarded(d, [&] { readPass(&d.cinfo, *image, cmykBuffer, rowsDone); });
    } else {
        // One output pass per scan with the quick settings, so the picture
        // sharpens as the scans arrive, then a final pass with the chosen ones.
        bool complete = false;
        // One quick output pass per round, until libjpeg reports that the whole input has been
        // read.
        while (decoded && !complete) {
            decoded = guarded(d, [&] {
                d.cinfo.dct_method = JDCT_IFAST;
                d.cinfo.two_pass_quantize = FALSE;
                d.cinfo.dither_mode = JDITHER_ORDERED;
                // Outputs the most recent scan read so far, using the quick settings.
                jpeg_start_output(&d.cinfo, d.cinfo.input_scan_number);
            });
            if (!decoded)
                break;
            // The colour map is set again before each pass's rows are read.
            if (quantize)
                applyColormap(d.cinfo, *image);
            decoded = guarded(d, [&] {
                readPass(&d.cinfo, *image, cmykBuffer, rowsDone);
                jpeg_finish_output(&d.cinfo);
                complete = jpeg_input_complete(&d.cinfo);
            });
        }
        if (decoded) {
            // The input is complete at this point, so this pass shows the final scan with the
            // settings saved earlier.
            decoded = guarded(d, [&] {
                d.cinfo.dct_method = finalDct;
                d.cinfo.two_pass_quantize = finalTwoPass;
                d.cinfo.dither_mode = finalDither;
                jpeg_start_output(&d.cinfo, d.cinfo.input_scan_number);
            });
        }
        if (decoded) {
            if (quantize)
                applyColormap(d.cinfo, *image);
            decoded = guarded(d, [&] {
                readPass(&d.cinfo, *image, cmykBuffer, rowsDone);
                jpeg_finish_output(&d.cinfo);
            });
        }
    }
    // Runs only when every pass succeeded; a failure here is reported like any other.
    if (decoded)
        decoded = guarded(d, [&] { jpeg_finish_decompress(&d.cinfo); });
    if (!decoded)
        return fail(d.errorText());

    // Shares m_partial's pixels; the conversions below produce new images.
    QImage result = m_partial;
    if (cmyk) {
        // Grayscale CMYK output goes through Grayscale8 to become an 8-bit indexed bitmap; 8-bit
        // colour goes straight to Indexed8.
        if (m_grayscale)
            result = result.convertToFormat(QImage::Format_Grayscale8)
                         .convertToFormat(QImage::Format_Indexed8);
        else if (m_pixelFormat == 1)
            result = result.convertToFormat(QImage::Format_Indexed8);
    }
    // The Ending report points at the finished image rather than the partial one.
    run.partial = &result;
    run.report(Stage::Ending, 100, false, QRect());
    return result;
}
