#include "pictures/thumbnailloader.h"

#include <QMetaObject>
#include <QPointer>

ThumbnailLoader::ThumbnailLoader(int size, qint64 cacheBytes, QObject* parent)
    : QObject(parent), m_size(size), m_cacheBound(cacheBytes) {}

ThumbnailLoader::~ThumbnailLoader() {
    m_pool.clear();
    m_pool.waitForDone();
}

std::optional<Thumbnail> ThumbnailLoader::cached(const QString& path) const {
    const auto it = m_cache.constFind(path);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return *it;
}

void ThumbnailLoader::request(const QStringList& paths) {
    for (const QString& path : paths) {
        if (m_cache.contains(path) || m_asked.contains(path))
            continue;
        m_asked.insert(path, true);
        const quint64 generation = m_generation;
        const CipherKeys keys = m_keys;
        const int size = m_size;
        QPointer<ThumbnailLoader> self(this);
        m_pool.start([self, generation, path, keys, size, this] {
            const Thumbnail thumbnail = makeThumbnail(path, keys, size);
            QMetaObject::invokeMethod(this, [self, generation, path, thumbnail, this] {
                if (self)
                    finished(generation, path, thumbnail);
            });
        });
    }
}

void ThumbnailLoader::finished(quint64 generation, const QString& path,
                               const Thumbnail& thumbnail) {
    if (generation != m_generation)
        return;
    m_asked.remove(path);
    m_cacheBytes += thumbnail.image.sizeInBytes();
    m_cache.insert(path, thumbnail);
    emit thumbnailReady(path);
}

void ThumbnailLoader::setKeys(const CipherKeys& keys) {
    m_keys = keys;
    clear();
}

void ThumbnailLoader::clear() {
    ++m_generation;
    m_pool.clear();
    m_cache.clear();
    m_asked.clear();
    m_cacheBytes = 0;
}

void ThumbnailLoader::setCacheBound(qint64 bytes) {
    m_cacheBound = bytes;
}
