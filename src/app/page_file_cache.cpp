#include "app/page_file_cache.h"

#include "common/failure_reason.h"

#include "cef_extras/logging.h"
#include "include/base/cef_logging.h"

#include <pugixml.hpp>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>

#include <string>

namespace {

// Collects the XML library's output up to a bound: beyond it, nothing more is kept.
struct xml_string_writer : pugi::xml_writer {
    explicit xml_string_writer(std::size_t limit)
        : limit(limit)
    {
    }
    std::string result;
    const std::size_t limit;
    bool full = false; // more than limit bytes came; result holds none of them
    void write(const void* data, size_t size) override
    {
        if (full || size > limit - result.size()) {
            full = true;
            return;
        }
        result.append(static_cast<const char*>(data), size);
    }
};

const unsigned kFormat = pugi::format_indent;

// Whether elements nest deeper than max levels, the document's own element being the first.
bool nestedDeeperThan(const pugi::xml_document& doc, int max)
{
    int depth = 1;
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (node.type() == pugi::node_element && depth > max)
            return true;
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            if (--depth == 0)
                return false;
        }
        node = node.next_sibling();
    }
    return false;
}

// A document parsed in place from a text's UTF-8 form, which it keeps.
struct Document {
    QByteArray utf8;
    pugi::xml_document doc;
};

PageFileCache::Result parse(Document& d, const QString& text, QString* why = nullptr)
{
    // A UTF-8 form has at least as many bytes as the text has units.
    if (text.size() > PageFileCache::MaxTextBytes
        || (d.utf8 = text.toUtf8()).size() > PageFileCache::MaxTextBytes) {
        failBecause(why, QStringLiteral("the text is larger than %1 bytes").arg(PageFileCache::MaxTextBytes));
        return PageFileCache::Result::TooLarge;
    }
    if (!d.doc.load_buffer_inplace(d.utf8.data(), size_t(d.utf8.size()))) {
        failBecause(why, QStringLiteral("the text is no XML document"));
        return PageFileCache::Result::NotXml;
    }
    if (nestedDeeperThan(d.doc, PageFileCache::MaxDepth)) {
        failBecause(why, QStringLiteral("the text nests elements deeper than %1 levels").arg(PageFileCache::MaxDepth));
        return PageFileCache::Result::TooDeep;
    }
    return PageFileCache::Result::Ok;
}

// The text of a regular file of at most the bound, read as UTF-8. Anything else is never opened,
// and of a larger file no more than one byte beyond the bound is read.
PageFileCache::Result readText(const QString& path, QString* text)
{
    if (!QFileInfo(path).isFile())
        return PageFileCache::Result::NotAFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return PageFileCache::Result::NotAFile;
    const QByteArray bytes = file.read(qint64(PageFileCache::MaxTextBytes) + 1);
    if (bytes.size() > PageFileCache::MaxTextBytes)
        return PageFileCache::Result::TooLarge;
    *text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes);
    return PageFileCache::Result::Ok;
}

// Replaces the file with text (UTF-8, no byte-order mark) through a temporary file, so that a
// failed write leaves the old file whole.
bool writeText(const QString& path, const QString& text, QString* why)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        // A short write tells no reason; the next one does, or the commit.
        qint64 written = 0;
        while (written < bytes.size()) {
            const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
            if (n <= 0)
                break;
            written += n;
        }
        if (written == bytes.size() && file.commit())
            return true;
    }
    // Qt tells a full disk as a resource that ran out.
    const QString reason = file.error() == QFileDevice::ResourceError
        ? QStringLiteral("the disk is full (%1)").arg(file.errorString())
        : file.errorString();
    return failBecause(why, QStringLiteral("the file %1 could not be written: %2").arg(QFileInfo(path).fileName(), reason));
}

} // namespace

bool PageFileCache::isXmlFileName(const QString& path)
{
    return QFileInfo(path).fileName().endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
}

void PageFileCache::cacheFile(const QString& path) { cache(path, nullptr); }

PageFileCache::Result PageFileCache::cache(const QString& path, QString* text)
{
    if (!isXmlFileName(path))
        return Result::NotXmlFile;
    {
        QMutexLocker lock(&m_lock);
        const auto cached = m_files.constFind(path);
        if (cached != m_files.constEnd()) {
            if (text)
                *text = cached.value();
            return Result::Ok;
        }
    }
    QString read;
    const Result result = readText(path, &read);
    if (result != Result::Ok)
        return result;
    QMutexLocker lock(&m_lock);
    // Read meanwhile by another thread: the first text stays.
    const auto cached = m_files.constFind(path);
    if (cached == m_files.constEnd())
        m_files.insert(path, read);
    else
        read = cached.value();
    if (text)
        *text = read;
    return Result::Ok;
}

QMap<QString, QString> PageFileCache::cachedFiles() const
{
    QMutexLocker lock(&m_lock);
    return m_files;
}

QStringList PageFileCache::dirtyFiles() const
{
    QMutexLocker lock(&m_lock);
    return m_dirty;
}

PageFileCache::Result PageFileCache::query(const QString& path, const QString& xpath, QString* text)
{
    QString cached;
    const Result read = cache(path, &cached);
    if (read != Result::Ok)
        return read == Result::TooLarge ? read : Result::NotXml;
    // The document goes before the answer's text is made.
    xml_string_writer writer(MaxTextBytes);
    {
        Document d;
        const Result parsed = parse(d, cached);
        if (parsed != Result::Ok)
            return parsed;
        pugi::xpath_node_set nodes;
        try {
            nodes = d.doc.select_nodes(xpath.toUtf8().constData());
        } catch (const pugi::xpath_exception&) {
            return Result::BadXPath;
        }
        for (const pugi::xpath_node& node : nodes) {
            node.node().print(writer, "\t", kFormat, pugi::encoding_auto, 0);
            if (writer.full)
                return Result::TooLarge;
        }
    }
    *text = QString::fromStdString(writer.result);
    return Result::Ok;
}

PageFileCache::Result PageFileCache::modify(const QString& path, const QString& content, QString* why)
{
    const QFileInfo info(path);
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || info.isDir() || (info.exists() && !info.isFile())) {
        failBecause(why, QStringLiteral("the path names no file"));
        return Result::NotAFile;
    }
    if (!isXmlFileName(path)) {
        failBecause(why, QStringLiteral("the file is no XML file"));
        return Result::NotXmlFile;
    }
    // Re-indented within the bound, otherwise kept as the page gave it; the document goes before
    // the new text is made.
    xml_string_writer writer(MaxTextBytes);
    {
        Document d;
        const Result parsed = parse(d, content, why);
        if (parsed != Result::Ok)
            return parsed;
        d.doc.save(writer, "\t", kFormat, pugi::encoding_auto);
    }
    const QString text = writer.full ? content : QString::fromStdString(writer.result);
    writer.result = std::string();
    if (!QFileInfo::exists(path) && !writeText(path, text, why))
        return Result::WriteFailed;
    // The log cuts the line at its bound anyway.
    LOG(INFO) << text.left(int(cef_logging::kMaxLogLineBytes)).toStdString();
    QMutexLocker lock(&m_lock);
    m_files.insert(path, text);
    if (!m_dirty.contains(path))
        m_dirty.append(path);
    return Result::Ok;
}

PageFileCache::Flush PageFileCache::flush(QString* why)
{
    QMap<QString, QString> files;
    QStringList dirty;
    {
        QMutexLocker lock(&m_lock);
        if (m_files.isEmpty())
            return Flush::NothingCached;
        files = m_files;
        dirty = m_dirty;
    }
    QStringList failed, reasons;
    for (const QString& path : dirty) {
        QString reason;
        if (!writeText(path, files.value(path), &reason)) {
            failed.append(path);
            reasons.append(reason);
        }
    }
    QMutexLocker lock(&m_lock);
    // Paths changed again meanwhile stay for the next write-back.
    for (const QString& path : dirty) {
        if (!failed.contains(path) && m_files.value(path) == files.value(path))
            m_dirty.removeOne(path);
    }
    if (failed.isEmpty())
        return Flush::Written;
    failBecause(why, reasons.join(QStringLiteral("; ")));
    return Flush::Failed;
}
