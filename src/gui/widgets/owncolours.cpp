#include "widgets/owncolours.h"

#include <QApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace {

// Where a control keeps the colours the program gave it.
constexpr char kOwnColours[] = "tessarynOwnColours";

} // namespace

void applyOwnColours(QWidget* widget) {
    const QVariant own = widget->property(kOwnColours);
    // An empty palette marks no role as set: the control takes its parent's.
    widget->setPalette(own.isValid() ? own.value<QPalette>() : QPalette());
    for (QObject* child : widget->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control && !control->isWindow())
            applyOwnColours(control);
    }
}

void setOwnColours(QWidget* control, const QPalette& colours) {
    control->setProperty(kOwnColours, QVariant::fromValue(colours));
    control->setPalette(colours);
}

void restoreOwnColours() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Tool tips take the desktop's tool tip colours, which are not a
        // window's own.
        if (window->windowType() == Qt::ToolTip)
            continue;
        applyOwnColours(window);
    }
}
