#include "filefixtures.h"
#include "jpegfixtures.h"
#include "pictures/thumbnailloader.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const CipherKeys kKeys{0x3A71, 0x1F05, 0x6C2B};
const CipherKeys kNewKeys{0x1234, 0x0101, 0x0042};
// Waits for work on worker threads: generous, since sanitizer builds on a
// loaded machine are slow. Nothing is measured against it.
constexpr int kPatience = 120000;

// Stands in for makeThumbnail: records each call in order, and makes a
// square picture whose red channel is the low byte of the start key, so a
// thumbnail tells which keys made it. With a gate, each call first waits for
// the test to let it through.
class RecordingMaker {
public:
    struct Call {
        QString path;
        CipherKeys keys;
    };

    explicit RecordingMaker(int side = 8, bool gated = false) : m_side(side), m_gated(gated) {}

    ThumbnailLoader::Maker maker() {
        return [this](const QString& path, const CipherKeys& keys, int) {
            {
                QMutexLocker lock(&m_mutex);
                m_calls.append({path, keys});
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    onUiThread = true;
            }
            started.release();
            if (m_gated)
                gate.acquire();
            Thumbnail t;
            t.state = ThumbnailState::Picture;
            t.image = QImage(m_side, m_side, QImage::Format_RGB32);
            t.image.fill(qRgb(keys.start & 0xFF, 0, 0));
            return t;
        };
    }
    QStringList paths() const {
        QMutexLocker lock(&m_mutex);
        QStringList out;
        for (const Call& c : m_calls)
            out << c.path;
        return out;
    }
    QList<Call> calls() const {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    QSemaphore started; // one per call begun
    QSemaphore gate;    // one per call let through
    std::atomic<bool> onUiThread{false};

private:
    const int m_side;
    const bool m_gated;
    mutable QMutex m_mutex;
    QList<Call> m_calls;
};

QStringList names(const QString& stem, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("/photos/%1%2.jpg").arg(stem).arg(i);
    return out;
}

// Lets the results in hand arrive, so that what follows sees them all.
void settle(ThumbnailLoader& loader) {
    QVERIFY(loader.waitForDone(kPatience));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestThumbnailLoader : public QObject {
    Q_OBJECT

private slots:
    void makesThumbnailsOfFiles();
    void threadCountFollowsTheCores();
    void filesAreMadeInRequestOrder();
    void newRequestReprioritises();
    void cacheBoundHolds_data();
    void cacheBoundHolds();
    void cacheKeepsTheFirstAskedOverOlderOnes();
    void smallerBoundDropsTheLastAsked();
    void setKeysDropsThumbnailsAndLateResults();
    void clearDropsEverything();
    void forgetDropsThumbnailsOfChangedFiles();
    void destroyingWhileAJobRunsIsSafe();
    void destroyingWhileDecodingRealFilesIsSafe();
};

void TestThumbnailLoader::makesThumbnailsOfFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath("a.jpg");
    const QString encrypted = dir.filePath("b.xxx");
    const QString missing = dir.filePath("c.jpg");
    putFile(plain, makeJpeg(320, 240));
    putFile(encrypted, cipherBuffer(makeJpeg(240, 320), kKeys, true));
    ThumbnailLoader loader(64, 16 << 20);
    loader.setKeys(kKeys);
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    loader.request({plain, encrypted, missing});
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 3, kPatience);
    QCOMPARE(loader.cached(plain)->image.size(), QSize(64, 48));
    QCOMPARE(loader.cached(encrypted)->image.size(), QSize(48, 64));
    QCOMPARE(int(loader.cached(missing)->state), int(ThumbnailState::Broken));
    QCOMPARE(loader.cacheBytes(), qint64(64 * 48 * 4 * 2));
}

void TestThumbnailLoader::threadCountFollowsTheCores() {
    ThumbnailLoader loader(64, 1 << 20);
    QCOMPARE(loader.threadCount(), std::max(1, QThread::idealThreadCount()));
}

void TestThumbnailLoader::filesAreMadeInRequestOrder() {
    RecordingMaker recording;
    ThumbnailLoader loader(8, 1 << 20);
    loader.setThreadCount(1);
    loader.setMaker(recording.maker());
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    const QStringList order{"/p/visible2.jpg", "/p/visible1.jpg", "/p/below.jpg", "/p/above.jpg"};
    loader.request(order);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 4, kPatience);
    QCOMPARE(recording.paths(), order);
    QVERIFY(!recording.onUiThread);
    // Asked again: all are cached, nothing is made twice.
    loader.request(order);
    settle(loader);
    QCOMPARE(recording.paths().size(), 4);
}

void TestThumbnailLoader::newRequestReprioritises() {
    RecordingMaker recording(8, true);
    ThumbnailLoader loader(8, 1 << 20);
    loader.setThreadCount(1);
    loader.setMaker(recording.maker());
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    const QStringList first = names("first", 10);
    loader.request(first);
    QVERIFY(recording.started.tryAcquire(1, kPatience)); // first0 in hand
    // A scroll: other files are visible now, one of the first among them.
    const QStringList second{"/photos/new0.jpg", first[7], "/photos/new1.jpg"};
    loader.request(second);
    recording.gate.release(100);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 4, kPatience);
    settle(loader);
    QCOMPARE(recording.paths(), QStringList({first[0], second[0], second[1], second[2]}));
    // What was in hand is kept all the same.
    QVERIFY(loader.cached(first[0]).has_value());
    QVERIFY(!loader.cached(first[1]).has_value());
}

void TestThumbnailLoader::cacheBoundHolds_data() {
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("two threads") << 2;
    QTest::newRow("four threads") << 4;
}

void TestThumbnailLoader::cacheBoundHolds() {
    QFETCH(int, threads);
    // Thumbnails of 10 x 10 pixels take 400 bytes each: the bound holds two.
    RecordingMaker recording(10);
    ThumbnailLoader loader(10, 1000);
    loader.setThreadCount(threads);
    loader.setMaker(recording.maker());
    qint64 most = 0;
    connect(&loader, &ThumbnailLoader::thumbnailReady, this,
            [&] { most = std::max(most, loader.cacheBytes()); });
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    const QStringList paths = names("p", 10);
    loader.request(paths);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, kPatience);
    settle(loader);
    QCOMPARE(ready.count(), 2);
    QVERIFY(most <= 1000);
    QCOMPARE(loader.cacheBytes(), qint64(800));
    QVERIFY(loader.cached(paths[0]).has_value());
    QVERIFY(loader.cached(paths[1]).has_value());
    // Nothing beyond the bound was made, so nothing was thrown away.
    QStringList made = recording.paths();
    made.sort();
    QCOMPARE(made, paths.mid(0, 2));
}

void TestThumbnailLoader::cacheKeepsTheFirstAskedOverOlderOnes() {
    RecordingMaker recording(10);
    ThumbnailLoader loader(10, 1000);
    loader.setMaker(recording.maker());
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    qint64 most = 0;
    connect(&loader, &ThumbnailLoader::thumbnailReady, this,
            [&] { most = std::max(most, loader.cacheBytes()); });
    const QStringList old = names("old", 2);
    loader.request(old);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, kPatience);
    settle(loader);
    // A new request: its thumbnails push out those no longer asked for.
    const QStringList now = names("now", 5);
    loader.request(now);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 4, kPatience);
    settle(loader);
    QCOMPARE(ready.count(), 4);
    QVERIFY(most <= 1000);
    QVERIFY(loader.cacheBytes() <= 1000);
    QVERIFY(loader.cached(now[0]).has_value());
    QVERIFY(loader.cached(now[1]).has_value());
    QVERIFY(!loader.cached(old[0]).has_value());
    QVERIFY(!loader.cached(old[1]).has_value());
    // Back to the old files, the first of the new still visible: one old
    // file pushes out the second new one, never the first.
    loader.request({now[0], old[0]});
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 5, kPatience);
    settle(loader);
    QVERIFY(loader.cached(now[0]).has_value());
    QVERIFY(loader.cached(old[0]).has_value());
    QVERIFY(loader.cacheBytes() <= 1000);
}

void TestThumbnailLoader::smallerBoundDropsTheLastAsked() {
    RecordingMaker recording(10);
    ThumbnailLoader loader(10, 4000);
    loader.setMaker(recording.maker());
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    const QStringList paths = names("p", 5);
    loader.request(paths);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 5, kPatience);
    settle(loader);
    QCOMPARE(loader.cacheBytes(), qint64(2000));
    loader.setCacheBound(900);
    QCOMPARE(loader.cacheBound(), qint64(900));
    QCOMPARE(loader.cacheBytes(), qint64(800));
    QVERIFY(loader.cached(paths[0]).has_value());
    QVERIFY(loader.cached(paths[1]).has_value());
    QVERIFY(!loader.cached(paths[2]).has_value());
}

void TestThumbnailLoader::setKeysDropsThumbnailsAndLateResults() {
    RecordingMaker recording(8, true);
    ThumbnailLoader loader(8, 1 << 20);
    loader.setThreadCount(1);
    loader.setKeys(kKeys);
    loader.setMaker(recording.maker());
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    const QStringList paths{"/p/a.xxx", "/p/b.xxx"};
    loader.request(paths);
    QVERIFY(recording.started.tryAcquire(1, kPatience));
    recording.gate.release(1); // a.xxx made with the first keys
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kPatience);
    QVERIFY(recording.started.tryAcquire(1, kPatience)); // b.xxx in hand, first keys
    QCOMPARE(loader.cached(paths[0])->image.pixel(0, 0), qRgb(kKeys.start & 0xFF, 0, 0));

    loader.setKeys(kNewKeys);
    QVERIFY(!loader.cached(paths[0]).has_value());
    QCOMPARE(loader.cacheBytes(), qint64(0));
    // The late result of the first keys arrives and is dropped; the request
    // is made again with the new keys.
    recording.gate.release(100);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 3, kPatience);
    settle(loader);
    QCOMPARE(ready.count(), 3);
    const QList<RecordingMaker::Call> calls = recording.calls();
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls[1].path, paths[1]);
    QCOMPARE(calls[1].keys, kKeys);
    QCOMPARE(calls[2].keys, kNewKeys);
    QCOMPARE(calls[3].keys, kNewKeys);
    for (const QString& path : paths)
        QCOMPARE(loader.cached(path)->image.pixel(0, 0), qRgb(kNewKeys.start & 0xFF, 0, 0));
}

void TestThumbnailLoader::clearDropsEverything() {
    RecordingMaker recording(8, true);
    ThumbnailLoader loader(8, 1 << 20);
    loader.setThreadCount(1);
    loader.setMaker(recording.maker());
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    loader.request({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
    QVERIFY(recording.started.tryAcquire(1, kPatience));
    loader.clear();
    recording.gate.release(100);
    settle(loader);
    QCOMPARE(ready.count(), 0);
    QVERIFY(!loader.cached("/p/a.jpg").has_value());
    QCOMPARE(recording.paths(), QStringList{"/p/a.jpg"});
    // It works on afterwards.
    loader.request({"/p/d.jpg"});
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kPatience);
    QVERIFY(loader.cached("/p/d.jpg").has_value());
}

// A file put in place again under a shown name (Encrypt, Decrypt) must not
// keep the thumbnail of what was there before, neither a cached one nor one
// in hand while it changed.
void TestThumbnailLoader::forgetDropsThumbnailsOfChangedFiles() {
    std::atomic<int> version{1}; // what "the file on disk" holds now
    QSemaphore started;
    QSemaphore gate;
    ThumbnailLoader loader(8, 1 << 20);
    loader.setThreadCount(1);
    loader.setMaker([&](const QString&, const CipherKeys&, int) {
        const int seen = version.load();
        started.release();
        gate.acquire();
        Thumbnail t;
        t.state = ThumbnailState::Picture;
        t.image = QImage(8, 8, QImage::Format_RGB32);
        t.image.fill(qRgb(0, seen, 0));
        return t;
    });
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    const QStringList paths{"/p/a.xxx", "/p/b.xxx"};
    loader.request(paths);
    QVERIFY(started.tryAcquire(1, kPatience));
    gate.release(1); // a.xxx made from the first file
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kPatience);
    QVERIFY(started.tryAcquire(1, kPatience)); // b.xxx in hand, first file

    version = 2;
    loader.forget(paths);
    QVERIFY(!loader.cached(paths[0]).has_value());
    loader.request(paths); // the list asks again after its change
    gate.release(100);
    QTRY_VERIFY_WITH_TIMEOUT(loader.cached(paths[0]) && loader.cached(paths[1]), kPatience);
    settle(loader);
    for (const QString& path : paths)
        QCOMPARE(loader.cached(path)->image.pixel(0, 0), qRgb(0, 2, 0));
}

void TestThumbnailLoader::destroyingWhileAJobRunsIsSafe() {
    RecordingMaker recording(8, true);
    auto loader = std::make_unique<ThumbnailLoader>(8, 1 << 20);
    loader->setThreadCount(1);
    loader->setMaker(recording.maker());
    int ready = 0;
    connect(loader.get(), &ThumbnailLoader::thumbnailReady, this, [&] { ++ready; });
    loader->request(names("p", 5));
    QVERIFY(recording.started.tryAcquire(1, kPatience));
    recording.gate.release(100);
    // Its job ends while it goes; the queue behind it is dropped.
    loader.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(ready, 0);
    QCOMPARE(recording.paths(), QStringList{"/photos/p0.jpg"});
}

void TestThumbnailLoader::destroyingWhileDecodingRealFilesIsSafe() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray photo = makeJpeg(1200, 900);
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        putFile(paths.last(), photo);
    }
    for (int round = 0; round < 3; ++round) {
        auto loader = std::make_unique<ThumbnailLoader>(96, 64 << 20);
        int ready = 0;
        connect(loader.get(), &ThumbnailLoader::thumbnailReady, this, [&] { ++ready; });
        loader->request(paths);
        // Round 0 goes at once; the others after some results.
        if (round > 0)
            QTRY_VERIFY_WITH_TIMEOUT(ready >= round, kPatience);
        const int before = ready;
        loader.reset();
        QCoreApplication::processEvents();
        QCOMPARE(ready, before);
    }
}

QTEST_GUILESS_MAIN(TestThumbnailLoader)
#include "test_thumbnailloader.moc"
