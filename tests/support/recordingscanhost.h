#pragma once

#include "search/searchhost.h"
#include "settings/mainstate.h"

#include <QStringList>

// Stands in for the main window behind a search window: keeps the state the
// search changes and records every path appended to the two lists.
struct RecordingSearchHost : SearchHost {
    MainState state;
    QStringList jpg;
    QStringList xxx;
    MainState& searchState() override { return state; }
    void appendToJpgList(const QStringList& paths) override { jpg += paths; }
    void appendToXxxList(const QStringList& paths) override { xxx += paths; }
};
