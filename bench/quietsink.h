#pragma once

#include "messages.h"

#include <cstdio>

// Messages of a benchmark run go to standard error instead of a box, so
// nothing waits for a click and the figures on standard output stay clean.
class QuietSink final : public MessageSink {
public:
    void information(const QString& text) override {
        std::fprintf(stderr, "info: %s\n", qPrintable(text));
    }
    void error(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    bool question(const QString&) override { return false; }
};
