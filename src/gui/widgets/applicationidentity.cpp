/*
 * Sets the application name that Qt reports for the whole process.
 */
#include "widgets/applicationidentity.h"

#include <QApplication>

void setApplicationIdentity() {
    QApplication::setApplicationName(QStringLiteral("Tessaryn"));
}
