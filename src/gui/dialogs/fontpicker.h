#pragma once

#include "settings/mainstate.h"

#include <QDialog>
#include <QFont>

class QFontComboBox;
class QListWidget;
class QLabel;

// The window font picker: face, style and a size from 8 to 12 points, with
// OK, Cancel and Apply. It keeps its own font between openings: the first
// opening shows the classic window font, later ones the font last confirmed
// with OK or applied. Only Apply reports a font to the program.
class FontPicker : public QDialog {
    Q_OBJECT
public:
    static constexpr int MinSize = 8;
    static constexpr int MaxSize = 12;

    explicit FontPicker(QWidget* parent = nullptr);

    // The font the picker holds (shown at each opening).
    QFont pickerFont() const { return m_font; }
    void setPickerFont(const QFont& font);

    // The font currently chosen in the controls.
    QFont chosenFont() const;

    // Shows the picker without blocking, with its own font chosen.
    void execute();

signals:
    // Apply was pressed; the font chosen at that moment.
    void applied(const QFont& font);

protected:
    void done(int result) override;

private:
    void showFont(const QFont& font);
    void updateSample();

    QFont m_font;
    QFontComboBox* m_face = nullptr;
    QListWidget* m_style = nullptr;
    QListWidget* m_size = nullptr;
    QLabel* m_sample = nullptr;
};

// The classic window font: "MS Sans Serif" (or the nearest face), 8 points.
QFont classicWindowFont();

// The classic face at a pixel size, every attribute set, so a font given to
// a window does not reach the controls that use it (quick start, About box).
QFont classicFont(int pixelSize, bool bold);

// The six stored values of a font.
FontSettings fontSettingsOf(const QFont& font);
