#include "messages.h"

#include "files/posixfile.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

namespace {

class StderrSink final : public MessageSink {
public:
    void information(const QString& text) override { print(text); }
    void error(const QString& text) override { print(text); }
    bool question(const QString& text) override {
        print(text);
        return false;
    }

private:
    static void print(const QString& text) {
        // File names in the text keep their bytes.
        std::fprintf(stderr, "%s\n", encodePath(text).constData());
    }
};

StderrSink g_fallback;
MessageSink* g_sink = nullptr;

MessageSink& installedSink() {
    return g_sink ? *g_sink : g_fallback;
}

// A message said on another thread (a batch of file commands running in
// the background) is shown by the application's thread, where message boxes
// live and the sink was installed; the saying thread waits until it is
// answered, so the messages keep their order and a question its answer.
class ApplicationThreadSink final : public MessageSink {
public:
    void information(const QString& text) override {
        onApplicationThread([&] { installedSink().information(text); });
    }
    void error(const QString& text) override {
        onApplicationThread([&] { installedSink().error(text); });
    }
    bool question(const QString& text) override {
        bool yes = false;
        onApplicationThread([&] { yes = installedSink().question(text); });
        return yes;
    }
    bool questionDefaultNo(const QString& text) override {
        bool yes = false;
        onApplicationThread([&] { yes = installedSink().questionDefaultNo(text); });
        return yes;
    }

private:
    template <typename Show> static void onApplicationThread(const Show& show) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            show();
        else
            QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
    }
};

ApplicationThreadSink g_forwarder;

} // namespace

MessageSink& messages() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        return g_forwarder;
    return installedSink();
}

MessageSink* setMessageSink(MessageSink* sink) {
    MessageSink* previous = g_sink;
    g_sink = sink;
    return previous;
}
