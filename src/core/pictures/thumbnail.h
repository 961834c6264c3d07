#pragma once

#include "crypto/cipher.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Thumbnails of the files in both lists, made in memory only: an encrypted
// file is decrypted into memory as the viewer does, and neither the picture
// nor its thumbnail is ever written anywhere.

// What a thumbnail request gives: the picture, or why there is none.
enum class ThumbnailState {
    Picture, // `image` holds the thumbnail
    Locked,  // an encrypted file that does not open to a picture with the current keys
    Broken,  // missing, unreadable, not a regular file, or not a JPEG picture
};

struct Thumbnail {
    ThumbnailState state = ThumbnailState::Broken;
    // At most size x size pixels, the picture's proportions kept; null unless
    // the state is Picture.
    QImage image;
};

// The thumbnail of one file of either list, fitting in size x size pixels.
// Never shows a message and never throws; safe to call from any thread
// (worker threads make them side by side).
Thumbnail makeThumbnail(const QString& path, const CipherKeys& keys, int size);

// The thumbnail of a JPEG picture held in memory (Broken when the bytes are
// not a picture the decoder reads).
Thumbnail thumbnailFromJpeg(const QByteArray& jpeg, int size);
