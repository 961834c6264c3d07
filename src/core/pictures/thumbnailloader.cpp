/*
 * Makes thumbnails on a private thread pool and keeps them in a cache bounded by bytes, with all
 * bookkeeping on the owning thread. request ranks the paths and refills the pending queue.
 * startMore starts jobs while fewer run than the pool allows and roomFor says the result could
 * stay. Each job posts finished back here, and finished keeps the result only if its generation is
 * still current, evicting unrequested then lowest-ranked thumbnails. clear, setKeys and the
 * destructor bump the generation, so results of earlier jobs are dropped.
 */
#include "pictures/thumbnailloader.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <climits>
#include <exception>

namespace {

// The rank of a path the current request does not name.
constexpr int kNotRequested = INT_MAX;

} // namespace

ThumbnailLoader::ThumbnailLoader(int size, qint64 cacheBytes, QObject* parent)
    : QObject(parent), m_size(size), m_cacheBound(cacheBytes), m_maker(makeThumbnail),
      m_liveGeneration(std::make_shared<std::atomic<quint64>>(0)) {
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

ThumbnailLoader::~ThumbnailLoader() {
    m_pending.clear();
    // Bumping the shared generation makes jobs that start from now on skip the maker; clear then
    // drops those not yet started.
    m_liveGeneration->store(++m_generation);
    m_pool.clear();
    // Jobs in hand post their results to this object; waiting for them
    // means none is left running once it is gone (posted results go with it).
    m_pool.waitForDone();
}

std::optional<Thumbnail> ThumbnailLoader::cached(const QString& path) const {
    const auto it = m_cache.constFind(path);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return it->thumbnail;
}

void ThumbnailLoader::request(const QStringList& paths) {
    m_requested = paths;
    m_rank.clear();
    m_rank.reserve(paths.size());
    // The rank is the index of a path's first occurrence; rankOf gives kNotRequested for any path
    // the request does not name.
    for (int i = 0; i < paths.size(); ++i)
        m_rank.insert(paths[i], i); // a repeated path keeps its first place
    // The thumbnails asked again count as just asked, the first ones last.
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        // Walking backwards gives paths[0] the highest clock, so makeRoom treats it as the most
        // recently asked.
        const auto it = m_cache.find(paths[i]);
        if (it != m_cache.end())
            it->lastAsked = ++m_askClock;
    }
    // Each path is queued once, in request order, unless it is cached or running; e.g. [a, b, a]
    // with b cached queues only a.
    m_pending.clear();
    for (int i = 0; i < paths.size(); ++i)
        if (m_rank.value(paths[i]) == i && !m_cache.contains(paths[i]) &&
            !m_inHand.contains(paths[i]))
            m_pending.push_back(paths[i]);
    startMore();
}

void ThumbnailLoader::startMore() {
    while (m_running < threadCount() && !m_pending.empty()) {
        const QString path = m_pending.front();
        m_pending.pop_front();
        if (m_cache.contains(path) || m_inHand.contains(path))
            continue;
        if (!roomFor(path)) {
            // Every later file ranks lower still: the bound is reached.
            m_pending.clear();
            break;
        }
        start(path);
    }
}

void ThumbnailLoader::start(const QString& path) {
    m_inHand.insert(path, true);
    ++m_running;
    // The worker gets copies of everything it needs; live is shared so it sees later bumps of the
    // generation.
    const quint64 generation = m_generation;
    const CipherKeys keys = m_keys; // each job has its own copy
    const int size = m_size;
    const Maker maker = m_maker;
    const std::shared_ptr<std::atomic<quint64>> live = m_liveGeneration;
    m_pool.start([this, generation, path, keys, size, maker, live] {
        Thumbnail thumbnail;
        // Work whose result would be dropped is not done.
        if (live->load() == generation) {
            try {
                thumbnail = maker(path, keys, size);
            } catch (const std::exception&) {
                thumbnail.reason = QStringLiteral("the thumbnail could not be made");
            }
        }
        // Posted even when the work was skipped or failed, so finished always runs here and
        // decrements m_running.
        QMetaObject::invokeMethod(
            this, [this, generation, path, thumbnail] { finished(generation, path, thumbnail); },
            Qt::QueuedConnection);
    });
}

void ThumbnailLoader::finished(quint64 generation, const QString& path,
                               const Thumbnail& thumbnail) {
    --m_running;
    bool kept = false;
    // A forgotten path's result is discarded because its file may have changed while the job ran.
    if (generation == m_generation && m_forgottenInHand.remove(path)) {
        m_inHand.remove(path);
        if (rankOf(path) != kNotRequested)
            m_pending.push_front(path); // made from the file as it is now
    } else if (generation == m_generation) {
        m_inHand.remove(path);
        const int rank = rankOf(path);
        const qint64 bytes = thumbnail.image.sizeInBytes();
        // Room comes only from thumbnails not requested or ranked after this one.
        kept = makeRoom(bytes, rank);
        if (kept) {
            m_cache.insert(path, Entry{thumbnail, bytes, ++m_askClock});
            m_cacheBytes += bytes;
        } else if (rank != kNotRequested) {
            m_pending.clear(); // the bound is reached: the rest would not stay
        }
    }
    // A thread has freed up, so more are started before the signal goes out.
    startMore();
    if (kept)
        emit thumbnailReady(path);
}

int ThumbnailLoader::rankOf(const QString& path) const {
    return m_rank.value(path, kNotRequested);
}

qint64 ThumbnailLoader::largestThumbnailBytes() const {
    // E.g. size 256 gives 256 * 256 * 4 = 262144 bytes.
    return qint64(m_size) * m_size * 4; // RGB32
}

// E.g. bound 1048576, 600000 cached bytes ranked ahead, no jobs ahead, estimate 262144: 862144
// fits.
bool ThumbnailLoader::roomFor(const QString& path) const {
    const int rank = rankOf(path);
    const qint64 estimate = largestThumbnailBytes();
    qint64 ahead = 0;
    for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it)
        if (rankOf(it.key()) < rank)
            ahead += it->bytes;
    for (auto it = m_inHand.constBegin(); it != m_inHand.constEnd(); ++it)
        if (rankOf(it.key()) < rank)
            ahead += estimate;
    return ahead + estimate <= m_cacheBound;
}

bool ThumbnailLoader::makeRoom(qint64 bytes, int rank) {
    // A result larger than the whole bound is refused without evicting anything.
    if (bytes > m_cacheBound)
        return false;
    while (m_cacheBytes + bytes > m_cacheBound) {
        // First the thumbnails not asked for now, least recently asked
        // first; then those asked for last.
        QString victim;
        bool victimRequested = true;
        quint64 victimAsked = 0;
        int victimRank = rank;
        for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it) {
            if (it->bytes == 0)
                continue;
            const int itsRank = rankOf(it.key());
            if (itsRank == kNotRequested) {
                if (victimRequested || it->lastAsked < victimAsked) {
                    victim = it.key();
                    victimRequested = false;
                    victimAsked = it->lastAsked;
                }
            } else if (victimRequested && itsRank > victimRank) {
                victim = it.key();
                victimRank = itsRank;
            }
        }
        if (victim.isNull())
            return false;
        evict(victim);
    }
    return true;
}

void ThumbnailLoader::evict(const QString& path) {
    const auto it = m_cache.find(path);
    if (it == m_cache.end())
        return;
    m_cacheBytes -= it->bytes;
    m_cache.erase(it);
}

void ThumbnailLoader::setKeys(const CipherKeys& keys) {
    // Copied first because clear empties m_requested.
    m_keys = keys;
    const QStringList requested = m_requested;
    clear();
    request(requested);
}

void ThumbnailLoader::clear() {
    // m_running is left alone: jobs in hand still decrement it when their stale results arrive.
    m_liveGeneration->store(++m_generation);
    m_cache.clear();
    m_cacheBytes = 0;
    m_requested.clear();
    m_rank.clear();
    m_pending.clear();
    m_inHand.clear();
    m_forgottenInHand.clear();
}

void ThumbnailLoader::forget(const QStringList& paths) {
    for (const QString& path : paths) {
        evict(path);
        // finished then discards its result and requeues the path if it is still requested.
        if (m_inHand.contains(path))
            m_forgottenInHand.insert(path, true);
    }
}

void ThumbnailLoader::setCacheBound(qint64 bytes) {
    // Negative bounds become 0; makeRoom(0, -1) then evicts until the cached bytes fit the new
    // bound.
    m_cacheBound = std::max<qint64>(0, bytes);
    makeRoom(0, -1);
}

void ThumbnailLoader::setThreadCount(int threads) {
    m_pool.setMaxThreadCount(std::max(1, threads));
    startMore();
}

void ThumbnailLoader::setMaker(Maker maker) {
    // An empty function falls back to makeThumbnail, so start never calls an empty Maker.
    m_maker = maker ? std::move(maker) : Maker(makeThumbnail);
}

bool ThumbnailLoader::waitForDone(int msecs) {
    return m_pool.waitForDone(msecs);
}
