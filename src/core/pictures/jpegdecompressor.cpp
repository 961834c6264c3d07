/*
 * Wraps libjpeg so that its errors are recorded and jump back to the guarded step instead of
 * ending the process. Also opens a decompressor over bytes in memory with a cap on working memory,
 * detects CMYK files and converts CMYK rows to RGB.
 */
#include "pictures/jpegdecompressor.h"

#include <cstring>

namespace {

void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // The jump lands in guardedJpegStep's setjmp, which then returns false; libjpeg requires
    // error_exit never to return.
    std::longjmp(err->jump, 1);
}

void silentOutput(j_common_ptr) {}

} // namespace

jpeg_error_mgr* installJpegErrorManager(JpegErrorManager& manager) {
    jpeg_error_mgr* pub = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = errorExit;
    manager.pub.output_message = silentOutput;
    manager.message[0] = '\0';
    return pub;
}

void failJpegStep(JpegErrorManager& manager, const char* reason) {
    std::snprintf(manager.message, JMSG_LENGTH_MAX, "%s", reason);
    std::longjmp(manager.jump, 1);
}

void openAndReadJpegHeader(JpegDecompressor& d, const unsigned char* data, std::size_t size) {
    jpeg_create_decompress(&d.cinfo);
    // Set before reading the header, so the destructor still destroys the object when
    // jpeg_read_header jumps out.
    d.created = true;
    d.cinfo.mem->max_memory_to_use = kMaxJpegWorkingMemory;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
}

bool isCmykJpeg(const jpeg_decompress_struct& cinfo) {
    return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

void cmykRowToRgb(const unsigned char* in, unsigned char* out, int width, bool inverted) {
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const int k = inverted ? in[3] : 255 - in[3];
        for (int c = 0; c < 3; ++c) {
            const int ink = inverted ? in[c] : 255 - in[c];
            // Example, not inverted: C=0, K=0 gives ink 255 and k 255, so out is 255 (white). An
            // inverted row with the same white is stored as C=255, K=255.
            out[c] = static_cast<unsigned char>(ink * k / 255);
        }
    }
}
