#pragma once

#include "desktop/meminfo.h"

#include <QDialog>

// The About box: name, version, description and two memory figures read
// once when the box is created. Shown modally; keeps its own font.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* owner, const MemoryStatus& memory = readMemoryStatus(),
                         const QLocale& locale = QLocale::system());

    // Creates the box, shows it modally and destroys it when it closes.
    static void showModal(QWidget* owner);
};
