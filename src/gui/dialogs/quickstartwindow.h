#pragma once

#include <QWidget>

class QCheckBox;
struct MainState;

// The quick start window: the nine steps of a first use and a check box
// that switches off its automatic showing at start-up. It writes the
// "Quick Start" setting as soon as the box changes. Several can be open at
// once; the Close button destroys the window, the title bar only hides it.
class QuickStartWindow : public QWidget {
    Q_OBJECT
public:
    // Owned by `owner` (the main window); shares its show quick start flag
    // and settings key through `state`; the Close button takes `font`.
    QuickStartWindow(QWidget* owner, MainState& state, const QFont& font);

    // Creates a window, centres it on the desktop and shows it without
    // making it modal.
    static QuickStartWindow* open(QWidget* owner, MainState& state, const QFont& font);

signals:
    // The window was closed, by its Close button or its title bar.
    void closed();

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void checkBoxClick(bool checked);
    void buttonCloseClick();

    MainState& m_state;
    QCheckBox* m_check = nullptr;
};
