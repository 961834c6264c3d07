#pragma once

class QPalette;
class QWidget;

// The colours the program gives its own controls, kept so that they can be
// given back when a skin comes off.
//
// With style sheet propagation on (the window font must reach skinned
// controls), Qt 6.4 does not take a skin's colours back off a control that
// had set the same colour roles itself: the skin's brushes stay in its
// palette after the sheet is cleared, and children inherit them. So every
// control whose colours the program sets gets them through setOwnColours,
// and restoreOwnColours, run once a sheet is off, gives every control of
// every window back its own colours, or the colours of its parent when it
// has none of its own.
void setOwnColours(QWidget* control, const QPalette& colours);

// One window and every control in it, top down.
void applyOwnColours(QWidget* window);

// Every window of the program.
void restoreOwnColours();
