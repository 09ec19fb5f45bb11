// The update package against the local test server: its download into the working folder, the
// check of the whole package and the install of all of its files or, on any fault, of none.
#include "file_size_limit.h"
#include "http_test_server.h"
#include "packer.h"
#include "row_name.h"
#include "test_app.h"
#include "test_files.h"
#include "wait.h"

#include "app/application.h"
#include "package/file_package.h"
#include "update/psynfiledownloader.h"

#include "cef_extras/logging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using test_support::HttpReply;
using test_support::HttpTestServer;
using test_support::readFile;
using test_support::waitFor;
using test_support::writeFile;

// One file entry of an update payload; a non-negative size is written instead of the data's
// length, so a record can declare 5 bytes while carrying "abc".
struct Record {
    QString name;
    QByteArray data;
    qint64 size = -1; // -1: the data's length
};

// An update payload: the count, then the records, without a header text.
QByteArray updatePayload(const QList<Record>& records, qint64 count = -1)
{
    // Writes the count as quint32 (a negative count means the number of records), then each
    // record's name, declared size and bytes. A count of 3 over two records leaves the reader
    // short of a third record.
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // Pins the serialization format, so the bytes do not change with the Qt version that runs the
    // tests.
    s.setVersion(QDataStream::Qt_5_1);
    s << quint32(count < 0 ? records.size() : count);
    for (const Record& r : records)
        s << r.name << quint32(r.size < 0 ? r.data.size() : r.size) << r.data;
    return out;
}

QByteArray updatePackage(const QList<Record>& records) { return packer::packPayload(updatePayload(records)); }

// The package with its digest made to match again after a change.
QByteArray redigested(QByteArray file)
{
    // The SHA-1 covers everything from PropsOffset to the end and is written at DigestOffset.
    // Redigesting after an edit lets the package pass the digest check, so a test reaches the
    // fault it means to make; "PropertiesTheDecoderRefuses" thus logs an lzma code rather than a
    // bad hash.
    const QByteArray digest = QCryptographicHash::hash(file.mid(FilePackage::PropsOffset), QCryptographicHash::Sha1);
    file.replace(FilePackage::DigestOffset, FilePackage::DigestSize, digest);
    return file;
}

QByteArray withDeclaredSize(QByteArray file, qint32 size)
{
    // Stores the declared size little-endian at SizeOffset, then recomputes the digest, so the
    // package is refused for the size alone.
    const qint32 littleEndian = qToLittleEndian(size);
    file.replace(FilePackage::SizeOffset, sizeof littleEndian, reinterpret_cast<const char*>(&littleEndian),
        sizeof littleEndian);
    return redigested(file);
}

// A valid first record, put in front of the bad record so that only the bad one can cause the
// failure.
const QList<Record> kGood = {{"skn.dat", "new pages"}};

// Counts each downloader signal and keeps every (got, total) pair reported by finishPart, in
// order.
struct Outcome {
    int finished = 0;
    int failed = 0;
    int installed = 0;
    QList<QPair<qint64, qint64>> parts;
};

// Points the application folder at a temporary "program" folder holding an executable Brontivex,
// skn.dat and Resources/conf.xml, and sends the log to a temporary file that the tests search.
class UpdateInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldApp = appDirPath();
        setAppDirPath(program() + "/");
        ASSERT_TRUE(writeFile(path("Brontivex"), "old program"));
        // The executable bits are set so that PutsEveryFileInPlace can check that a replaced
        // program keeps them.
        ASSERT_TRUE(QFile::setPermissions(path("Brontivex"), QFile::permissions(path("Brontivex")) | QFile::ExeOwner
                | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther));
        ASSERT_TRUE(writeFile(path("skn.dat"), "old pages"));
        ASSERT_TRUE(writeFile(path("Resources/conf.xml"), "old conf"));
        cef_logging::SetLogDestination((log.path() + "/app.log").toStdString(), LOGSEVERITY_INFO);
    }
    void TearDown() override
    {
        setAppDirPath(oldApp);
        // An empty destination stops writing to the log file before the temporary folder goes.
        cef_logging::SetLogDestination(std::string(), LOGSEVERITY_INFO);
    }

    QString program() const { return root.path() + "/program"; }
    QString path(const QString& relative) const { return program() + "/" + relative; }
    QString logText() const { return QString::fromUtf8(readFile(log.path() + "/app.log")); }
    // The package is downloaded inside the program folder; a partial download sits beside it under
    // the same name plus ".part".
    QString package() const { return path("tupload/download/update.dat"); }

    // Every name below the program folder with its bytes and permissions.
    QMap<QString, QString> snapshot() const
    {
        // Maps each relative name to "folder", or to the hex of its bytes followed by its
        // permissions. Two snapshots are equal only when no entry was added or removed and no
        // content or permission changed.
        QMap<QString, QString> out;
        QDirIterator it(program(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // Drops the folder and the slash after it: "<program>/Resources/conf.xml" becomes
            // "Resources/conf.xml".
            const QString name = info.filePath().mid(program().size() + 1);
            out[name] = info.isDir()
                ? QStringLiteral("folder")
                : QString::fromLatin1(readFile(info.filePath()).toHex()) + QString(" %1").arg(int(info.permissions()));
        }
        return out;
    }

    // The download of the package as the server answers it, to its end.
    Outcome run(const HttpReply& reply)
    {
        // Every run serves the package from the same path, and the downloader is given that URL.
        server.route("/u/update.dat", reply);
        Outcome outcome;
        QThread thread;
        auto* downloader = new PsynfileDownLoader(&thread, server.url("/u/update.dat"));
        // The receiver is context, which lives in the test's thread, so these lambdas run in that
        // thread while the test waits.
        QObject::connect(downloader, &RangedDownload::finishPart, &context,
            [&](qint64 got, qint64 total) { outcome.parts.append({got, total}); });
        QObject::connect(downloader, &RangedDownload::downLoadFinished, &context, [&] { ++outcome.finished; });
        QObject::connect(downloader, &RangedDownload::downLoadFailed, &context, [&] { ++outcome.failed; });
        QObject::connect(downloader, &PsynfileDownLoader::unpressFinished, &context, [&] { ++outcome.installed; });
        thread.start();
        // Stops waiting only on a failure or an install; downLoadFinished alone does not end the
        // wait, since the install comes after it.
        EXPECT_TRUE(waitFor([&] { return outcome.failed + outcome.installed > 0; }, 30000));
        downloader->deleteLater();
        thread.quit();
        EXPECT_TRUE(thread.wait(30000));
        // Whatever else the downloader sent before its thread ended.
        QCoreApplication::processEvents();
        return outcome;
    }
    Outcome run(const QByteArray& packageBytes) { return run(HttpReply::resource(packageBytes)); }

    // Declared first so that the application exists before context and the server are built.
    TestApplication* app = TestApplication::get();
    QTemporaryDir root, log;
    QString oldApp;
    QObject context;
    HttpTestServer server;
};

TEST_F(UpdateInstall, PutsEveryFileInPlace)
{
    const QFileDevice::Permissions programPermissions = QFile::permissions(path("Brontivex"));
    const QByteArray bytes = updatePackage({{"Brontivex", "new program"}, {"skn.dat", "new pages"},
        {"Resources/conf.xml", "new conf"}, {"Resources/added.txt", QByteArray(70000, 'a')}});
    const Outcome o = run(bytes);
    EXPECT_EQ(o.finished, 1);
    EXPECT_EQ(o.installed, 1);
    EXPECT_EQ(o.failed, 0);
    ASSERT_FALSE(o.parts.isEmpty());
    // The last progress report covers the whole package: got and total both equal its size.
    EXPECT_EQ(o.parts.last(), qMakePair(qint64(bytes.size()), qint64(bytes.size())));

    EXPECT_EQ(readFile(path("Brontivex")), QByteArray("new program"));
    EXPECT_EQ(readFile(path("skn.dat")), QByteArray("new pages"));
    EXPECT_EQ(readFile(path("Resources/conf.xml")), QByteArray("new conf"));
    EXPECT_EQ(readFile(path("Resources/added.txt")), QByteArray(70000, 'a'));
    // A replaced program still runs; a new file is readable by all.
    EXPECT_EQ(QFile::permissions(path("Brontivex")), programPermissions);
    EXPECT_TRUE(QFile::permissions(path("Resources/added.txt")) & QFile::ReadOther);
    // The package goes, its emptied folders stay; nothing else is left beside the files.
    EXPECT_FALSE(QFileInfo::exists(package()));
    // Only the package is deleted; tupload/download stays behind, empty.
    EXPECT_TRUE(QDir(path("tupload/download")).isEmpty());
    EXPECT_EQ(QDir(path("tupload")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"download"});
    EXPECT_EQ(QDir(program()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{"Brontivex", "Resources", "skn.dat", "tupload"}));
    EXPECT_EQ(QDir(path("Resources")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{"added.txt", "conf.xml"}));
}

// The bad package is built only when its test runs; log is the line the failure must write.
struct Corrupt {
    const char* name;
    std::function<QByteArray()> package;
    const char* log; // "<dir>" stands for the program folder
};

void PrintTo(const Corrupt& c, std::ostream* os) { *os << c.name; }

class CorruptPackage : public UpdateInstall, public ::testing::WithParamInterface<Corrupt> {};

TEST_P(CorruptPackage, LeavesTheProgramFolderAsItWas)
{
    const QMap<QString, QString> before = snapshot();
    const Outcome o = run(GetParam().package());
    // The transfer completes (finished is 1) and only the install fails, so the download and the
    // install are judged apart.
    EXPECT_EQ(o.finished, 1);
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.installed, 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(QFileInfo::exists(path("tupload")));
    // A name such as "../escape.txt" would land here in the temporary root, one level above the
    // program folder.
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/escape.txt"));
    const QString line = QString(GetParam().log).replace("<dir>", program());
    EXPECT_TRUE(logText().contains(line)) << logText().toStdString();
}

// Compresses the payload without its last 100 bytes and adds an end mark, while the container
// declares the full size. The decoder stops early and the second record cannot be read, which
// QDataStream reports as status 1 (ReadPastEnd).
QByteArray earlyEndMark()
{
    // The stream ends inside the second record's bytes, the declared size is the whole payload's.
    const QByteArray whole = updatePayload({kGood.first(), {"Resources/conf.xml", QByteArray(4000, 'c')}});
    packer::Options options;
    options.endMark = true;
    QByteArray props, stream;
    if (!packer::compress(whole.left(whole.size() - 100), options, &props, &stream))
        return QByteArray();
    return packer::container(props, whole.size(), stream);
}

QByteArray withFlippedByte(QByteArray file, int offset)
{
    // Toggles one bit of the byte at offset. At 160 the change lies past the digest, so the hash
    // no longer matches.
    file[offset] = char(file[offset] ^ 0x40);
    return file;
}

// Each case breaks one stage. "TooShort" keeps 157 bytes, and that length appears in the log.
// "DeclaredSizeOverTheCap" declares 600 * 1024 * 1024 = 629145600 bytes. The name cases expect
// rejection before anything is written, and the missing-folder and folder-as-file cases fail while
// opening the target.
INSTANTIATE_TEST_SUITE_P(UpdateInstall, CorruptPackage,
    ::testing::Values(Corrupt{"TooShort", [] { return updatePackage(kGood).left(157); }, "Update Error: bad compressed size: 157"},
        Corrupt{"ChangedAfterItsDigest", [] { return withFlippedByte(updatePackage(kGood), 160); },
            "Update Error: bad SHA1 hash of update file!"},
        Corrupt{"PropertiesTheDecoderRefuses",
            [] { return redigested(updatePackage(kGood).replace(FilePackage::PropsOffset, 1, "\xff")); },
            "Update Error: could not uncompress lzma, code: 4"},
        Corrupt{"StreamCutShort",
            [] {
                // 50000 repeated bytes compress well, so cutting 20 bytes ends the stream inside
                // the data; redigesting keeps the failure in the decoder.
                const QByteArray whole = packer::packPayload(updatePayload({{"skn.dat", QByteArray(50000, 'p')}}));
                return redigested(whole.left(whole.size() - 20));
            },
            "Update Error: could not uncompress lzma, code: 6"},
        Corrupt{"DeclaredSizeOverTheCap", [] { return withDeclaredSize(updatePackage(kGood), 600 * 1024 * 1024); },
            "Update Error: could not uncompress lzma, code: 2"},
        Corrupt{"EndMarkBeforeTheDeclaredSize", earlyEndMark,
            "Update Error: cant read file from downloaded stream, status: 1"},
        Corrupt{"NoCount", [] { return packer::packPayload(QByteArray()); },
            "Update Error: cant read files count from downloaded stream, status: 1"},
        Corrupt{"EmptyUpdate", [] { return packer::packPayload(updatePayload({})); }, "Update Error: update is empty!"},
        Corrupt{"CountBeyondTheRecords", [] { return packer::packPayload(updatePayload({kGood.first(), {"Brontivex", "x"}}, 3)); },
            "Update Error: cant read file from downloaded stream, status: 1"},
        Corrupt{"SizeNotTheDataLength", [] { return updatePackage({kGood.first(), {"Brontivex", "abc", 5}}); },
            "Update Error: bad file size 5 not matching data size 3"},
        Corrupt{"NameLeavingTheFolder", [] { return updatePackage({kGood.first(), {"../escape.txt", "x"}}); },
            "Update Error: bad file name '../escape.txt' in the update"},
        Corrupt{"AbsoluteName", [] { return updatePackage({kGood.first(), {"/escape.txt", "x"}}); },
            "Update Error: bad file name '/escape.txt' in the update"},
        Corrupt{"BackslashName", [] { return updatePackage({kGood.first(), {"Resources\\..\\..\\escape.txt", "x"}}); },
            "Update Error: bad file name 'Resources\\..\\..\\escape.txt' in the update"},
        Corrupt{"FileInAMissingFolder", [] { return updatePackage({kGood.first(), {"missing/a.txt", "x"}}); },
            "Can't open '<dir>/missing/a.txt' for read..\n"},
        Corrupt{"FolderWhereAFileGoes", [] { return updatePackage({kGood.first(), {"Resources", "x"}}); },
            "Can't open '<dir>/Resources' for read..\n"}), test_support::RowName());

// The package fits under the 100000-byte limit, but the 300000-byte Brontivex cannot be written.
// skn.dat, written from the same package, must still be as it was, so the install keeps all of the
// files or none.
TEST_F(UpdateInstall, FailedWriteLeavesTheProgramFolderAsItWas)
{
    const QMap<QString, QString> before = snapshot();
    // Small as a package, too large to write.
    const QByteArray bytes = updatePackage({kGood.first(), {"Brontivex", QByteArray(300000, 'b')}});
    ASSERT_LT(bytes.size(), 100000);
    FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.set());
    const Outcome o = run(bytes);
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.installed, 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(logText().contains("write file failed"));
}

// A .part file that already holds the whole package. The download resumes at its length, finds
// nothing more to fetch, and installs without sending downLoadFinished.
TEST_F(UpdateInstall, WholePackageAlreadyDownloadedIsInstalledWithoutTheFinishedSignal)
{
    // A package of one whole block: bytes after the stream are not read.
    QByteArray props, stream;
    const QByteArray payload = updatePayload(kGood);
    ASSERT_TRUE(packer::compress(payload, packer::Options(), &props, &stream));
    // Zero padding brings the container to exactly BlockSize bytes; the decoder stops at the end
    // of the stream and never reads the padding.
    stream += QByteArray(int(RangedDownload::BlockSize) - FilePackage::StreamOffset - stream.size(), '\0');
    const QByteArray bytes = packer::container(props, payload.size(), stream);
    ASSERT_EQ(bytes.size(), RangedDownload::BlockSize);
    ASSERT_TRUE(writeFile(package() + ".part", bytes));

    const Outcome o = run(bytes);
    // 102400 is the length of the .part file, so the request asks only for what follows it.
    EXPECT_EQ(server.requests().first().header("Range"), QByteArray("bytes=102400-"));
    EXPECT_EQ(o.finished, 0);
    EXPECT_EQ(o.installed, 1);
    EXPECT_EQ(o.failed, 0);
    EXPECT_EQ(readFile(path("skn.dat")), QByteArray("new pages"));
    EXPECT_FALSE(QFileInfo::exists(package()));
}

// Constructing the downloader alone clears tupload, even with its thread never started. The loose
// files go, and .hidden, sub/ and the .part file stay.
TEST_F(UpdateInstall, StartClearsTheWorkingFoldersButKeepsThePartialPackage)
{
    ASSERT_TRUE(writeFile(path("tupload/old.zip"), "old"));
    ASSERT_TRUE(writeFile(path("tupload/.hidden"), "hidden"));
    ASSERT_TRUE(writeFile(path("tupload/sub/kept.txt"), "kept"));
    ASSERT_TRUE(writeFile(path("tupload/download/other.dat"), "other"));
    ASSERT_TRUE(writeFile(path("tupload/download/update.dat"), "an earlier package"));
    ASSERT_TRUE(writeFile(package() + ".part", QByteArray(102400 + 5, 'p')));
    QThread thread; // never started
    {
        PsynfileDownLoader downloader(&thread, server.url("/u/update.dat"));
        // A .part of 102405 bytes is cut back to 102400, dropping the 5 bytes past the last whole
        // block.
        EXPECT_EQ(downloader.got(), 102400);
    }
    EXPECT_EQ(QDir(path("tupload")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{".hidden", "download", "sub"}));
    EXPECT_EQ(QDir(path("tupload/download")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"update.dat.part"});
    EXPECT_EQ(QFileInfo(package() + ".part").size(), 102400);
}

TEST_F(UpdateInstall, TransferFailureOnlyKeepsWhatCanBeResumed)
{
    const QMap<QString, QString> before = snapshot();
    // Bytes that do not compress, so that the package is longer than one block.
    QRandomGenerator random(7);
    QByteArray noise(200000, Qt::Uninitialized);
    for (char& c : noise)
        c = char(random.generate());
    const QByteArray bytes = updatePackage({{"skn.dat", noise}});
    ASSERT_GT(bytes.size(), 150000);

    Outcome o = run(HttpReply::resource(bytes).dropAfterBytes(150000));
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.finished + o.installed, 0);
    // After a cut transfer, the .part keeps exactly the bytes received, ready to be resumed.
    EXPECT_EQ(QFileInfo(package() + ".part").size(), 150000);

    // A refused answer leaves nothing to resume: the working folder goes.
    o = run(HttpReply::status(404, "missing"));
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.finished + o.installed, 0);
    EXPECT_EQ(snapshot(), before);
}

TEST(DeleteDirectoryTree, DeletesTheTreeButNotWhatItsLinksReach)
{
    QTemporaryDir dir;
    const QString tree = dir.path() + "/tree";
    ASSERT_TRUE(writeFile(tree + "/a/b/c.txt", "c"));
    ASSERT_TRUE(writeFile(tree + "/.hidden", "h"));
    ASSERT_TRUE(writeFile(dir.path() + "/outside/o.txt", "o"));
    // A link inside the tree points at a folder outside it; the delete must remove the link
    // without following it.
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", tree + "/a/link"));
    deleteDirectoryTree(tree);
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readFile(dir.path() + "/outside/o.txt"), QByteArray("o"));
}

TEST(DeleteDirectoryTree, LeavesRelativeAndEmptyPathsAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.path() + "/tupload/a.txt", "a"));
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Both the relative name and the empty string are ignored, even though the current folder does
    // contain a tupload.
    deleteDirectoryTree("tupload");
    deleteDirectoryTree(QString());
    QDir::setCurrent(oldCurrent);
    EXPECT_EQ(readFile(dir.path() + "/tupload/a.txt"), QByteArray("a"));
}

} // namespace
