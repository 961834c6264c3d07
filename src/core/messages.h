#pragma once

#include <QString>

// Every message the program shows to the user goes through this interface.
// The desktop form shows message boxes; tests install a recorder that keeps
// the texts and gives scripted answers, so nothing ever blocks on a modal box.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // An information box with an OK button.
    virtual void information(const QString& text) = 0;
    // An error box with an OK button (failures, "ERROR: ..." texts and the
    // text of an error that escaped a command).
    virtual void error(const QString& text) = 0;
    // A question with Yes and No; returns true for Yes.
    virtual bool question(const QString& text) = 0;
    // The same for a step that cannot be undone: Enter answers No.
    virtual bool questionDefaultNo(const QString& text) { return question(text); }
};

// The sink in force. Until one is installed, messages go to standard error
// and questions are answered No. Called on another thread than the
// application's, it hands each message to the application's thread and
// waits there for it to be answered: that thread must not wait for the
// caller meanwhile without running its event loop.
MessageSink& messages();

// Installs a sink (not owned; nullptr restores the fallback). Returns the
// previous one so a scope can put it back.
MessageSink* setMessageSink(MessageSink* sink);

// Keeps a sink installed for the lifetime of a scope.
class ScopedMessageSink {
public:
    explicit ScopedMessageSink(MessageSink* sink) : m_previous(setMessageSink(sink)) {}
    ~ScopedMessageSink() { setMessageSink(m_previous); }
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

private:
    MessageSink* m_previous;
};
