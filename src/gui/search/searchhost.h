#pragma once

#include "settings/mainstate.h"

#include <QStringList>

// What the search window needs from the window that opens it: the program
// state it changes (active dialog name, search window open flag, no-files
// prompt flag) and the two lists it appends found files to. The main window
// implements it; tests can supply their own.
class SearchHost {
public:
    virtual ~SearchHost() = default;
    virtual MainState& searchState() = 0;
    // Appends paths at the end of the JPEG list or the XXX list, in order.
    virtual void appendToJpgList(const QStringList& paths) = 0;
    virtual void appendToXxxList(const QStringList& paths) = 0;
};
