/*
 * Runs one commonFileDownloader on its own thread for a browser query and answers the query once,
 * with the file's path or with a failure. A registry of running downloads, keyed by cleaned target
 * path, lets a second request for the same address join the running one and share its answer; the
 * same target from another address fails at once. The first finished or failed signal ends the
 * transfer through end, and the destructor covers an object destroyed while its download runs.
 */
#include "update/file_download.h"

#include "cefclient/forwarded_queries.h"
#include "common/program_folder.h"

#include <QDir>
#include <QHash>
#include <QThread>

namespace {

// The running downloads by their cleaned target path; GUI thread only.
QHash<QString, wrapFileDownload*>& activeDownloads()
{
    static QHash<QString, wrapFileDownload*> active;
    return active;
}

void forget(wrapFileDownload* download)
{
    QHash<QString, wrapFileDownload*>& active = activeDownloads();
    for (auto it = active.begin(); it != active.end();)
        it = it.value() == download ? active.erase(it) : std::next(it);
}

// Waits for a thread that was told to quit and deletes it; a thread that does not stop in time is
// left to delete itself.
void finishThread(QThread* thread)
{
    // The finished-to-deleteLater connection made in start deletes a thread that stops later.
    if (thread->wait(wrapFileDownload::StopWaitMs))
        delete thread;
}

} // namespace

wrapFileDownload::wrapFileDownload(QObject* parent)
    : QObject(parent)
{
}

wrapFileDownload::~wrapFileDownload()
{
    // The object is unregistered first so that no new request can join one that is being
    // destroyed.
    forget(this);
    if (downloader) {
        // The downloader, its reply and its manager go on their own thread as its loop ends.
        downloader->deleteLater();
        downloader = nullptr;
        thread->quit();
        finishThread(thread);
        thread = nullptr;
        // Joined requests get a failure, since this transfer ends without a result.
        for (const QPointer<wrapFileDownload>& joined : m_joined)
            if (joined)
                joined->answer(false, QString());
    }
    // The thread that end told to quit is waited for here.
    if (m_stopping)
        finishThread(m_stopping);
    answer(false, QString());
}

void wrapFileDownload::setCallback(CefRefPtr<CefMessageRouterBrowserSide::Callback> callback)
{
    this->callback = callback;
}

void wrapFileDownload::start(const QString& url, const QString& relativeDir)
{
    this->url = url;
    this->relativeDir = relativeDir;
    const QString name = downloadFileName(url);
    if (!name.isEmpty()) {
        if (wrapFileDownload* running = activeDownloads().value(QDir::cleanPath(appDirPath() + relativeDir + name))) {
            // A joiner starts no thread of its own. Its answer comes from the running object's end
            // or destructor, and a joiner destroyed in the meantime is skipped through its
            // QPointer.
            if (running->url == url)
                running->m_joined.append(this);
            else
                answer(false, QString());
            return;
        }
    }
    thread = new QThread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    downloader = new commonFileDownloader(thread, url, relativeDir);
    downloader->stallTimeoutMs = stallTimeoutMs;
    downloader->maxSize = maxSize;
    m_target = downloader->targetPath();
    // A refused target is not registered; its downloader fails once the thread starts.
    if (!m_target.isEmpty())
        activeDownloads().insert(QDir::cleanPath(m_target), this);
    connect(downloader, &RangedDownload::downLoadFinished, this, &wrapFileDownload::on_downloadfileFinished);
    connect(downloader, &RangedDownload::downLoadFailed, this, &wrapFileDownload::on_downloadfileFaild);
    thread->start();
}

void wrapFileDownload::on_downloadfileFinished() { end(true); }

void wrapFileDownload::on_downloadfileFaild() { end(false); }

void wrapFileDownload::end(bool success)
{
    if (!downloader)
        return;
    forget(this);
    downloader->deleteLater();
    downloader = nullptr;
    m_stopping = thread;
    thread->quit();
    thread = nullptr;
    answer(success, m_target);
    for (const QPointer<wrapFileDownload>& joined : m_joined)
        if (joined)
            joined->answer(success, m_target);
    m_joined.clear();
}

void wrapFileDownload::answer(bool success, const QString& path)
{
    if (!callback)
        return;
    // Clearing the callback before replying turns every later answer into a no-op, so each query
    // gets one reply.
    const CefRefPtr<CefMessageRouterBrowserSide::Callback> cb = callback;
    callback = nullptr;
    if (success)
        replyQuerySuccess(cb, path);
    else
        replyQueryFailure(cb, 0, QStringLiteral("downloadFaild"));
}
