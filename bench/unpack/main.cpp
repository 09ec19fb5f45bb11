// Unpacking a page package of several megabytes, against its floor: xz decoding the same LZMA
// stream into a pipe, from which each entry's bytes go straight into its file. Both sides write
// the same 93 files in the same layout to the same disk, each into a folder holding its previous
// unpack, as at every start of the program. The two sides alternate, round by round, in runs that
// repeat until three consecutive runs' ratios agree; the medians are those of the last three.
// Usage: bench_unpack [megabytes (default 8)] [rounds per run (default 15)]
// Exit status: 0 when the median ratio meets the target, 1 when it misses it, 2 when the
// measurement could not be made.
#include "app/application.h"
#include "package/file_package.h"
#include "packer.h"
#include "stable_runs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

extern char** environ;

namespace {

const double kTargetRatio = 1.10;

// Page-like entries: markup and scripts that compress well, and images that do not.
QList<packer::Entry> samplePages(int megabytes)
{
    QRandomGenerator gen(42);
    QList<packer::Entry> entries;
    qint64 total = 0;
    const qint64 wanted = qint64(megabytes) * 1024 * 1024;
    for (int i = 0; total < wanted; ++i) {
        QByteArray data;
        if (i % 4 == 3) {
            data.resize(64 * 1024);
            for (char& c : data)
                c = static_cast<char>(gen.bounded(256));
        } else {
            while (data.size() < 96 * 1024)
                data += QByteArray("<div class=\"row item-") + QByteArray::number(gen.bounded(500))
                    + "\"><span data-key=\"" + QByteArray::number(gen.bounded(100000)) + "\">value "
                    + QByteArray::number(gen.bounded(1000)) + "</span></div>\n";
        }
        total += data.size();
        const char* type = i % 4 == 3 ? "png" : "html";
        entries.append({QString("template/page%1/file%2.%3").arg(i % 20).arg(i).arg(type), data});
    }
    return entries;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Where an entry's bytes lie in the payload, and the file they go to.
struct Placed {
    QByteArray path; // encoded
    qint64 offset = 0;
    qint64 size = 0;
};

// The entries' places in the payload, their files below base; empty when the payload cannot be
// read. Found before the runs: the floor does not read the entries' names itself (93 names are
// not where the time goes).
std::vector<Placed> placesOf(const QByteArray& payload, const QString& base)
{
    FilePackage::Reader reader(payload);
    quint32 count = 0;
    if (!reader.readHeader() || !reader.readCount(&count))
        return {};
    std::vector<Placed> places;
    for (quint32 i = 0; i < count; ++i) {
        FilePackage::Entry entry;
        if (!reader.readEntry(&entry))
            return {};
        places.push_back({QFile::encodeName(base + QLatin1Char('/') + entry.name), reader.position() - entry.size,
            entry.size});
    }
    return places;
}

// Reads and drops size bytes of the pipe; false when it ends first.
bool skip(int pipe, qint64 size)
{
    char buffer[4096];
    while (size > 0) {
        const ssize_t n = read(pipe, buffer, size_t(std::min<qint64>(size, sizeof buffer)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        size -= n;
    }
    return true;
}

// Writes the entry's file anew with the next bytes of the pipe, moved into the file without
// passing through this process; false when the pipe ends first or the file cannot be written. The
// previous unpack's file goes first: a new file is the least work, while ext4 starts writing a
// file truncated and written again out to disk at its close (against lost data). A missing folder
// is made (none is missing after the first unpack).
bool writeFrom(int pipe, const Placed& entry)
{
    unlink(entry.path.constData());
    int fd = open(entry.path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT && QDir().mkpath(QFileInfo(QFile::decodeName(entry.path)).path()))
        fd = open(entry.path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qint64 left = entry.size;
    while (left > 0) {
        const ssize_t n = splice(pipe, nullptr, fd, nullptr, size_t(left), SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        left -= n;
    }
    return close(fd) == 0 && left == 0;
}

// The floor: xz decodes the .lzma file into a pipe, and each entry's bytes go from the pipe into
// its file, in place of the previous unpack's: no check, no file written aside first. True when
// xz exits with 0 and every file was written.
bool unpackWithXz(const QString& lzmaPath, const std::vector<Placed>& places)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // A larger pipe lets xz run further ahead of the writes; the default size stays when refused.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const QByteArray input = QFile::encodeName(lzmaPath);
    char* argv[] = {const_cast<char*>("xz"), const_cast<char*>("--format=lzma"), const_cast<char*>("-d"),
        const_cast<char*>("--stdout"), const_cast<char*>(input.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xz", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    bool written = spawned == 0;
    qint64 at = 0;
    for (size_t i = 0; written && i < places.size(); ++i) {
        written = skip(fds[0], places[i].offset - at) && writeFrom(fds[0], places[i]);
        at = places[i].offset + places[i].size;
    }
    // Nothing follows the last entry: the pipe must end here.
    char after = 0;
    written = written && read(fds[0], &after, 1) == 0;
    close(fds[0]); // xz, if still writing, ends on the closed pipe
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when every entry's file below base holds the entry's bytes.
bool holdsEntries(const QString& base, const QList<packer::Entry>& entries)
{
    for (const packer::Entry& e : entries) {
        QFile f(base + QLatin1Char('/') + e.name);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != e.data) {
            std::fprintf(stderr, "%s is wrong\n", qPrintable(f.fileName()));
            return false;
        }
    }
    return true;
}

// Milliseconds one run takes, or -1 when it failed.
double timeMs(const std::function<bool()>& run)
{
    QElapsedTimer t;
    t.start();
    return run() ? t.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? qMax(1, atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 15;

    const QList<packer::Entry> pages = samplePages(megabytes);
    const QByteArray payload = packer::payloadOf(pages, "bench");
    QByteArray props, stream;
    if (!packer::compress(payload, packer::Options(), &props, &stream)) {
        std::fprintf(stderr, "compression failed\n");
        return 2;
    }
    std::printf("payload %.1f MiB in %d entries, stream %.1f MiB\n", payload.size() / 1048576.0,
        int(pages.size()), stream.size() / 1048576.0);

    QTemporaryDir dir;
    setAppDirPath(dir.path() + "/");
    // Each side unpacks into a folder of its own, beside the other on the same disk.
    const QString target = dir.path() + "/out";
    const QString floorTarget = dir.path() + "/floor";
    // The same stream as an .lzma file: properties, 64-bit unpacked size, stream.
    QByteArray lzma = props;
    char size[8];
    qToLittleEndian<quint64>(static_cast<quint64>(payload.size()), size);
    lzma.append(size, 8).append(stream);
    const QString lzmaPath = dir.path() + "/payload.lzma";
    if (!writeFile(dir.path() + "/skn.dat", packer::container(props, payload.size(), stream))
        || !writeFile(lzmaPath, lzma)) {
        std::fprintf(stderr, "cannot write to %s\n", qPrintable(dir.path()));
        return 2;
    }
    const std::vector<Placed> places = placesOf(payload, floorTarget);
    if (places.size() != size_t(pages.size())) {
        std::fprintf(stderr, "the payload's entries cannot be read\n");
        return 2;
    }

    // Both sides once, checking the files they write; this also warms the file cache and creates
    // the files that every later unpack replaces, as at every start of the program.
    if (!unpackWithXz(lzmaPath, places)) {
        std::fprintf(stderr, "xz is missing, or the floor could not decode the stream or write its files\n");
        return 2;
    }
    if (!holdsEntries(floorTarget, pages)) {
        std::fprintf(stderr, "the floor wrote a file wrong\n");
        return 2;
    }
    if (!Application::unpackPackage("skn.dat", target)) {
        std::fprintf(stderr, "unpackPackage failed\n");
        return 2;
    }
    if (!holdsEntries(target, pages)) {
        std::fprintf(stderr, "unpackPackage wrote a file wrong\n");
        return 2;
    }

    // Runs of `rounds` rounds until three consecutive runs' ratios agree.
    bench::RunSamples xzRuns, unpackRuns;
    bool failed = false;
    const bench::Stability stability = bench::repeatUntilStable([&](int) {
        std::vector<double> xzMs, unpackMs;
        for (int i = 0; i < rounds; ++i) {
            // Alternate which side goes first, so neither always runs in the other's wake.
            const auto floor = [&] { xzMs.push_back(timeMs([&] { return unpackWithXz(lzmaPath, places); })); };
            const auto unpack = [&] {
                unpackMs.push_back(timeMs([&] { return Application::unpackPackage("skn.dat", target); }));
            };
            if (i % 2) {
                unpack();
                floor();
            } else {
                floor();
                unpack();
            }
            if (xzMs.back() < 0 || unpackMs.back() < 0) {
                std::fprintf(stderr, "a run failed in round %d\n", i + 1);
                failed = true;
                return std::vector<double>();
            }
        }
        xzRuns.add(xzMs);
        unpackRuns.add(unpackMs);
        return std::vector<double>{unpackRuns.lastMedian() / xzRuns.lastMedian()};
    });
    if (failed)
        return 2;

    const bench::Stats xz = xzRuns.lastStats(), unpack = unpackRuns.lastStats();
    std::printf("runs of %d rounds, median (min..max) of the last three:\n", rounds);
    std::printf("  floor: xz --format=lzma -d, files written  %7.1f ms (%.1f..%.1f)\n", xz.median, xz.min, xz.max);
    std::printf("  Application::unpackPackage                 %7.1f ms (%.1f..%.1f)\n", unpack.median, unpack.min,
        unpack.max);
    bench::printStability(stability);
    const double ratio = unpack.median / xz.median;
    const bool met = ratio <= kTargetRatio;
    std::printf("ratio unpack / xz: %.3f (target <= %.2f): %s\n", ratio, kTargetRatio, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
