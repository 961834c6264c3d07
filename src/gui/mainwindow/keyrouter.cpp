/*
 * Watches key presses and shortcut overrides in widgets whose window descends from the main
 * window. It stands aside for popups and the menu bar, and whenever a modal or popup widget is
 * active. A modified key that is the shortcut of an enabled, named command is kept from the
 * focused control, so the command runs. Unmodified Enter goes to the main window's Enter handler,
 * whose answer decides whether the control still gets it, and F1 shows help for the focused
 * control.
 */
#include "mainwindow/keyrouter.h"

#include "mainwindow/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>

KeyRouter::KeyRouter(MainWindow* form) : QObject(form), m_form(form) {}

bool KeyRouter::belongsToProgram(QWidget* widget) const {
    if (!widget)
        return false;
    QWidget* window = widget->window();
    if (window->windowType() == Qt::Popup)
        return false;
    for (QWidget* w = window; w; w = w->parentWidget())
        if (w == m_form)
            return true;
    return false;
}

bool KeyRouter::matchesEnabledCommand(int key, Qt::KeyboardModifiers modifiers) const {
    const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(key)));
    for (QAction* action : m_form->findChildren<QAction*>()) {
        if (!action->isEnabled() || action->objectName().isEmpty())
            continue;
        for (const QKeySequence& shortcut : action->shortcuts())
            if (shortcut.matches(pressed) == QKeySequence::ExactMatch)
                return true;
    }
    return false;
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !belongsToProgram(widget) || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget() || qobject_cast<QMenuBar*>(widget))
        return false;

    auto* key = static_cast<QKeyEvent*>(event);
    // Other modifier bits are masked off, so the keypad's Enter, which carries the keypad
    // modifier, still counts as unmodified Enter.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                           Qt::AltModifier | Qt::MetaModifier);
    const bool enter =
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
    const bool f1 = key->key() == Qt::Key_F1 && mods == Qt::NoModifier;

    if (type == QEvent::ShortcutOverride) {
        // Let the command's shortcut through: the focused control does not
        // claim the key.
        if (!enter && !f1 && mods != Qt::NoModifier && matchesEnabledCommand(key->key(), mods)) {
            // Leaving the override unaccepted lets Qt fire the command's shortcut, for example
            // Ctrl+X in a text field that would otherwise cut. Returning true keeps the control
            // from accepting the override.
            key->ignore();
            return true;
        }
        return false;
    }

    // Held-down F1 repeats are swallowed, so help opens once per press.
    if (key->isAutoRepeat() && f1)
        return true;
    if (enter)
        return m_form->handleEnterShortcut();
    if (f1) {
        m_form->showHelpForFocus();
        return true;
    }
    return false;
}
