#pragma once

#include <QObject>

class MainWindow;
class QWidget;

// Gives the main window the first look at key presses in any of the
// program's modeless windows, before the focused control acts: Enter and F1
// go to the main window's shortcut handler, and the shortcut of an enabled
// main window command wins over a control's own use of the key (Ctrl+X in a
// text field switches to the XXX list instead of cutting text). While a
// modal window is open nothing is routed.
class KeyRouter : public QObject {
    Q_OBJECT
public:
    explicit KeyRouter(MainWindow* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToProgram(QWidget* widget) const;
    bool matchesEnabledCommand(int key, Qt::KeyboardModifiers modifiers) const;

    MainWindow* m_form;
};
