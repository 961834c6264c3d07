#include "desktop/helpaddress.h"

namespace {

// Only the characters that change what a file address points at are
// encoded; everything else goes to the browser as it is.
QString encodeFolder(const QString& folder) {
    QString out;
    out.reserve(folder.size() + 16);
    for (const QChar c : folder) {
        switch (c.unicode()) {
        case '%':
            out += QLatin1String("%25");
            break;
        case ' ':
            out += QLatin1String("%20");
            break;
        case '#':
            out += QLatin1String("%23");
            break;
        case '?':
            out += QLatin1String("%3F");
            break;
        case '\\':
            out += QLatin1String("%5C");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString helpPageUrl(const QString& programFolder, const QString& page) {
    QString folder = programFolder;
    // A POSIX folder starts with "/", which the "file:///" prefix already
    // carries; a trailing "/" would give an empty path segment.
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    QString url = QStringLiteral("file:///") + encodeFolder(folder);
    if (!folder.isEmpty())
        url += QLatin1Char('/');
    return url + QStringLiteral("help/") + page;
}

QString fieldHelpUrl(const QString& programFolder, const QString& anchor) {
    return helpPageUrl(programFolder, QString::fromLatin1(HelpPage::Contents)) + anchor;
}
