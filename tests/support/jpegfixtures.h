#pragma once

#include <QByteArray>
#include <QString>

// JPEG files made on the fly for tests, written with libjpeg.
struct JpegFixture {
    enum class Kind { Color, Gray, Cmyk };
    int width = 64;
    int height = 48;
    Kind kind = Kind::Color;
    bool progressive = false;
    int quality = 90;
    // Adobe-style inverted CMYK (what most CMYK JPEGs hold).
    bool adobeMarker = true;
};

// A picture with a colour gradient and a few solid blocks, compressed.
QByteArray makeJpeg(const JpegFixture& fixture);
inline QByteArray makeJpeg(int width, int height) {
    JpegFixture f;
    f.width = width;
    f.height = height;
    return makeJpeg(f);
}

// The colour of the test pattern at a pixel, as written (before compression).
void fixturePixel(int x, int y, int width, int height, unsigned char rgb[3]);

// Writes bytes to a file; returns false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Changes the size written in the frame header of a JPEG (for hostile
// inputs) and its sample precision. Returns the changed bytes, or an empty
// array when no frame header was found.
QByteArray patchFrameHeader(const QByteArray& jpeg, int width, int height, int precision = 8);
