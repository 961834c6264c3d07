#pragma once

// The libjpeg plumbing shared by the picture decoder (jpegpicture.cpp) and the
// thumbnails (thumbnail.cpp): errors that jump back instead of ending the
// process, a decompressor destroyed with its scope, and the hostile-file
// limits both apply. Only for the pictures folder's own sources.

#include <QString>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <utility>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

// A file with more scans than this is treated as hostile (each scan costs a
// full pass over the coefficients).
inline constexpr int kMaxJpegScans = 1000;
// Working memory libjpeg may use for one picture; beyond it decoding fails
// instead of growing without bound.
inline constexpr long kMaxJpegWorkingMemory = 1536L * 1024 * 1024;

// libjpeg reports errors through this manager: the message is formatted into
// `message` and control jumps back to the guarded step. Nothing is printed.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Installs the manager on a compress or decompress object's `err`.
jpeg_error_mgr* installJpegErrorManager(JpegErrorManager& manager);

// Ends the guarded step in progress with `reason` (from a libjpeg callback).
[[noreturn]] void failJpegStep(JpegErrorManager& manager, const char* reason);

struct JpegDecompressor {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    bool created = false;

    JpegDecompressor() { cinfo.err = installJpegErrorManager(err); }
    ~JpegDecompressor() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    QString errorText() const { return QString::fromLocal8Bit(err.message); }
};

// Runs one step of libjpeg calls; returns false when libjpeg raised an error.
// The step must hold no objects with destructors across its libjpeg calls.
template <typename Step> bool guardedJpegStep(JpegErrorManager& err, Step&& step) {
    if (setjmp(err.jump))
        return false;
    step();
    return true;
}
template <typename Step> bool guardedJpegStep(JpegDecompressor& d, Step&& step) {
    return guardedJpegStep(d.err, std::forward<Step>(step));
}

// Creates the decompressor over `size` bytes at `data` (which must outlive
// it) and reads the header. Call inside a guarded step.
void openAndReadJpegHeader(JpegDecompressor& d, const unsigned char* data, std::size_t size);

bool isCmykJpeg(const jpeg_decompress_struct& cinfo);

// Converts one row of `width` CMYK pixels to RGB. Adobe writes CMYK inverted
// (0 = full ink); `inverted` says the row is stored that way.
void cmykRowToRgb(const unsigned char* cmyk, unsigned char* rgb, int width, bool inverted);
