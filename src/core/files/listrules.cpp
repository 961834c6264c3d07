/*
 * Holds two window-free rules: whether a command-line name ends like a JPEG or XXX file, and which
 * file commands the shown list enables. Encrypt applies to the JPEG list, decrypt to the XXX list.
 */
#include "files/listrules.h"

bool isShowableArgument(const QString& argument) {
    const QString upper = argument.toUpper();
    return upper.right(3) == QLatin1String("XXX") || upper.right(3) == QLatin1String("JPG") ||
           upper.right(4) == QLatin1String("JPEG");
}

FileCommandStates fileCommandStates(ListKind shown, bool selected, int count) {
    FileCommandStates s;
    const bool jpg = shown == ListKind::Jpg;
    s.remove = selected;
    s.encrypt = jpg && selected;
    s.decrypt = !jpg && selected;
    s.encryptAll = jpg && count > 0;
    s.decryptAll = !jpg && count > 0;
    s.viewImage = selected;
    s.properties = selected;
    s.print = selected;
    s.saveAs = selected;
    return s;
}
