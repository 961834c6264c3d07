#pragma once

#include "crypto/cipher.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Thumbnails of the files in both lists, made in memory only: an encrypted
// file is decrypted into memory as the viewer does, and neither the picture
// nor its thumbnail is ever written anywhere.
//
// A thumbnail is the picture's embedded EXIF thumbnail when it has one large
// enough, else the picture decoded by libjpeg at the most reduced scale (1:8,
// 1:4 or 1:2) that still covers the size, then scaled down smoothly. The
// black bars a camera pads an EXIF thumbnail with, for a photo of other
// proportions than the thumbnail, are cut off; a progressive picture at 1:8
// is decoded from its first scans alone. Plain and classic encrypted
// files are read (and deciphered) only as far as their first 64 KiB when
// those hold a usable EXIF thumbnail; sealed files are always read whole,
// since their picture counts only once every chunk authenticated.

// What a thumbnail request gives: the picture, or why there is none.
enum class ThumbnailState {
    Picture, // `image` holds the thumbnail
    Locked,  // an encrypted file that does not open to a picture with the current keys
    Broken,  // missing, unreadable, not a regular file, or not a JPEG picture
};

struct Thumbnail {
    ThumbnailState state = ThumbnailState::Broken;
    // At most size x size pixels, the picture's proportions kept; null unless
    // the state is Picture. Always QImage::Format_RGB32.
    QImage image;
    // Why there is no picture, in words ("it is a symbolic link"), for the
    // command-line tool; empty for a picture.
    QString reason;
};

// The thumbnail of one file of either list, fitting in size x size pixels.
// A symbolic link, a folder, a FIFO (never waited for) or a device is Broken,
// as the file commands refuse them. Never shows a message and never throws;
// safe to call from any thread (worker threads make them side by side).
Thumbnail makeThumbnail(const QString& path, const CipherKeys& keys, int size);

// The thumbnail of a JPEG picture held in memory (Broken when the bytes are
// not a picture the decoder reads).
Thumbnail thumbnailFromJpeg(const QByteArray& jpeg, int size);

// The bytes of a JPEG file of `image`, compressed in memory (empty for a null
// image or when compression fails).
QByteArray encodeThumbnailJpeg(const QImage& image, int quality = 85);
