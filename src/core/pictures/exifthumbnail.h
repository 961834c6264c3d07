#pragma once

#include <QByteArrayView>

#include <optional>

// The small picture a camera stores in a JPEG file's EXIF block (APP1
// "Exif\0\0": a TIFF structure whose second directory, IFD1, names a JPEG
// thumbnail by offset and length). Reading it costs a few kilobytes instead
// of decoding the whole photo.

// Where the embedded thumbnail's JPEG bytes lie in the file's bytes.
struct ExifThumbnailSpan {
    qsizetype offset = 0;
    qsizetype length = 0;
};

// Finds the EXIF thumbnail of the JPEG file whose first bytes are `jpeg`
// (the whole file or only its start). Nothing when there is none, when the
// EXIF block or the thumbnail does not lie wholly within `jpeg`, or when
// anything in the block is out of bounds or inconsistent. Every offset and
// count is checked against the block before use, only IFD0 and IFD1 are
// read (a cyclic chain cannot loop) and nothing is allocated, so any bytes
// are safe to give.
std::optional<ExifThumbnailSpan> findExifThumbnail(QByteArrayView jpeg);
