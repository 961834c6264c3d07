#pragma once

// Keeps the password and the keys out of core dumps: the process is marked
// not dumpable (no core file, no ptrace attach by other processes of the
// user) and its core file size limit is set to zero. Called first thing in
// main() of the program and of the command-line tool. Returns false when
// either step failed (the program goes on).
bool disableCoreDumps();

// Overwrites the characters of a string in place, also when other strings
// share them (a widget's own copy of a password), then releases it. Use
// only on text that is about to be discarded everywhere.
class QString;
void wipeSharedText(QString& text);
