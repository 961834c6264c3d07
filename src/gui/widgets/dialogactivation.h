#pragma once

#include "settings/mainstate.h"

#include <QEvent>
#include <QWidget>

// Keeps the name of the active dialog up to date for the key routing (Enter
// and F1): a dialog that becomes active names itself by its object name;
// one that loses the focus hands back to the main window. Called from a
// dialog's event().
inline void noteDialogActivation(MainState& state, const QWidget& dialog, const QEvent& event) {
    if (event.type() == QEvent::WindowActivate)
        state.activeDialogName = dialog.objectName();
    else if (event.type() == QEvent::WindowDeactivate)
        state.activeDialogName = QStringLiteral("Form1");
}
