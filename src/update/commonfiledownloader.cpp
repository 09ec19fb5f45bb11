/*
 * Places a download in a folder under the program folder. The name comes from the address or is
 * made up, and the target is refused, by handing prepareTarget an empty path, when the address is
 * not http(s), the name is unsafe, pathInAppDir gives no path, or the path names a program file.
 */
#include "update/commonfiledownloader.h"

#include "common/path_containment.h"
#include "common/program_folder.h"

#include "include/base/cef_logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>

bool isProgramFile(const QString& path)
{
    // Windows drops trailing dots and blanks of a name.
    static const QRegularExpression trailing(QStringLiteral("[. ]+$"));
    static const QRegularExpression library(QStringLiteral("\\.(dll|so|dylib)$|\\.so\\."));
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower();
    const QStringList programNames = {exe, exe + QStringLiteral(".exe"), QStringLiteral("crashreporter.exe"), QStringLiteral("updater.exe"), QStringLiteral("updater"),
        QStringLiteral("skn.dat")};
    for (const QString& dir : {appDirPath(), exeDirPath(), QCoreApplication::applicationDirPath()}) {
        // Each of the three program folders is tried in turn; an empty relative result skips that
        // folder.
        const QString inside = path_containment::relativeByText(path, dir, Qt::CaseInsensitive).remove(trailing);
        if (inside.isEmpty())
            continue;
        // Anything below resources/ and any library name at any depth count, while the program
        // names count only directly in the folder.
        if (inside.startsWith(QLatin1String("resources/")) || library.match(QFileInfo(inside).fileName()).hasMatch()
            || (!inside.contains(QLatin1Char('/')) && programNames.contains(inside)))
            return true;
    }
    return false;
}

commonFileDownloader::commonFileDownloader(QThread* thread, const QString& url, const QString& relativeDir,
    QObject* parent)
    : RangedDownload(thread, url, parent)
    , relativeDir(relativeDir)
{
    prepareOutput();
}

void commonFileDownloader::prepareOutput()
{
    QString name = downloadFileName(url);
    if (name.isEmpty()) {
        name = QStringLiteral("file-%1").arg(std::rand());
        // The next request for the address makes up another name.
        resumable = false;
    }
    const QString local = pathInAppDir(relativeDir + name);
    if (!isDownloadUrl(url) || !isSafeDownloadName(name) || local.isEmpty() || isProgramFile(local)) {
        prepareTarget(QString());
        return;
    }
    const QString folder = appDirPath() + relativeDir;
    // Only the last folder level is made.
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder);
    prepareTarget(folder + name);
}

void commonFileDownloader::discardOutput() { QFile::remove(partPath()); }

// Whether the range was whole does not matter here: every completion is reported as finished.
void commonFileDownloader::downloaded(bool) { emit downLoadFinished(); }

void commonFileDownloader::logInfo(const QString& text) const { LOG(INFO) << text.toStdString(); }
