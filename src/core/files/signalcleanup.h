#pragma once

#include <QByteArray>

#include <termios.h>

// What the program puts right when SIGINT, SIGTERM or SIGHUP ends it: the
// temporary files it is writing (half-written pictures, possibly plain) are
// removed, and a terminal whose echo was turned off for a password gets it
// back. The program then ends by the same signal, as it would have without
// the handler.
//
// Everything the handler touches lives in a fixed table of atomics, so the
// handler is async-signal-safe and may run on any thread.

// Installs the handler for SIGINT, SIGTERM and SIGHUP. A signal that is
// ignored when the program starts (as under nohup) stays ignored. Called
// first thing in main() of the program and of the command-line tool.
void installSignalCleanup();

// Keeps a file on the list of files the handler removes, while it lives.
// The path must be absolute: the working directory may change meanwhile.
// When the table is full the file is not covered (a later run tidies it).
class RemoveOnSignal {
public:
    RemoveOnSignal() = default;
    explicit RemoveOnSignal(const QByteArray& absolutePath);
    ~RemoveOnSignal() { reset(); }
    RemoveOnSignal(RemoveOnSignal&& other) noexcept : m_slot(other.m_slot) { other.m_slot = -1; }
    RemoveOnSignal& operator=(RemoveOnSignal&& other) noexcept;
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    // Takes the file off the list (it was published or removed).
    void reset();
    bool covered() const { return m_slot >= 0; }

private:
    int m_slot = -1;
};

// Turns echo off on a terminal for as long as it lives and puts the saved
// settings back when it goes away, or when a signal ends the program first.
class TerminalEchoOff {
public:
    explicit TerminalEchoOff(int fd);
    ~TerminalEchoOff();
    TerminalEchoOff(const TerminalEchoOff&) = delete;
    TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

private:
    int m_fd;
    bool m_guarded = false; // this one is what the handler puts back
    bool m_changed = false;
    termios m_saved{};
};
