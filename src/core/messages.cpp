#include "messages.h"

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
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
};

StderrSink g_fallback;
MessageSink* g_sink = nullptr;

} // namespace

MessageSink& messages() {
    return g_sink ? *g_sink : g_fallback;
}

MessageSink* setMessageSink(MessageSink* sink) {
    MessageSink* previous = g_sink;
    g_sink = sink;
    return previous;
}
