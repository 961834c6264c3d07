#pragma once

#include <QString>
#include <QStringList>

// The help topic for F1: chosen by the name of the window that has the
// user's attention ("Form1", "FormPassword", "FormFileOptions",
// "FormFileProperty", "FileScanForm") and by the focused control.

struct FieldHelp {
    // The anchor to append to the contents page ("#Form1ListBoxJPG"), or
    // empty for the contents page itself.
    QString anchor;
    bool contentsPage() const { return anchor.isEmpty(); }
    friend bool operator==(const FieldHelp&, const FieldHelp&) = default;
};

// focusChain holds the object names of the focused widget and its parents,
// innermost first, up to the window; the first name that has a topic of its
// own in that window decides. An empty chain means no focused control.
FieldHelp fieldHelpFor(const QString& dialogName, const QStringList& focusChain);
