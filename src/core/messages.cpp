#include "messages.h"

#include "files/posixfile.h"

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

} // namespace

MessageSink& messages() {
    return g_sink ? *g_sink : g_fallback;
}

MessageSink* setMessageSink(MessageSink* sink) {
    MessageSink* previous = g_sink;
    g_sink = sink;
    return previous;
}
