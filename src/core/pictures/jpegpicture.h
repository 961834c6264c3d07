#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

// A JPEG picture: keeps the compressed bytes as loaded, reads the header at
// load time and decodes with libjpeg only when a bitmap is asked for. The
// decoded bitmap is kept until a decoding setting changes.
class JpegPicture {
public:
    enum class Stage { Starting = 0, Running = 1, Ending = 2 };

    // One decoding progress report. `rows` covers the rows decoded since the
    // previous report; `partial` is the bitmap being filled (only valid during
    // the call).
    struct Progress {
        Stage stage = Stage::Starting;
        int percent = 0;
        bool redraw = false;
        QRect rows;
        QString message;
        const QImage* partial = nullptr;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    // Pictures whose full-size bitmap would have more pixels than this are
    // refused at load time.
    static constexpr qint64 kMaxPixels = 120'000'000;

    JpegPicture() = default;

    // Takes the bytes and reads the header. On failure the picture is empty,
    // false is returned and `error` (if given) receives libjpeg's reason.
    bool loadFromData(const QByteArray& bytes, QString* error = nullptr);
    void clear();
    bool isEmpty() const { return m_data.isEmpty(); }
    // The compressed bytes exactly as loaded.
    const QByteArray& data() const { return m_data; }

    // The picture's measured size: the decoded bitmap's when there is one,
    // else the output size libjpeg computes for the current scale.
    int width() const;
    int height() const;
    QSize headerSize() const { return m_headerSize; }
    bool hasMultipleScans() const { return m_multipleScans; }
    // Number of colour components in the file (1 grayscale, 3 colour, 4 CMYK).
    int fileComponents() const { return m_components; }

    // Decoding settings. Changing scale, pixel format, grayscale or
    // performance discards the decoded bitmap; the progressive flags are
    // plain stores that take effect at the next decoding.
    int scale() const { return m_scale; } // 0..3: 1:1, 1:2, 1:4, 1:8
    void setScale(int scale);
    int pixelFormat() const { return m_pixelFormat; } // 0 24-bit, 1 8-bit
    void setPixelFormat(int format);
    bool grayscale() const { return m_grayscale; }
    void setGrayscale(bool gray);
    int performance() const { return m_performance; } // 0 quality, 1 speed
    void setPerformance(int performance);
    bool progressiveDisplay() const { return m_progressiveDisplay; }
    void setProgressiveDisplay(bool on) { m_progressiveDisplay = on; }
    bool progressiveEncoding() const { return m_progressiveEncoding; }
    void setProgressiveEncoding(bool on) { m_progressiveEncoding = on; }

    // The decoded bitmap, decoding first when there is none. Throws AppError
    // with libjpeg's reason when decoding fails; an empty picture gives a
    // null image.
    QImage bitmap();
    bool hasBitmap() const { return !m_bitmap.isNull(); }
    // The bitmap as it stands (null until decoded).
    const QImage& decodedBitmap() const { return m_bitmap; }
    // True while bitmap() is decoding (progress handlers may repaint).
    bool isDecoding() const { return m_decoding; }
    // The bitmap being filled while decoding, and how many of its rows hold
    // decoded data so far.
    const QImage& partialBitmap() const { return m_partial; }
    int decodedRows() const { return m_rowsDone; }
    // True when the last decoding with the current settings failed; bitmap()
    // then throws the same error again without decoding.
    bool decodeFailed() const { return !m_decodeError.isEmpty(); }

    void setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }
    // Called whenever the decoded bitmap is discarded by a setting change.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    void discardBitmap();
    QImage decode();

    QByteArray m_data;
    QSize m_headerSize;
    QSize m_scaledSizes[4];
    int m_components = 0;
    bool m_multipleScans = false;

    int m_scale = 0;
    int m_pixelFormat = 0;
    bool m_grayscale = false;
    int m_performance = 0;
    bool m_progressiveDisplay = false;
    bool m_progressiveEncoding = false;

    QImage m_bitmap;
    QImage m_partial;
    int m_rowsDone = 0;
    QString m_decodeError;
    bool m_decoding = false;
    ProgressHandler m_progress;
    std::function<void()> m_changed;
};

// The whole-number percentage of a decoding, from libjpeg's progress counters.
int decodePercent(long passCounter, long passLimit, int completedPasses, int totalPasses);

// Decides which progress monitor calls become running reports: never the
// first call (it starts the clock), at most one per 500 ms, and only when the
// percentage has changed since the last report. Times are in milliseconds.
class ProgressThrottle {
public:
    static constexpr qint64 kIntervalMs = 500;
    // Feeds one monitor call; returns true when it is to be reported.
    bool feed(qint64 nowMs, int percent);

private:
    bool m_started = false;
    qint64 m_last = 0;
    int m_lastPercent = 0;
};
