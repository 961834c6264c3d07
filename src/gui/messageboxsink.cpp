/*
 * Shows the program's messages as modal Qt message boxes over the active window, each titled with
 * the application's display name; both question forms return true only when the user presses Yes.
 */
#include "messageboxsink.h"

#include <QApplication>
#include <QMessageBox>

void MessageBoxSink::information(const QString& text) {
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                             text);
}

void MessageBoxSink::error(const QString& text) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                          text);
}

bool MessageBoxSink::question(const QString& text) {
    return QMessageBox::question(QApplication::activeWindow(),
                                 QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Same as question, but No is the default button, so pressing Enter or closing the box declines.
bool MessageBoxSink::questionDefaultNo(const QString& text) {
    return QMessageBox::question(
               QApplication::activeWindow(), QApplication::applicationDisplayName(), text,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
