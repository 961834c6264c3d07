#pragma once

#include "crypto/cipher.h"
#include "pictures/thumbnail.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <optional>

// Makes thumbnails off the UI thread and keeps them in a memory cache with a
// bound. Owned and called on the UI thread; thumbnailReady arrives there too.
// Nothing it makes is ever written to disk.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // `size`: the side, in pixels, the thumbnails fit in; `cacheBytes`: the
    // bound of the memory cache.
    ThumbnailLoader(int size, qint64 cacheBytes, QObject* parent = nullptr);
    // Drops what waits and waits for the files in hand.
    ~ThumbnailLoader() override;

    int size() const { return m_size; }

    // The thumbnail of `path` when one was made with the current keys.
    std::optional<Thumbnail> cached(const QString& path) const;

    // Asks for the thumbnails of `paths`, the first ones first (the visible
    // ones, then the rest). Replaces the previous request: what it no longer
    // names is dropped unless already in hand.
    void request(const QStringList& paths);

    // New keys (a new password): every thumbnail is dropped, and what is in
    // hand is thrown away when it is done.
    void setKeys(const CipherKeys& keys);
    // Drops every thumbnail and every request.
    void clear();

    void setCacheBound(qint64 bytes);
    qint64 cacheBound() const { return m_cacheBound; }
    // The bytes the cached thumbnails take.
    qint64 cacheBytes() const { return m_cacheBytes; }

signals:
    void thumbnailReady(const QString& path);

private:
    void finished(quint64 generation, const QString& path, const Thumbnail& thumbnail);

    int m_size;
    qint64 m_cacheBound;
    qint64 m_cacheBytes = 0;
    CipherKeys m_keys{};
    quint64 m_generation = 0;
    QHash<QString, Thumbnail> m_cache;
    QHash<QString, bool> m_asked;
    QThreadPool m_pool;
};
