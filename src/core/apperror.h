#pragma once

#include <QString>
#include <stdexcept>

// An error raised by an operation and not handled where it happened (a stored
// number that is not a number, a file that cannot be created). The command
// that raised it is abandoned and its text shown in one place
// (reportUncaught); the program goes on.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// Shows the text of an error that escaped a command through the message
// interface. Use in the one catch around each command.
void reportUncaught(const std::exception& e);

// Runs a command; an AppError or other exception escaping it is reported and
// swallowed. Returns false when the command was abandoned.
template <typename F> bool runCommand(F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        reportUncaught(e);
        return false;
    }
}
