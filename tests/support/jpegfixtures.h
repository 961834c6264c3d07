#pragma once

#include "filefixtures.h"

#include <QByteArray>
#include <QString>

#include <functional>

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

// Bytes per pixel of a fixture's rows: 3 for colour, 1 for grey, 4 for CMYK.
inline int fixtureComponents(JpegFixture::Kind kind) {
    return kind == JpegFixture::Kind::Gray ? 1 : kind == JpegFixture::Kind::Cmyk ? 4 : 3;
}

// Compresses a picture of the fixture's size, kind and settings whose rows
// fillRow writes, top to bottom (width * components bytes each).
QByteArray compressRows(const JpegFixture& fixture,
                        const std::function<void(int y, unsigned char* row)>& fillRow);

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

// Changes the size written in the frame header of a JPEG (for hostile
// inputs) and its sample precision. Returns the changed bytes, or an empty
// array when no frame header was found.
QByteArray patchFrameHeader(const QByteArray& jpeg, int width, int height, int precision = 8);

// The bytes of a progressive JPEG whose second scan names a component the
// frame does not have: the header reads fine, decoding fails. Empty if the
// picture made has no second scan.
QByteArray progressiveWithBadLaterScan();

// A picture of one colour, compressed.
QByteArray makeSolidJpeg(int width, int height, unsigned char red, unsigned char green,
                         unsigned char blue);

// How an EXIF block written by withExifThumbnail is laid out, and what is
// wrong with it on purpose.
struct ExifFixture {
    enum class Damage {
        None,
        OffsetPastEnd,   // the thumbnail's offset lies past the block's end
        LengthPastEnd,   // the thumbnail's length runs past the block's end
        Ifd0LoopsToSelf, // IFD0's next directory is IFD0 itself
        Ifd1LoopsToIfd0, // IFD1's next directory is IFD0 (the thumbnail is fine)
        AbsurdCount,     // IFD1 claims 65535 entries
        Ifd0PastEnd,     // the first directory's offset lies past the block's end
        NoIfd1,          // IFD0 names no next directory
        BadByteOrder,    // neither "II" nor "MM"
        HugeTiffOffsets, // every offset near 4 GiB
    };
    bool bigEndian = false;
    Damage damage = Damage::None;
    // Bytes of another application segment (APP2) written before the EXIF
    // block, to move it further into the file.
    int segmentBefore = 0;
};

// The JPEG file `picture` with an EXIF block (APP1 "Exif") right after its
// start, whose IFD1 names `thumbnail` as its JPEG thumbnail (0x0201 / 0x0202).
QByteArray withExifThumbnail(const QByteArray& picture, const QByteArray& thumbnail,
                             const ExifFixture& exif = {});
