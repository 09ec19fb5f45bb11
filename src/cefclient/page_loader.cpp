/*
 * Turns URL parts into files that lie below a root and reads them for the resource handlers,
 * inlining images into pages. FileBelow strips the query and fragment, decodes the rest and keeps
 * it only when it resolves, links followed, to a regular file inside the root. ReadResource then
 * returns other files byte for byte and sends HTML, JS and CSS through LoadPageWithInlinedImages.
 * That function finds image references with RegexCaptures and swaps each for the data URI that
 * ImageToDataUri builds from the host's image root, checked against the page root. MimeTypeOf
 * names a response type from the file name alone.
 */
#include "cefclient/page_loader.h"

#include "common/path_containment.h"
#include "common/seams.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QRegExp>
#include <QTextStream>
#include <QUrl>

namespace {

// QRegExp treats these parentheses as groups, not literal ones, so capture 1 of
// "url(../image/a.png)" is "(../image/a.png", with its opening parenthesis and without the closing
// one.
const char kStyleSheetPattern[] = "url(([^)]*))";
// Only src attributes whose path starts with image/ are inlined.
const char kImageAttributePattern[] = "src=\"(image/[^\"]*)\"";
const char kAttributePrefix[] = "src=\"";

QString extensionOf(const QString& filePath) { return QFileInfo(filePath).suffix().toLower(); }

// The real path of the regular file at path when it lies below root, also once links are followed;
// empty otherwise.
QString regularFileInside(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return QString();
    // Both sides are cleaned before the text test, so ".." segments cannot carry a path out: root
    // "/srv/p" with "/srv/p/../x" becomes "/srv/x", outside.
    const QString absoluteRoot = QDir::cleanPath(QDir(root).absolutePath());
    const QString cleaned = QDir::cleanPath(QDir(absoluteRoot).absoluteFilePath(path));
    if (!path_containment::insideByText(cleaned, absoluteRoot) || !QFileInfo(cleaned).isFile())
        return QString();
    return path_containment::realPathInside(cleaned, absoluteRoot, path_containment::Itself::Outside);
}

} // namespace

std::string LoadPageWithInlinedImages(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    QString text = in.readAll();
    file.close();

    // Any path containing .css, not only its extension, is read as a style sheet; other pages,
    // scripts included, use the src pattern.
    const bool styleSheet = filePath.contains(QLatin1String(".css"));
    const QStringList captures =
        RegexCaptures(text, QLatin1String(styleSheet ? kStyleSheetPattern : kImageAttributePattern));
    for (const QString& capture : captures) {
        QString rel = capture;
        // Turns "(../image/a.png" into "image/a.png"; the replace below rebuilds the full original
        // reference from it.
        if (styleSheet)
            rel.remove(QLatin1String("(../"));
        const QString uri = ImageToDataUri(rel);
        if (uri.isEmpty())
            continue; // the browser loads the image by its reference
        // replace swaps every occurrence, so a repeated reference is encoded again but finds
        // nothing left to replace.
        if (styleSheet)
            text.replace(QLatin1String("url(../") + rel + QLatin1Char(')'), QLatin1String("url(") + uri + QLatin1Char(')'));
        else
            text.replace(QLatin1String(kAttributePrefix) + rel + QLatin1Char('"'),
                         QLatin1String(kAttributePrefix) + uri + QLatin1Char('"'));
    }
    return text.toUtf8().toStdString();
}

QStringList RegexCaptures(const QString& text, const QString& pattern)
{
    QStringList captures;
    QRegExp re(pattern);
    int position = 0;
    while ((position = re.indexIn(text, position)) != -1) {
        // Both patterns in use match at least one character; an empty match still moves on.
        position += qMax(1, re.matchedLength());
        captures.append(re.cap(1));
    }
    return captures;
}

QString ImageToDataUri(const QString& relativePath)
{
    const BridgeHost* host = bridgeHost();
    QString pageRoot, imageRoot;
    if (!host || !host->pageRoots(&pageRoot, &imageRoot))
        return QString();
    const QString extension = extensionOf(relativePath);
    if (extension != QLatin1String("png") && extension != QLatin1String("jpg") && extension != QLatin1String("jpeg") &&
        extension != QLatin1String("gif"))
        return QString();
    // The file is looked up under the image root but must lie inside the page root.
    const QString real = regularFileInside(imageRoot + QLatin1Char('/') + relativePath, pageRoot);
    if (real.isEmpty())
        return QString();
    QFile file(real);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    // The file's own bytes under the type its content has: no re-encoding, animations kept.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The content, not the extension, decides the type: a .png file holding JPEG data becomes
    // data:image/jpeg.
    QByteArray format = reader.canRead() ? reader.format() : QByteArray();
    if (format == "jpg")
        format = "jpeg";
    if (format != "png" && format != "jpeg" && format != "gif")
        return QString();
    return QLatin1String("data:image/") + QString::fromLatin1(format) + QLatin1String(";base64,") +
        QString::fromLatin1(bytes.toBase64());
}

namespace page_loader {

QString FileBelow(const QString& root, const QString& urlPart)
{
    QString part = urlPart;
    const int end = part.indexOf(QRegExp(QStringLiteral("[?#]")));
    if (end >= 0)
        part.truncate(end);
    // Query and fragment are cut before decoding, so an encoded %3F stays part of the name:
    // "a%20b.html?x=1" gives "a b.html".
    return regularFileInside(root + QLatin1Char('/') + QUrl::fromPercentEncoding(part.toUtf8()), root);
}

QString MimeTypeOf(const QString& filePath)
{
    const QString extension = extensionOf(filePath);
    static const struct {
        const char* extension;
        const char* mime;
    } pageTypes[] = {
        {"html", "text/html"}, {"htm", "text/html"},         {"js", "application/javascript"},
        {"css", "text/css"},   {"json", "application/json"}, {"svg", "image/svg+xml"},
    };
    // Page types come from the table first; others from the system database by name only, an
    // unknown type becoming application/octet-stream.
    for (const auto& t : pageTypes)
        if (extension == QLatin1String(t.extension))
            return QLatin1String(t.mime);
    // The system's type database reads past the end of its cache for a name with a NUL character;
    // no file has such a name.
    if (filePath.contains(QChar(0)))
        return QStringLiteral("application/octet-stream");
    const QMimeType type = QMimeDatabase().mimeTypeForFile(filePath, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

bool IsInlinedPage(const QString& filePath)
{
    const QString extension = extensionOf(filePath);
    return extension == QLatin1String("html") || extension == QLatin1String("htm") || extension == QLatin1String("js") ||
        extension == QLatin1String("css");
}

bool ReadResource(const QString& filePath, std::string* body)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // This open only tests readability; pages are then read again, decoded as UTF-8 and inlined,
    // by the loader.
    if (IsInlinedPage(filePath)) {
        file.close();
        *body = LoadPageWithInlinedImages(filePath);
        return true;
    }
    const QByteArray bytes = file.readAll();
    body->assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

} // namespace page_loader
