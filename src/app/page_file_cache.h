// The texts of the pages' XML files below the program folder, keyed by path as the caller formed
// it. Each file is read once, as UTF-8, and never again; changed files are written back as a batch.
// Only files named "*.xml" are read or written: the pages' commands reach no other file.
//
// Whatever a page file or a stored text holds, its cost stays in proportion to its size: a file or
// text larger than MaxTextBytes, or with elements nested deeper than MaxDepth, is refused, and an
// answer is never built beyond MaxTextBytes.
#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

class PageFileCache {
public:
    // Far beyond any page's own files, which nest a few levels and hold a few kilobytes.
    static constexpr int MaxDepth = 256;
    // The largest page file read, text stored and answer given, in UTF-8 bytes; well under what
    // reaches a page.
    static constexpr int MaxTextBytes = 4 * 1024 * 1024;

    enum class Result {
        Ok,
        NotXml,     // the text is no XML document (or the file could not be read)
        BadXPath,   // the expression does not compile
        NotAFile,   // the path names a folder, nothing, or no regular file
        NotXmlFile, // the file's name does not end in ".xml"
        WriteFailed,
        TooDeep,  // elements nest deeper than MaxDepth
        TooLarge, // the file, the text or the answer is larger than MaxTextBytes
    };
    enum class Flush {
        NothingCached,
        Written,
        Failed, // at least one file could not be written; it stays changed
    };

    // Whether the cache takes the file: its name ends in ".xml", in any letter case.
    static bool isXmlFileName(const QString& path);

    // Reads the file into the cache unless the path is there already; a file that cannot be read,
    // is larger than MaxTextBytes, or is no XML file by its name, stays uncached. What is no regular
    // file (a folder, a pipe, a device) is never opened.
    void cacheFile(const QString& path);
    QMap<QString, QString> cachedFiles() const;
    // Paths changed and not yet written back, in the order of their first change.
    QStringList dirtyFiles() const;

    // The nodes that xpath selects in the file, each printed with tab indentation, one after
    // another ("" when none matches).
    Result query(const QString& path, const QString& xpath, QString* text);
    // Replaces the file's text with the XML library's serialisation of content (content itself
    // when that would be larger than MaxTextBytes) and marks it changed; a file that does not
    // exist yet is written at once. Content that is no XML document, or beyond the bounds, changes
    // nothing. why, when given, says what kept it from changing the file.
    Result modify(const QString& path, const QString& content, QString* why = nullptr);
    // Writes every changed file back, each replaced whole. A file that cannot be written keeps
    // its change; the others are written. why, when given, says what kept each failed one from
    // being written.
    Flush flush(QString* why = nullptr);

private:
    // Caches the file as cacheFile does and gives its text: Ok, or why it is not cached.
    Result cache(const QString& path, QString* text);

    mutable QMutex m_lock;
    QMap<QString, QString> m_files;
    QStringList m_dirty;
};
