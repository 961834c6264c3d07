#pragma once

#include <QString>

// Addresses of the local help pages in the "help" folder of the program
// folder, as handed to the browser.

// "file:///" + the program folder + "/help/" + page. Blanks become "%20";
// "%", "#", "?" and backslashes are percent-encoded as well, so that a folder
// holding them still names the real file instead of starting a fragment or
// a query. The folder's leading "/" is not doubled.
QString helpPageUrl(const QString& programFolder, const QString& page);

// The contents page with a field help anchor (a text beginning with "#")
// appended as it is, whether or not the page carries that anchor.
QString fieldHelpUrl(const QString& programFolder, const QString& anchor);

namespace HelpPage {
inline constexpr const char* Help = "help.html";
inline constexpr const char* Contents = "contents.html";
inline constexpr const char* Index = "index.html";
} // namespace HelpPage
