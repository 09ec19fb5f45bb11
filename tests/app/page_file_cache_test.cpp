// The page-file cache on a folder of XML files: reads once, changes in memory, writes back.
#include "row_name.h"
#include "test_files.h"

#include "app/page_file_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace {

using test_support::readFile;
using test_support::writeFile;

// Known disk content with a declaration, a comment and two Key rows; tests compare exact bytes
// against it to show that a refused change, or one not yet written back, left the file alone.
const char kSettings[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!-- mouse -->\n"
                         "<Configuration><Conf><Key Index=\"1\" Value=\"a\"/><Key Index=\"2\" Value=\"b\"/></Conf>"
                         "</Configuration>\n";

// Each test gets a new empty temporary folder and a new cache, so no entry or dirty file carries
// over between tests.
class PageFileCacheTest : public ::testing::Test {
protected:
    // ASSERT stops the test here if the temporary folder could not be made, before any path is
    // built on it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Plain joining with no cleaning, so "./s.xml" stays a different string from "s.xml".
    QString path(const QString& name) const { return dir.path() + "/" + name; }

    QTemporaryDir dir;
    PageFileCache cache;
};

// One row: the name gtest shows for it, the XPath expression, and the exact text the query must
// print.
struct Query {
    const char* name;
    const char* xpath;
    const char* text;
};

// gtest prints a parameter through this on failure, so only the row's name is shown.
void PrintTo(const Query& row, std::ostream* os) { *os << row.name; }

class PageFileQuery : public PageFileCacheTest, public ::testing::WithParamInterface<Query> {};

// The text starts as "sentinel" so that the rows expecting an empty print prove the query
// overwrote it, not that it was left alone.
TEST_P(PageFileQuery, PrintsTheSelectedNodesIndentedWithTabs)
{
    const Query& c = GetParam();
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    QString text = "sentinel";
    EXPECT_EQ(cache.query(path("s.xml"), c.xpath, &text), PageFileCache::Result::Ok) << c.xpath;
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.xpath;
}

// Each selected node prints as a root of its own: a tab per level below it, a space before "/>",
// and a line end after each node. No match is still Ok, with an empty print.
INSTANTIATE_TEST_SUITE_P(PageFileCacheTest, PageFileQuery,
    ::testing::Values(Query{"OneNode", "/Configuration/Conf/Key[@Index=2]", "<Key Index=\"2\" Value=\"b\" />\n"},
        Query{"NodeWithChildren", "/Configuration/Conf",
              "<Conf>\n\t<Key Index=\"1\" Value=\"a\" />\n\t<Key Index=\"2\" Value=\"b\" />\n</Conf>\n"},
        Query{"TwoNodes", "//Key", "<Key Index=\"1\" Value=\"a\" />\n<Key Index=\"2\" Value=\"b\" />\n"},
        Query{"NoNode", "/Configuration/Nothing", ""},
        // An attribute is no node of its own: it prints nothing.
        Query{"AnAttribute", "//Key/@Value", ""}),
    test_support::RowName());

// The second write changes the disk after the first read; the query still sees Value="b", so the
// entry is kept, not read again.
TEST_F(PageFileCacheTest, AFileIsReadOnceAndNeverAgain)
{
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    cache.cacheFile(path("s.xml"));
    ASSERT_TRUE(writeFile(path("s.xml"), "<Configuration><Conf><Key Index=\"2\" Value=\"disk\"/></Conf></Configuration>"));
    QString text;
    // "/.." selects the Conf parent of key 2, so the print holds its whole row from the first
    // read.
    ASSERT_EQ(cache.query(path("s.xml"), "//Key[@Index=2]/..", &text), PageFileCache::Result::Ok);
    EXPECT_TRUE(text.contains("Value=\"b\"")) << text.toStdString();
    // The entry holds the file's text as read, its declaration and comment included, not the
    // library's print.
    EXPECT_EQ(cache.cachedFiles().value(path("s.xml")), QString::fromUtf8(kSettings));
    // Two texts for one file are two entries.
    cache.cacheFile(path("./s.xml"));
    // The second path is a new key, so it is read from disk now and holds the later text.
    EXPECT_EQ(cache.cachedFiles().size(), 2);
    EXPECT_TRUE(cache.cachedFiles().value(path("./s.xml")).contains("disk"));
}

// "empty.xml" (empty), "broken.xml" (malformed), "folder" and "folder.xml" (folders) and "device.xml"
// (a link to a device) lie in the folder; "missing.xml" does not.
struct Unreadable {
    // The name gtest shows; file is a name inside the temporary folder.
    const char* name;
    const char* file;
    // Whether the failed read still leaves an entry: a file that can be read but is empty or
    // malformed does; the others do not.
    bool cached;
};

void PrintTo(const Unreadable& row, std::ostream* os) { *os << row.name; }

class UnreadablePageFile : public PageFileCacheTest, public ::testing::WithParamInterface<Unreadable> {
protected:
    void SetUp() override
    {
        PageFileCacheTest::SetUp();
        ASSERT_TRUE(writeFile(path("empty.xml"), ""));
        ASSERT_TRUE(writeFile(path("broken.xml"), "<a><b></a>"));
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xml"));
        // A symbolic link to a character device, so the name ends in ".xml" but is no regular
        // file.
        ASSERT_TRUE(QFile::link("/dev/null", path("device.xml")));
    }
};

// Every kind fails as NotXml and leaves the caller's text untouched, whatever the row expects for
// the entry.
TEST_P(UnreadablePageFile, IsAFailureAndStaysUncached)
{
    const Unreadable& c = GetParam();
    QString text = "sentinel";
    EXPECT_EQ(cache.query(path(c.file), "/a", &text), PageFileCache::Result::NotXml);
    EXPECT_EQ(text, "sentinel");
    EXPECT_EQ(cache.cachedFiles().contains(path(c.file)), c.cached);
}

INSTANTIATE_TEST_SUITE_P(PageFileCacheTest, UnreadablePageFile,
    ::testing::Values(Unreadable{"Missing", "missing.xml", false}, Unreadable{"AFolder", "folder", false},
        Unreadable{"AFolderNamedXml", "folder.xml", false}, Unreadable{"ALinkToADevice", "device.xml", false},
        Unreadable{"Empty", "empty.xml", true}, Unreadable{"Malformed", "broken.xml", true}),
    test_support::RowName());

// A file that appears later is read then.
TEST_F(PageFileCacheTest, AFileMissingAtFirstIsReadOnceItAppears)
{
    QString text = "sentinel";
    // A missing file leaves no entry, so the next query reads the file again once it appears.
    EXPECT_EQ(cache.query(path("missing.xml"), "/a", &text), PageFileCache::Result::NotXml);
    ASSERT_TRUE(writeFile(path("missing.xml"), "<a/>"));
    EXPECT_EQ(cache.query(path("missing.xml"), "/a", &text), PageFileCache::Result::Ok);
    EXPECT_EQ(text, "<a />\n");
}

TEST_F(PageFileCacheTest, AnExpressionThatDoesNotCompileIsAFailure)
{
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    // Unclosed predicate, empty expression, doubled axis sign, unclosed call: each must fail to
    // compile, not select nothing.
    for (const char* xpath : {"//Key[", "", "/Configuration/@@", "count(//Key"}) {
        QString text = "sentinel";
        EXPECT_EQ(cache.query(path("s.xml"), xpath, &text), PageFileCache::Result::BadXPath) << xpath;
        EXPECT_EQ(text, "sentinel");
    }
}

TEST_F(PageFileCacheTest, ModifyStoresTheLibrarysSerialisationAndReadsSeeItBeforeTheWriteBack)
{
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    // The new text has a full declaration, a comment, an instruction and attributes out of
    // alphabetical order, to show what the library's print keeps.
    ASSERT_EQ(cache.modify(path("s.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><?pi x?>"
                                          "<Configuration z=\"1\" a=\"2\"><Conf><Key Index=\"2\" Value=\"new\"/></Conf>"
                                          "</Configuration>"),
              PageFileCache::Result::Ok);
    // The declaration, comment and instruction of the text are gone; the attribute order stays.
    const QString stored = "<?xml version=\"1.0\"?>\n<Configuration z=\"1\" a=\"2\">\n\t<Conf>\n"
                           "\t\t<Key Index=\"2\" Value=\"new\" />\n\t</Conf>\n</Configuration>\n";
    EXPECT_EQ(cache.cachedFiles().value(path("s.xml")), stored);
    QString text;
    // A query after modify prints from the new document, not from the text read before.
    ASSERT_EQ(cache.query(path("s.xml"), "//Key", &text), PageFileCache::Result::Ok);
    EXPECT_EQ(text, "<Key Index=\"2\" Value=\"new\" />\n");
    // The file on disk changes only at the write-back.
    EXPECT_EQ(readFile(path("s.xml")), QByteArray(kSettings));
    // The dirty list names each changed file until a write-back succeeds.
    EXPECT_EQ(cache.dirtyFiles(), QStringList{path("s.xml")});
    EXPECT_EQ(cache.flush(), PageFileCache::Flush::Written);
    EXPECT_EQ(readFile(path("s.xml")), stored.toUtf8());
    EXPECT_TRUE(cache.dirtyFiles().isEmpty());
}

TEST_F(PageFileCacheTest, ModifyCreatesAMissingFileAtOnce)
{
    // The path is not on disk, and the text holds a non-ASCII character as UTF-8 bytes.
    ASSERT_EQ(cache.modify(path("new.xml"), "<a><b>\xE4\xB8\xAD</b></a>"), PageFileCache::Result::Ok);
    const QByteArray written = readFile(path("new.xml"));
    EXPECT_EQ(written, QByteArray("<?xml version=\"1.0\"?>\n<a>\n\t<b>\xE4\xB8\xAD</b>\n</a>\n"));
    // UTF-8 without a byte-order mark.
    EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));
    // Though written at once, the new file still counts as dirty until the next flush.
    EXPECT_EQ(cache.dirtyFiles(), QStringList{path("new.xml")});
}

TEST_F(PageFileCacheTest, TwoChangesOfOneFileAreOneDirtyEntryWithTheLaterText)
{
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    ASSERT_TRUE(writeFile(path("t.xml"), kSettings));
    ASSERT_EQ(cache.modify(path("s.xml"), "<first/>"), PageFileCache::Result::Ok);
    ASSERT_EQ(cache.modify(path("t.xml"), "<other/>"), PageFileCache::Result::Ok);
    ASSERT_EQ(cache.modify(path("s.xml"), "<second/>"), PageFileCache::Result::Ok);
    // s.xml was changed twice, once before and once after t.xml, yet it is listed once and first,
    // and the flush writes only its later text.
    EXPECT_EQ(cache.dirtyFiles(), (QStringList{path("s.xml"), path("t.xml")}));
    EXPECT_EQ(cache.flush(), PageFileCache::Flush::Written);
    EXPECT_EQ(readFile(path("s.xml")), QByteArray("<?xml version=\"1.0\"?>\n<second />\n"));
    EXPECT_EQ(readFile(path("t.xml")), QByteArray("<?xml version=\"1.0\"?>\n<other />\n"));
}

TEST_F(PageFileCacheTest, WriteBackWithNothingChangedOrNothingCached)
{
    // With no entry at all the flush reports NothingCached, not Written.
    EXPECT_EQ(cache.flush(), PageFileCache::Flush::NothingCached);
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    cache.cacheFile(path("s.xml"));
    ASSERT_TRUE(writeFile(path("s.xml"), "changed on disk"));
    // The entry was only read, never changed, so the flush reports Written yet leaves the disk's
    // newer text in place.
    EXPECT_EQ(cache.flush(), PageFileCache::Flush::Written);
    EXPECT_EQ(readFile(path("s.xml")), QByteArray("changed on disk"));
}

TEST_F(PageFileCacheTest, ContentThatIsNoXmlDocumentChangesNothing)
{
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    cache.cacheFile(path("s.xml"));
    // Empty, malformed, plain text and unclosed: each is NotXml both for a cached file and for one
    // that does not exist.
    for (const char* content : {"", "<a><b></a>", "plain text", "<a>"}) {
        EXPECT_EQ(cache.modify(path("s.xml"), content), PageFileCache::Result::NotXml) << content;
        EXPECT_EQ(cache.modify(path("absent.xml"), content), PageFileCache::Result::NotXml) << content;
    }
    EXPECT_EQ(cache.cachedFiles().value(path("s.xml")), QString::fromUtf8(kSettings));
    EXPECT_FALSE(cache.cachedFiles().contains(path("absent.xml")));
    EXPECT_FALSE(QFile::exists(path("absent.xml")));
    EXPECT_TRUE(cache.dirtyFiles().isEmpty());
    EXPECT_EQ(readFile(path("s.xml")), QByteArray(kSettings));
}

TEST_F(PageFileCacheTest, AFolderOrADeviceIsNoFileToChange)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xml"));
    ASSERT_TRUE(QFile::link("/dev/null", path("device.xml")));
    // A folder, the same with a trailing slash, the temporary folder itself, an empty path, a
    // folder named like XML, and the device link.
    for (const QString& p : {path("folder"), path("folder/"), dir.path() + "/", QString(), path("folder.xml"),
                             path("device.xml")}) {
        EXPECT_EQ(cache.modify(p, "<a/>"), PageFileCache::Result::NotAFile) << p.toStdString();
    }
    EXPECT_TRUE(cache.cachedFiles().isEmpty());
    EXPECT_TRUE(cache.dirtyFiles().isEmpty());
    // The link is still a link to the same device, not replaced by a regular file.
    EXPECT_EQ(QFileInfo(path("device.xml")).symLinkTarget(), "/dev/null");
}

// Only XML files by name: a library or any other file beside the pages' files is neither read
// nor replaced, even with XML content, and the write-back never touches it.
TEST_F(PageFileCacheTest, OnlyFilesNamedXmlAreReadOrChanged)
{
    // Content that is no XML, which must come back byte for byte after every call.
    const QByteArray library("\x7f" "ELF binary");
    // None of these names ends in ".xml": one has a suffix after it, one has a trailing dot, one
    // is the bare word.
    for (const char* name : {"libvq.dll", "conf.xml.bak", "xml", "settings.xml.", "notes.txt"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeFile(path(name), library));
        QString text = "sentinel";
        EXPECT_EQ(cache.query(path(name), "/a", &text), PageFileCache::Result::NotXml);
        // Refused by name before the content is looked at, both for an existing file and, in the
        // next line, for a new one.
        EXPECT_EQ(cache.modify(path(name), "<a/>"), PageFileCache::Result::NotXmlFile);
        EXPECT_EQ(cache.modify(path(QString(name) + "-new"), "<a/>"), PageFileCache::Result::NotXmlFile);
        EXPECT_EQ(cache.flush(), PageFileCache::Flush::NothingCached);
        EXPECT_EQ(readFile(path(name)), library);
        EXPECT_FALSE(QFile::exists(path(QString(name) + "-new")));
    }
    EXPECT_TRUE(cache.cachedFiles().isEmpty());
    // The letter case of the extension does not matter.
    ASSERT_TRUE(writeFile(path("Upper.XML"), "<a/>"));
    EXPECT_EQ(cache.modify(path("Upper.XML"), "<b/>"), PageFileCache::Result::Ok);
    EXPECT_EQ(cache.flush(), PageFileCache::Flush::Written);
    EXPECT_TRUE(readFile(path("Upper.XML")).contains("<b />"));
}

TEST_F(PageFileCacheTest, AFileThatCannotBeWrittenBlocksNoOther)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("gone"));
    // The folder exists, so modify writes the new file at once; removing the folder afterwards
    // leaves the flush no place to write it.
    ASSERT_EQ(cache.modify(path("gone/a.xml"), "<a/>"), PageFileCache::Result::Ok);
    ASSERT_TRUE(writeFile(path("b.xml"), "<b/>"));
    ASSERT_EQ(cache.modify(path("b.xml"), "<b changed=\"1\"/>"), PageFileCache::Result::Ok);
    ASSERT_TRUE(QDir(path("gone")).removeRecursively());

    // The flush still writes b.xml, then reports Failed for the one file it could not write.
    EXPECT_EQ(cache.flush(), PageFileCache::Flush::Failed);
    EXPECT_EQ(readFile(path("b.xml")), QByteArray("<?xml version=\"1.0\"?>\n<b changed=\"1\" />\n"));
    // Only the file that failed stays changed, and it is tried again at the next write-back.
    EXPECT_EQ(cache.dirtyFiles(), QStringList{path("gone/a.xml")});
    // With the folder back, the next flush writes the entry that stayed dirty.
    ASSERT_TRUE(QDir(dir.path()).mkdir("gone"));
    EXPECT_EQ(cache.flush(), PageFileCache::Flush::Written);
    EXPECT_EQ(readFile(path("gone/a.xml")), QByteArray("<?xml version=\"1.0\"?>\n<a />\n"));
    EXPECT_TRUE(cache.dirtyFiles().isEmpty());
}

TEST_F(PageFileCacheTest, TheWriteBackReplacesTheFileWhole)
{
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    ASSERT_EQ(cache.modify(path("s.xml"), "<a/>"), PageFileCache::Result::Ok);
    // A reader that opened the file before the write-back reads the old text whole: the new text
    // goes to a file of its own that then takes the old one's place, never into the old file.
    QFile before(path("s.xml"));
    // This handle is opened before the flush and read only after it.
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    ASSERT_EQ(cache.flush(), PageFileCache::Flush::Written);
    EXPECT_EQ(before.readAll(), QByteArray(kSettings));
    EXPECT_EQ(readFile(path("s.xml")), QByteArray("<?xml version=\"1.0\"?>\n<a />\n"));
    // No temporary file from the write-back is left beside the replaced one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"s.xml"});
}

// Texts at the edges of the bounds.
const int kMax = PageFileCache::MaxTextBytes;

// levels elements, the innermost with text.
QByteArray nestedText(int levels)
{
    // For example, two levels give "<a><a>x</a></a>", whose innermost element prints as "<a>x</a>"
    // plus a line end, 9 bytes at any depth.
    return QByteArray("<a>").repeated(levels) + "x" + QByteArray("</a>").repeated(levels);
}

// One element whose text prints `printed` bytes with tab indentation: each ">" prints as "&gt;".
QByteArray printingTo(int printed, int before = 0)
{
    // 3 bytes for "<a>", 4 for "</a>", 1 for the line end, plus before, the bytes a caller adds
    // ahead of the element's print.
    const int fixed = before + 8; // "<a>", "</a>" and the line's end
    // Each ">" costs one byte in the file but four in the print, so the file stays well below the
    // print in size.
    const int escaped = (printed - fixed) / 4;
    // For example, printed 20 and before 0: fixed 8, three ">" and no "x", printing
    // "<a>&gt;&gt;&gt;</a>" and a line end, 20 bytes.
    return "<a>" + QByteArray(escaped, '>') + QByteArray(printed - fixed - 4 * escaped, 'x') + "</a>";
}

// One element with text, of exactly bytes bytes.
QByteArray oneElement(int bytes) { return "<a>" + QByteArray(bytes - 7, 'x') + "</a>"; }

// A file of exactly bytes bytes with one small element.
QByteArray flatFile(int bytes)
{
    // This element alone prints as `<k v="1" />` and a line end, 12 bytes; the spaces only pad the
    // file to the wanted size.
    QByteArray text = "<r><k v=\"1\"/>";
    return text + QByteArray(bytes - text.size() - 4, ' ') + "</r>";
}

// One row: the file's bytes, the expression, the result expected, and the answer's size in UTF-8
// bytes.
struct QueryEdge {
    const char* name;
    QByteArray file;
    const char* xpath;
    PageFileCache::Result result;
    // Checked only where the result is Ok.
    int answerBytes; // of an answer
};

void PrintTo(const QueryEdge& row, std::ostream* os) { *os << row.name; }

class PageFileQueryEdge : public PageFileCacheTest, public ::testing::WithParamInterface<QueryEdge> {};

TEST_P(PageFileQueryEdge, AnswersWithinTheBoundsOnly)
{
    // Each row writes e.xml fresh and reads it through a new cache.
    const QueryEdge& c = GetParam();
    ASSERT_TRUE(writeFile(path("e.xml"), c.file));
    QString text = "sentinel";
    EXPECT_EQ(cache.query(path("e.xml"), c.xpath, &text), c.result);
    // A failing query leaves the caller's text as it was.
    if (c.result == PageFileCache::Result::Ok)
        EXPECT_EQ(text.toUtf8().size(), c.answerBytes);
    else
        EXPECT_EQ(text, "sentinel");
    // A file beyond the size bound is not even read.
    EXPECT_EQ(cache.cachedFiles().contains(path("e.xml")), c.file.size() <= kMax);
}

// In the answer rows the file is far below the size bound, since each ">" is one byte there, so
// only the print reaches the bound.
INSTANTIATE_TEST_SUITE_P(PageFileCacheTest, PageFileQueryEdge,
    ::testing::Values(QueryEdge{"NestedAtTheBound", nestedText(PageFileCache::MaxDepth), "//a[not(a)]",
                                PageFileCache::Result::Ok, 9},
        QueryEdge{"NestedOneLevelBeyond", nestedText(PageFileCache::MaxDepth + 1), "//a[not(a)]",
                  PageFileCache::Result::TooDeep, 0},
        QueryEdge{"FileAtTheBound", flatFile(kMax), "//k", PageFileCache::Result::Ok, 12},
        QueryEdge{"FileOneByteBeyond", flatFile(kMax + 1), "//k", PageFileCache::Result::TooLarge, 0},
        QueryEdge{"AnswerAtTheBound", printingTo(kMax), "/a", PageFileCache::Result::Ok, kMax},
        QueryEdge{"AnswerOneByteBeyond", printingTo(kMax + 1), "/a", PageFileCache::Result::TooLarge, 0},
        // Each node fits, together they do not.
        QueryEdge{"AnswersTogetherBeyond", "<r>" + printingTo(kMax / 2) + printingTo(kMax / 2 + 1) + "</r>", "/r/a",
                  PageFileCache::Result::TooLarge, 0}),
    test_support::RowName());

const char kDeclaration[] = "<?xml version=\"1.0\"?>\n";

// Reindented means the library's print with its declaration, AsGiven the text exactly as sent,
// Refused the entry left as first read.
struct StoreEdge {
    const char* name;
    QByteArray content;
    PageFileCache::Result result;
    enum { Reindented, AsGiven, Refused } stored;
};

void PrintTo(const StoreEdge& row, std::ostream* os) { *os << row.name; }

class PageFileStoreEdge : public PageFileCacheTest, public ::testing::WithParamInterface<StoreEdge> {};

TEST_P(PageFileStoreEdge, StoresWithinTheBoundsOnlyAndReindentsWithinThemOnly)
{
    const StoreEdge& c = GetParam();
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    // Reading the file first makes its original text the entry, so a refused text can be seen to
    // change nothing.
    cache.cacheFile(path("s.xml"));
    const QString content = QString::fromUtf8(c.content);
    QString why;
    EXPECT_EQ(cache.modify(path("s.xml"), content, &why), c.result);
    // Every row flushes as Written, refused ones too, since the entry read at first is still
    // there.
    EXPECT_EQ(cache.flush(), PageFileCache::Flush::Written);
    const QString stored = cache.cachedFiles().value(path("s.xml"));
    switch (c.stored) {
    case StoreEdge::Reindented:
        EXPECT_TRUE(stored.startsWith(kDeclaration)) << stored.left(80).toStdString();
        // A reindented text never exceeds the bound, declaration included.
        EXPECT_LE(stored.toUtf8().size(), kMax);
        break;
    case StoreEdge::AsGiven:
        EXPECT_EQ(stored, content);
        break;
    case StoreEdge::Refused:
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(stored, QString::fromUtf8(kSettings));
        break;
    }
    // Whatever the entry holds after the flush is exactly what is on disk.
    EXPECT_EQ(readFile(path("s.xml")), stored.toUtf8());
}

// At the bound, the declaration plus the print is exactly kMax bytes and is reindented; one byte
// more is still Ok, but the text is kept as sent. oneElement(kMax) is kept as sent, since its
// reprint with declaration and line end would exceed the bound.
INSTANTIATE_TEST_SUITE_P(PageFileCacheTest, PageFileStoreEdge,
    ::testing::Values(StoreEdge{"NestedAtTheBound", nestedText(PageFileCache::MaxDepth), PageFileCache::Result::Ok,
                                StoreEdge::Reindented},
        StoreEdge{"NestedOneLevelBeyond", nestedText(PageFileCache::MaxDepth + 1), PageFileCache::Result::TooDeep,
                  StoreEdge::Refused},
        StoreEdge{"ReindentedAtTheBound", printingTo(kMax, sizeof kDeclaration - 1), PageFileCache::Result::Ok,
                  StoreEdge::Reindented},
        StoreEdge{"ReindentedOneByteBeyond", printingTo(kMax + 1, sizeof kDeclaration - 1), PageFileCache::Result::Ok,
                  StoreEdge::AsGiven},
        StoreEdge{"TextAtTheBound", oneElement(kMax), PageFileCache::Result::Ok, StoreEdge::AsGiven},
        StoreEdge{"TextOneByteBeyond", oneElement(kMax + 1), PageFileCache::Result::TooLarge, StoreEdge::Refused},
        // Fewer characters than the bound, more bytes.
        StoreEdge{"TextBeyondInBytesOnly", "<a>" + QByteArray("\xE4\xB8\xAD").repeated(kMax / 3) + "</a>",
                  PageFileCache::Result::TooLarge, StoreEdge::Refused}),
    test_support::RowName());

// A file system of its own with little room: the case runs again in a mount namespace of its own,
// where the folder is such a file system.
TEST_F(PageFileCacheTest, AFullDiskSaysSo)
{
    // Without the variable this is the outer run: it starts this same program again under unshare,
    // as mapped root in new user and mount namespaces, for this test alone, with the variable set
    // so the inner run takes the branch below.
    if (!qEnvironmentVariableIsSet("TM_TEST_SMALL_DISK")) {
        QProcess inside;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TM_TEST_SMALL_DISK", "1");
        inside.setProcessEnvironment(env);
        inside.setProcessChannelMode(QProcess::ForwardedChannels);
        inside.start("unshare", {"--user", "--map-root-user", "--mount", QFile::symLinkTarget("/proc/self/exe"),
                                 "--gtest_filter=PageFileCacheTest.AFullDiskSaysSo", "--gtest_brief=1"});
        // The outer test passes only if the inner run ends normally, with exit code 0, within 60
        // seconds.
        ASSERT_TRUE(inside.waitForFinished(60000));
        EXPECT_EQ(inside.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(inside.exitCode(), 0);
        return;
    }
    const QByteArray folder = QFile::encodeName(dir.path());
    // A 64 KiB tmpfs now covers the temporary folder, seen only in this mount namespace; the text
    // below is about 100 KiB, so no write of it fits.
    ASSERT_EQ(mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    const QString large = "<a>" + QString(100 * 1024, 'x') + "</a>";

    // A new file is written at once.
    QString why;
    // A new file is written during modify, so the full disk shows here, and no partial file is
    // left.
    EXPECT_EQ(cache.modify(path("new.xml"), large, &why), PageFileCache::Result::WriteFailed);
    EXPECT_EQ(why, "the file new.xml could not be written: the disk is full (No space left on device)");
    EXPECT_FALSE(QFile::exists(path("new.xml")));

    // A changed file at its write-back, which leaves the old file whole.
    ASSERT_TRUE(writeFile(path("s.xml"), kSettings));
    // An existing file changes only in the cache, so modify succeeds and the failure comes at the
    // flush.
    ASSERT_EQ(cache.modify(path("s.xml"), large), PageFileCache::Result::Ok);
    why.clear();
    EXPECT_EQ(cache.flush(&why), PageFileCache::Flush::Failed);
    EXPECT_EQ(why, "the file s.xml could not be written: the disk is full (No space left on device)");
    EXPECT_EQ(readFile(path("s.xml")), QByteArray(kSettings));
    // The file that failed stays dirty, ready for the next flush.
    EXPECT_EQ(cache.dirtyFiles(), QStringList{path("s.xml")});
    // A lazy unmount uncovers the temporary folder again before the fixture removes it.
    EXPECT_EQ(umount2(folder.constData(), MNT_DETACH), 0);
}

} // namespace
