#pragma once

#include <QString>
#include <QStringList>

// Helpers for tests that build a small folder tree and walk it.

// Creates an empty file at path; fails the running test if it cannot.
void touch(const QString& path);

// Entries below root as `find` lists them: depth-first, pre-order, in the
// order the file system gives, links not followed.
QStringList findOrder(const QString& root, bool recursive);
