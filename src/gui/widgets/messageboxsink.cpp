#include "widgets/messageboxsink.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// A Yes/No question over the active window; Enter answers the default button.
bool ask(const QString& text, QMessageBox::StandardButton defaultButton) {
    return QMessageBox::question(
               QApplication::activeWindow(), QApplication::applicationDisplayName(), text,
               QMessageBox::Yes | QMessageBox::No, defaultButton) == QMessageBox::Yes;
}

} // namespace

void MessageBoxSink::information(const QString& text) {
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                             text);
}

void MessageBoxSink::error(const QString& text) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                          text);
}

bool MessageBoxSink::question(const QString& text) {
    // NoButton: the box picks its default as before (Yes).
    return ask(text, QMessageBox::NoButton);
}

bool MessageBoxSink::questionDefaultNo(const QString& text) {
    return ask(text, QMessageBox::No);
}
