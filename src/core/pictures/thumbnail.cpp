#include "pictures/thumbnail.h"

#include "pictures/jpegpicture.h"
#include "pictures/pictureloader.h"

#include <exception>

namespace {

Thumbnail fitted(QImage image, int size) {
    Thumbnail result;
    if (image.isNull())
        return result;
    if (image.width() > size || image.height() > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    result.state = ThumbnailState::Picture;
    result.image = std::move(image);
    return result;
}

} // namespace

Thumbnail thumbnailFromJpeg(const QByteArray& jpeg, int size) {
    JpegPicture picture;
    if (size <= 0 || !picture.loadFromData(jpeg))
        return {};
    picture.setScale(3); // 1:8, the cheapest decoding
    picture.setPerformance(1);
    try {
        return fitted(picture.bitmap(), size);
    } catch (const std::exception&) {
        return {};
    }
}

Thumbnail makeThumbnail(const QString& path, const CipherKeys& keys, int size) {
    try {
        LoadedPicture loaded = readPictureFile(path, keys);
        if (loaded.shown())
            return thumbnailFromJpeg(loaded.picture.data(), size);
        Thumbnail result;
        if (loaded.outcome == LoadOutcome::Invalid && isEncryptedName(path))
            result.state = ThumbnailState::Locked;
        return result;
    } catch (const std::exception&) {
        return {}; // exists but cannot be opened or read
    }
}
