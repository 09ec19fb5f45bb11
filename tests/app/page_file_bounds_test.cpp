// Page files of every shape and size through the page commands, as a page sends them: each is
// answered in time, within the page-file bounds with its text and beyond them with the failure,
// with the process's memory growing by a few times the file at most, and a refused text never
// reaches the disk.
#include "peak_memory.h"
#include "recording_callback.h"
#include "row_name.h"
#include "window_fixture.h"

#include "app/page_file_cache.h"
#include "cefclient/forwarded_queries.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::RecordingCallback;
using test_support::readFile;
using test_support::writeFile;

const qint64 kMiB = 1024 * 1024;
// Against a hang only.
const qint64 kCeilingMs = 30000;
// Peak memory may grow by this many times the page file, and this much besides.
const qint64 kMemoryFactor = 8;
const qint64 kMemorySlack = 48 * kMiB;

const char kKept[] = "<Device Version=\"kept\" />\n";

// The device file the pages write, with `levels` elements nested below its root.
QByteArray nested(int levels)
{
    return "<Device Version=\"M1.0\">" + QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels)
        + "</Device>";
}

// The device file the pages write, with one row below its root per key until it has `bytes` bytes.
QByteArray flat(qint64 bytes)
{
    const QByteArray head = "<Device Version=\"M1.0\">\n", tail = "</Device>\n";
    QByteArray text = head;
    text.reserve(int(bytes));
    for (int i = 0; text.size() + 40 + tail.size() <= bytes; ++i)
        text += QByteArray("<a Name=\"K") + QByteArray::number(i).rightJustified(9, '0') + "\" Colour=\"#ff0000\" />\n";
    text += QByteArray(int(bytes) - text.size() - tail.size(), ' ');
    return text + tail;
}

struct Row {
    const char* name;
    enum Kind { Nested, Flat, Fifo } kind;
    qint64 amount; // levels, or bytes
    bool withinBounds;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class PageFileBounds : public test_support::WindowFixture, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        openWindow();
        ASSERT_TRUE(QDir(programDir()).mkpath("Resources"));
    }
    QByteArray content() const
    {
        const Row& row = GetParam();
        return row.kind == Row::Nested ? nested(int(row.amount)) : flat(row.amount);
    }
    // The page file at relative: the row's content, or a pipe.
    void lay(const QString& relative, const QByteArray& text)
    {
        if (GetParam().kind == Row::Fifo)
            ASSERT_EQ(mkfifo(QFile::encodeName(path(relative)).constData(), 0600), 0);
        else
            ASSERT_TRUE(writeFile(path(relative), text));
    }

    // Sends the request as the query handler forwards it and answers what came back, "S:text" or
    // "F:code:text" ("" for none), within the ceiling; growth is the peak memory's growth meanwhile.
    QString send(const QString& request, qint64* growth)
    {
        CefRefPtr<RecordingCallback> callback = new RecordingCallback;
        ForwardedQueries::hold(callback); // the query handler's, which the answer gives back
        const qint64 before = test_support::peakMemorySinceReset(true);
        QElapsedTimer timer;
        timer.start();
        window->onJsMessage(request, callback);
        EXPECT_LT(timer.elapsed(), kCeilingMs) << request.left(80).toStdString();
        *growth = before < 0 ? -1 : test_support::peakMemorySinceReset(false) - before;
        const std::vector<RecordingCallback::Answer> answers = callback->answers();
        EXPECT_EQ(answers.size(), 1u) << request.left(80).toStdString();
        if (answers.empty()) {
            ForwardedQueries::release(callback);
            return QString();
        }
        const RecordingCallback::Answer& a = answers.front();
        return a.success ? "S:" + a.text : QString("F:%1:%2").arg(a.code).arg(a.text);
    }

    void expectMemoryInProportion(qint64 growth, qint64 input, const char* what)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        (void)growth, (void)input, (void)what; // the sanitizers' own memory is counted too
#else
        ASSERT_GE(growth, 0) << "the system tells no peak memory";
        EXPECT_LE(growth, kMemoryFactor * input + kMemorySlack) << what << ": " << growth / kMiB << " MiB for "
                                                                << input / kMiB << " MiB";
#endif
    }
};

// A pipe named like a page file would hold the reader in open() until a writer comes: after the
// ceiling, one comes and goes, so that the test ends either way.
class PipeWatch {
public:
    explicit PipeWatch(const QString& path)
        : m_thread([this, path] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_done.wait_for(lock, std::chrono::milliseconds(kCeilingMs), [this] { return m_finished; }))
                return;
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        })
    {
    }
    ~PipeWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

QString command(const QJsonObject& request) { return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)); }

TEST_P(PageFileBounds, ReadIsAnsweredInTimeWithinTheBoundsOnly)
{
    const Row& row = GetParam();
    const QByteArray text = content();
    lay("Resources/read.xml", text);
    const qint64 input = row.kind == Row::Fifo ? 0 : text.size();
    PipeWatch watch(path("Resources/read.xml"));
    for (const char* xpath : {"/Device", "//a"}) {
        SCOPED_TRACE(xpath);
        qint64 growth = 0;
        const QString answer =
            send(command({{"FuncName", "ReadFileToStr"}, {"FilePath", "Resources/read.xml"}, {"Xpath", xpath}}), &growth);
        if (row.withinBounds) {
            // The library's own print of what the expression selects.
            PageFileCache cache;
            QString printed;
            ASSERT_EQ(cache.query(path("Resources/read.xml"), xpath, &printed), PageFileCache::Result::Ok);
            EXPECT_EQ(answer, "S:" + printed);
            EXPECT_TRUE(printed.startsWith(QString(xpath) == "/Device" ? "<Device Version=\"M1.0\">\n\t<a" : "<a"));
        } else {
            EXPECT_EQ(answer, "F:0:queryProfile load xml file failed!");
        }
        expectMemoryInProportion(growth, input, xpath);
    }
}

TEST_P(PageFileBounds, StoreIsAnsweredInTimeAndARefusedTextLeavesTheFileAsItWas)
{
    const Row& row = GetParam();
    const QByteArray text = content();
    if (row.kind == Row::Fifo)
        lay("Resources/store.xml", text);
    else
        ASSERT_TRUE(writeFile(path("Resources/store.xml"), kKept));
    PipeWatch watch(path("Resources/store.xml"));
    const QString request =
        command({{"FuncName", "ModifyFileFromStr"}, {"FilePath", "Resources/store.xml"}, {"ContentStr", QString::fromUtf8(text)}});
    qint64 growth = 0;
    const QString answer = send(request, &growth);
    expectMemoryInProportion(growth, text.size(), "store");
    window->flushDirtyFiles();
    if (row.withinBounds) {
        EXPECT_EQ(answer, "S:ModifyFileFromStr success");
        const QString stored = window->cachedFiles().value(path("Resources/store.xml"));
        EXPECT_TRUE(stored.startsWith("<?xml version=\"1.0\"?>\n<Device Version=\"M1.0\">\n\t<a")) << stored.left(80).toStdString();
        EXPECT_EQ(readFile(path("Resources/store.xml")), stored.toUtf8());
    } else {
        EXPECT_TRUE(answer.startsWith("F:0:ModifyFileFromStr failed")) << answer.left(200).toStdString();
        EXPECT_TRUE(window->cachedFiles().isEmpty());
        if (row.kind == Row::Fifo) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path("Resources/store.xml")).constData(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else {
            EXPECT_EQ(readFile(path("Resources/store.xml")), QByteArray(kKept));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PageFileBounds, PageFileBounds,
    ::testing::Values(Row{"Nesting100", Row::Nested, 100, true}, Row{"Nesting2000", Row::Nested, 2000, false},
        Row{"Nesting20000", Row::Nested, 20000, false}, Row{"Nesting1000000", Row::Nested, 1000000, false},
        // Within the size bound, its rows printed whole or one by one.
        Row{"Flat3MB", Row::Flat, 3 * kMiB, true},
        Row{"Flat20MB", Row::Flat, 20 * kMiB, false}, Row{"Flat80MB", Row::Flat, 80 * kMiB, false},
        Row{"Fifo", Row::Fifo, 0, false}),
    test_support::RowName());

} // namespace
