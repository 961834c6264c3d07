#include "jpegfixtures.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

void fixturePixel(int x, int y, int width, int height, unsigned char rgb[3]) {
    rgb[0] = static_cast<unsigned char>(x * 255 / std::max(1, width - 1));
    rgb[1] = static_cast<unsigned char>(y * 255 / std::max(1, height - 1));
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
    if (f.kind == JpegFixture::Kind::Cmyk)
        cinfo.write_Adobe_marker = f.adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, f.quality, TRUE);
    if (f.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(f.width) * comps);
    while (cinfo.next_scanline < cinfo.image_height) {
        fillRow(static_cast<int>(cinfo.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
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
                p[0] = static_cast<unsigned char>((rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11) / 100);
            } else if (comps == 3) {
                p[0] = rgb[0];
                p[1] = rgb[1];
                p[2] = rgb[2];
            } else {
                // Plain CMY with no black, stored inverted when Adobe-style.
                const unsigned char k = 255;
                for (int c = 0; c < 3; ++c)
                    p[c] = f.adobeMarker ? rgb[c] : static_cast<unsigned char>(255 - rgb[c]);
                p[3] = f.adobeMarker ? k : 0;
            }
        }
    });
}

QByteArray patchFrameHeader(const QByteArray& jpeg, int width, int height, int precision) {
    QByteArray bytes = jpeg;
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) != 0xFF)
            continue;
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
    for (qsizetype i = 0; i + 5 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == 0xFF &&
            static_cast<unsigned char>(bytes[i + 1]) == 0xDA && ++sos == 2) {
            bytes[i + 5] = 9; // first component selector of the scan
            return bytes;
        }
    }
    return QByteArray();
}
