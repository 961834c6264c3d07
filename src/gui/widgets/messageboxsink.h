#pragma once

#include "messages.h"

// The desktop form of the message interface: modal message boxes over the
// active window.
class MessageBoxSink final : public MessageSink {
public:
    void information(const QString& text) override;
    void error(const QString& text) override;
    bool question(const QString& text) override;
    bool questionDefaultNo(const QString& text) override;
};
