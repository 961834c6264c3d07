#pragma once

#include "crypto/cipher.h"
#include "pictures/thumbnail.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Makes thumbnails off the UI thread and keeps them in a memory cache with a
// bound. Owned and called on the UI thread; thumbnailReady arrives there too.
// Nothing it makes is ever written to disk.
//
// Its own pool has one thread per core. Only as many files as there are
// threads are in hand at a time; the rest wait in a queue in request order
// (the visible files first), which each request replaces, so a scroll
// reprioritises at once. The cache is bounded by the bytes of its pictures:
// thumbnails the current request does not name go first (least recently
// asked first), then those it names last; files beyond what the bound holds
// are not made at all, so the rest never push the visible ones out.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // Makes one thumbnail on a worker thread (makeThumbnail unless replaced).
    using Maker = std::function<Thumbnail(const QString& path, const CipherKeys& keys, int size)>;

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
    // hand is thrown away when it is done. The current request is made
    // again with the new keys.
    void setKeys(const CipherKeys& keys);
    // Drops every thumbnail and every request.
    void clear();
    // Drops the thumbnails of `paths`, which may name other pictures now (a
    // file put in place again by Encrypt or Decrypt); one in hand for them
    // is thrown away when done and made again if it is still asked for.
    void forget(const QStringList& paths);

    void setCacheBound(qint64 bytes);
    qint64 cacheBound() const { return m_cacheBound; }
    // The bytes the cached thumbnails take.
    qint64 cacheBytes() const { return m_cacheBytes; }

    // How many files are made side by side (the number of cores unless set).
    int threadCount() const { return m_pool.maxThreadCount(); }
    void setThreadCount(int threads);
    // Replaces the function that makes one thumbnail; it is called on worker
    // threads. For tests, which observe the order of the calls through it.
    void setMaker(Maker maker);
    // Waits until no file is in hand (their results are then on their way
    // to this thread's event queue); false when `msecs` ran out first.
    bool waitForDone(int msecs = -1);

signals:
    void thumbnailReady(const QString& path);

private:
    struct Entry {
        Thumbnail thumbnail;
        qint64 bytes = 0;
        quint64 lastAsked = 0;
    };

    void startMore();
    void start(const QString& path);
    void finished(quint64 generation, const QString& path, const Thumbnail& thumbnail);
    // Whether a thumbnail of `path` can still be kept without pushing out
    // one asked for before it.
    bool roomFor(const QString& path) const;
    // Frees room for `bytes` more, never pushing out a thumbnail asked before
    // `rank`; false when there is not room for them.
    bool makeRoom(qint64 bytes, int rank);
    void evict(const QString& path);
    int rankOf(const QString& path) const;
    // The bytes a thumbnail takes at most (the estimate before it is made).
    qint64 largestThumbnailBytes() const;

    int m_size;
    qint64 m_cacheBound;
    qint64 m_cacheBytes = 0;
    CipherKeys m_keys{};
    Maker m_maker;
    quint64 m_generation = 0;
    // The generation as worker threads see it, so a job whose results would
    // be dropped does not start its work.
    std::shared_ptr<std::atomic<quint64>> m_liveGeneration;
    quint64 m_askClock = 0;
    QHash<QString, Entry> m_cache;
    QStringList m_requested;    // the current request, in order
    QHash<QString, int> m_rank; // position of each path in it
    std::deque<QString> m_pending;
    QHash<QString, bool> m_inHand;          // paths in hand for the current generation
    QHash<QString, bool> m_forgottenInHand; // in hand, but forgotten since they started
    int m_running = 0;                      // jobs in hand, of any generation
    QThreadPool m_pool;
};
