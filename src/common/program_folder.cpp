/*
 * Holds the program folder and executable directory as file-scope strings and checks that names
 * stay inside the program folder. pageInAppDir reduces a page address to its decoded path and
 * leaves the check to pathInAppDir, which joins the text and tests containment.
 */
#include "common/program_folder.h"

#include "common/path_containment.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
QString g_appDir;
QString g_exeDir;
} // namespace

void setAppDirPath(const QString& path) { g_appDir = path; }
const QString& appDirPath() { return g_appDir; }

QString& exeDirPath() { return g_exeDir; }

QString pathInAppDir(const QString& relative)
{
    const QString path = g_appDir + relative;
    // The file system cuts a path short at a NUL, before the part checked here.
    if (relative.contains(QChar(0)) || !path_containment::insideByText(path, g_appDir))
        return QString();
    return path;
}

bool pageInAppDir(const QString& url)
{
    static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
    // indexOf answers -1 when neither '?' nor '#' occurs, and left(-1) keeps the whole address.
    QString path = url.left(url.indexOf(queryOrFragment));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    // Decoding can produce new backslashes from "%5C", so they are turned into slashes a second
    // time.
    path = QUrl::fromPercentEncoding(path.toUtf8()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return !pathInAppDir(path).isEmpty();
}
