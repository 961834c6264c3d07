#pragma once

#include "files/batchprogress.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The progress of a run of several files as one line on standard error
// (files, bytes, rate, time left), redrawn a few times a second by a thread
// of its own. Only on a terminal: when standard error is a file or a pipe
// nothing is drawn, so logs hold only the program's messages.
class ProgressLine {
public:
    // Draws `progress` from now on, if standard error is a terminal.
    explicit ProgressLine(const BatchProgress& progress);
    // Stops drawing and clears the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Runs `say` (which writes whole lines to standard output or error)
    // with the progress line out of its way, then draws the line again.
    void sayAside(const std::function<void()>& say);

private:
    void drawLoop();
    void draw();  // under m_mutex
    void erase(); // under m_mutex

    const BatchProgress& m_progress;
    bool m_shown = false; // standard error is a terminal
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_drawer;
};
