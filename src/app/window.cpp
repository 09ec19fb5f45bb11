/*
 * The main window unpacks the page package, picks a start page from the configuration, shows it in
 * an embedded browser view and routes the script messages of that view and of its popups to
 * onJsMessage. The device side runs on two workers: a capture filter on one thread and macro
 * playback on another. The task worker's pointers, the closing flag and the macro clock are shared
 * across threads under m_taskLock, and the device map under m_deviceMapLock. Closing the window
 * only hides it, while oncloseApp writes changed page files back and quits. The destructor stops
 * the filter before the task worker, then drops the tray, view, popups, downloads and the virtual
 * device client.
 */
#include "app/window.h"

#include "app/application.h"
#include "app/conf.h"
#include "app/global_shortcut.h"
#include "app/macro_text.h"
#include "app/main_window_seams.h"
#include "app/private_temp.h"
#include "app/system_tray.h"
#include "app/window_services.h"
#include "cefclient/client_handler.h"
#include "cefclient/popwidget.h"
#include "cefclient/qcefwebview.h"
#include "cefclient/forwarded_queries.h"
#include "devices/device_data_handler.h"
#include "devices/device_filter.h"
#include "update/file_download.h"

#include "include/base/cef_logging.h"
#include "cef_extras/qt_string.h"
#include "qt_extras/gui_thread.h"

#include <pugixml.hpp>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// How long the shut-down waits for each worker thread to end.
const unsigned long kJoinMs = 3000;

// A start page of its own that says the pages could not be read, and why.
QString unreadablePagesPage(const QString& reason)
{
    // The reason is HTML-escaped, so its text never becomes markup, and the whole page is
    // percent-encoded into a data URL, so it shows without any file on disk.
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>TarquilMervane</title></head>"
        "<body style=\"background:#222529;color:#e0e0e0;font-family:sans-serif;margin:40px\">"
        "<h1>The pages could not be read</h1><p>TarquilMervane cannot show its pages: %1.</p>"
        "<p>Installing the program again restores its pages.</p></body></html>")
                             .arg(reason.toHtmlEscaped());
    return QStringLiteral("data:text/html;charset=utf-8,") + QString::fromLatin1(QUrl::toPercentEncoding(html));
}

// Ends a worker and its thread at shut-down: the worker's loop is already told to end, the thread
// is told to quit and waited for; both are deleted only once the thread has finished, never
// while it may still use them. False when it did not finish in time: it is left running.
bool joinWorker(QThread* thread, QObject* worker)
{
    // Without a thread there is nothing to wait for, so only the worker is deleted.
    if (!thread) {
        delete worker;
        return true;
    }
    thread->quit();
    // On a timeout neither object is deleted, because the running thread may still use both.
    if (!thread->wait(kJoinMs)) {
        LOG(INFO) << "a worker thread did not end in time; it is left running";
        return false;
    }
    delete worker;
    delete thread;
    return true;
}

} // namespace

Window::Window(QWidget* parent)
    : PsMainWindow(parent)
    , m_listFunctions(new DeviceFunctions())
    , m_devices(std::make_unique<WindowDeviceServices>(this))
    , m_desktop(std::make_unique<QtDesktopServices>())
{
    // Queued connections that carry a pvmulti_client, such as the one to onTaskFinished, need the
    // type registered.
    qRegisterMetaType<pvmulti_client>("pvmulti_client");
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));
    Application* app = appInstance();
    // Without an application the map is empty, so the title and the other values read below are
    // empty strings.
    const ConfMap conf = app ? app->confValues() : ConfMap();
    setWindowTitle(conf.value(QStringLiteral("Name")));
    const QSize size = boundedWindowSize(clientSizeFor(conf));
    // initDeviceData unpacks the package and sets m_packageError, which the start-page choice
    // below reads, so both calls run first.
    refreshDeviceList();
    initDeviceData();
    resize(size);
    setMouseTracking(true);

    const QString loadPath = conf.value(QStringLiteral("LoadPath"));
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString pageRoot = pageRootFor(conf, appDir, privateTempPath());
    // The pages come from the unpacked folder, unless Debug has them served from the program's.
    const bool unpackedPages = pageRoot == pageRootFor(ConfMap(), appDir, privateTempPath());
    // After a refused package the unpacked folder holds at best the pages of an earlier run: none
    // of them is served, and the start page says why instead.
    const bool refused = unpackedPages && !m_packageError.isEmpty();
    const QString startPage = refused ? unreadablePagesPage(m_packageError) : loadPath;
    // The page loader reads the roots from the first request of the page on: they are set before
    // the page is asked for.
    if (app) {
        // An empty page root after a refused package leaves no folder to serve pages from.
        app->setPageRoot(refused ? QString() : pageRoot);
        app->setImageRoot(imageSubPathFor(loadPath));
    }
    if (g_handler) {
        g_handler->SetViewKey(startPage);
        g_handler->SetStartupURL(startPage.toUtf8().toStdString());
    }
    m_webView = new QCefWebView(this, false);
    m_webView->resize(size);
    m_webView->load(QUrl(startPage, QUrl::TolerantMode));
    // The first size is also the least, so the window never shrinks below it.
    setMinimumSize(size);
    connect(m_webView, &QCefWebView::jsMessage, this, &Window::onJsMessage);
    // Every way out of the event loop writes the changed page files back, also those that skip
    // the window's own quit (the end of the session, the native window's destruction).
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { flushDirtyFiles(); });
}

Window::~Window()
{
    // The capture loop hands tasks to the worker: it ends first.
    if (m_deviceFilter)
        m_deviceFilter->requestStop();
    // joinWorker deletes the filter and its thread only when the thread has ended; the members are
    // cleared either way.
    joinWorker(m_filterThread, m_deviceFilter);
    m_filterThread = nullptr;
    m_deviceFilter = nullptr;

    commandExec* exec;
    QThread* thread;
    {
        // Setting m_closing under the lock that handTask takes means no task can start a new
        // thread after this point, and taking the pointers out lets the join below run without the
        // lock.
        QMutexLocker lock(&m_taskLock);
        m_closing = true;
        exec = m_taskExec;
        thread = m_taskThread;
        m_taskExec = nullptr;
        m_taskThread = nullptr;
    }
    if (exec)
        exec->quit();
    // On a timeout the client moves into a shared pointer and m_vmulti is cleared, so
    // disconnectVMulti below leaves it alone; the release runs once the thread has finished.
    if (!joinWorker(thread, exec)) {
        // The worker still writes through the client: both go once its thread has ended.
        const auto client = std::make_shared<pvmulti_client>(m_vmulti);
        const bool connected = m_vmultiConnected;
        m_vmulti = nullptr;
        const auto release = [exec, client, connected] {
            // Both the queued call and the direct call below can run; the client set to null by
            // the first makes the second do nothing.
            if (!*client)
                return;
            delete exec;
            if (connected)
                vmulti_disconnect(*client);
            vmulti_free(*client);
            *client = nullptr;
        };
        connect(thread, &QThread::finished, QCoreApplication::instance(), release, Qt::QueuedConnection);
        // The thread may have ended between the timeout and the connect, in which case its
        // finished signal has already been sent.
        if (thread->isFinished())
            release();
    }
    delete m_tray;
    m_tray = nullptr;

    // Each view takes itself out as the runtime's listener when it goes.
    delete m_webView;
    m_webView = nullptr;
    closePopups();
    qDeleteAll(m_downloads);
    m_downloads.clear();
    disconnectVMulti();
}

QMap<QString, QJsonObject> Window::deviceMap() const
{
    // A copy is returned under the lock, so a caller on another thread gets one consistent map.
    QMutexLocker lock(&m_deviceMapLock);
    return m_deviceMap;
}

void Window::refreshDeviceList()
{
    // m_refreshLock lets only one refresh run at a time, and the list is built before
    // m_deviceMapLock is taken, so readers wait only for the swap.
    QMutexLocker refresh(&m_refreshLock);
    QMap<QString, QJsonObject> fresh = m_listFunctions->deviceList();
    QMutexLocker lock(&m_deviceMapLock);
    m_deviceMap.swap(fresh);
}

void Window::initDeviceData()
{
    const QString temp = privateTempPath();
    const QString package = appDirPath() + QStringLiteral("skn.dat");
    QString error;
    // Each failure is only reported and the window still starts; m_packageError is set only when
    // the package exists and its unpacking is refused.
    if (temp.isEmpty() || !QFileInfo(temp).isDir())
        reportFailure(QStringLiteral("The pages cannot be unpacked: there is no private temporary folder"));
    else if (!QFileInfo::exists(package))
        reportFailure(QStringLiteral("The page package %1 is missing; no pages were unpacked").arg(package));
    else if (!Application::unpackPackage(QStringLiteral("skn.dat"), QDir::toNativeSeparators(temp), &error)) {
        m_packageError = QStringLiteral("the page package %1 was refused: %2").arg(package, error);
        reportFailure(QStringLiteral("The pages cannot be read: ") + m_packageError);
    }
    // The driver descriptions come from resources and load whatever happened to the package.
    m_dataHandler = new device_data_handler;
    m_dataHandler->loadDriverXml(QStringLiteral(":/drive/M1.0"));
    m_dataHandler->loadDriverXml(QStringLiteral(":/drive/K1.0"));
}

void Window::initWindow()
{
    // psInitFrameless takes the native handle, so it runs before the size is set.
    psInitFrameless();
    psInitSize();
}

void Window::initSystemTray()
{
    m_tray = new SystemTray(this);
    m_tray->show();
    // Clicks on the icon reach onSystemtrayActive; the menu's two items reach onshowWidget and
    // oncloseApp.
    connect(m_tray, &QSystemTrayIcon::activated, this, &Window::onSystemtrayActive, Qt::UniqueConnection);
    connect(m_tray, &SystemTray::showWidget, this, &Window::onshowWidget);
    connect(m_tray, &SystemTray::closeApp, this, &Window::oncloseApp);
}

void Window::firstShow() { psFirstShow(); }

void Window::runTask(const MacroTask& task, pvmulti_client /*vmulti*/, int keyState)
{
    // The client argument is not used: handTask always plays through m_vmulti.
    handTask(task.actions, task.playType, task.playCount, keyState);
}

void Window::handTask(const QList<MacroAction>& actions, int playType, int playCount, int keyState)
{
    QMutexLocker lock(&m_taskLock);
    if (m_closing)
        return;
    // While a task thread exists, the new task goes to its executor instead of a second thread.
    if (m_taskThread) {
        m_taskExec->setTask(m_vmulti, actions, playType, playCount, keyState);
        return;
    }
    // The executor opens URLs from its own thread: the call is posted to the GUI thread, and the
    // QPointer drops it when the window is already gone.
    QPointer<Window> window(this);
    m_taskThread = new QThread;
    m_taskExec = new commandExec(m_taskThread, actions, m_vmulti, playType, playCount, keyState, m_macroClock,
                               [window](const QUrl& url) {
                                   qt_extras::PostToGuiThread([window, url] {
                                       if (window)
                                           window->m_desktop->openUrl(url);
                                   });
                               });
    connect(m_taskExec, &commandExec::taskFinished, this, &Window::onTaskFinished, Qt::QueuedConnection);
    // The thread deletes itself once finished, so stopWorkers only has to quit it.
    connect(m_taskThread, &QThread::finished, m_taskThread, &QObject::deleteLater);
    connect(this, &Window::StopVCMDOutput, m_taskExec, &commandExec::onStopOutput, Qt::QueuedConnection);
    // Made on the capture thread, the thread object still belongs to the GUI thread, which
    // deletes it when it has finished.
    if (!qt_extras::OnGuiThread())
        m_taskThread->moveToThread(QCoreApplication::instance()->thread());
    m_taskThread->start(QThread::InheritPriority);
}

commandExec* Window::taskExec() const
{
    QMutexLocker lock(&m_taskLock);
    return m_taskExec;
}

QThread* Window::taskThread() const
{
    QMutexLocker lock(&m_taskLock);
    return m_taskThread;
}

void Window::stopOutput()
{
    // The signal reaches the executor queued on its thread, while the direct call below acts at
    // once, with the lock holding the executor in place.
    emit StopVCMDOutput(true);
    QMutexLocker lock(&m_taskLock);
    if (m_taskThread)
        m_taskExec->stopOutput();
}

void Window::startDeviceFilter()
{
    // Any running filter and task worker are stopped first, so only one filter reads the driver.
    stopWorkers();
    m_filterThread = new QThread;
    m_deviceFilter = new DEVICE_FILTER(m_filterThread, windowHost(this));
    m_deviceFilter->setFlags(true, true);
    connect(m_filterThread, &QThread::finished, m_filterThread, &QObject::deleteLater);
    m_filterThread->start(QThread::InheritPriority);
}

// The worker is deleted once its thread has finished; the capture loop, which ends at once, is
// waited for, so that no two loops ever read the driver.
void Window::stopWorkers()
{
    if (m_deviceFilter)
        m_deviceFilter->requestStop();
    // On a timeout the filter goes by deleteLater instead, and its thread by the finished
    // connection made in startDeviceFilter.
    if (!joinWorker(m_filterThread, m_deviceFilter))
        m_deviceFilter->deleteLater();
    m_filterThread = nullptr;
    m_deviceFilter = nullptr;
    {
        QMutexLocker lock(&m_taskLock);
        if (m_taskExec) {
            // The task worker is not waited for: quit ends it, deleteLater frees the executor, and
            // the thread deletes itself when finished.
            m_taskExec->quit();
            m_taskExec->deleteLater();
        }
        if (m_taskThread)
            m_taskThread->quit();
        m_taskExec = nullptr;
        m_taskThread = nullptr;
    }
}

void Window::setActivePopup(PopWidget* popup) { m_activePopup = popup; }

PopWidget* Window::activePopup() const { return m_activePopup; }

void Window::closePopups()
{
    // A popup that is already gone leaves a null pointer, and deleting null does nothing.
    for (const QPointer<PopWidget>& popup : m_popups)
        delete popup.data();
    m_popups.clear();
}

void Window::cacheFile(const QString& path) { m_fileCache.cacheFile(path); }

QMap<QString, QString> Window::fileCache() const { return m_fileCache.cachedFiles(); }

QStringList Window::dirtyFiles() const { return m_fileCache.dirtyFiles(); }

PageFileCache::Result Window::modifyCachedFile(const QString& path, const QString& text)
{
    return m_fileCache.modify(path, text);
}

// Any flush result but Failed counts as success.
bool Window::flushDirtyFiles() { return m_fileCache.flush() != PageFileCache::Flush::Failed; }

void Window::loadUrl(const QString& url)
{
    CefRefPtr<CefBrowser> browser = g_handler ? g_handler->GetBrowser() : nullptr;
    if (!browser)
        return;
    QString dir = appDirPath();
    if (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    // "file:///C:/..." on the target platform; an absolute path brings its own "/".
    const QString prefix = dir.startsWith(QLatin1Char('/')) ? QStringLiteral("file://") : QStringLiteral("file:///");
    browser->GetMainFrame()->LoadURL(cef_extras::ToCefString(prefix + dir + url));
}

void Window::setDeviceHotKey(const QString& deviceId, const QString& keySequence)
{
    // Only devices added through addHotKeyEntry take a hot key.
    if (!m_hotKeyTexts.contains(deviceId))
        return;
    // A device whose stored sequence is still empty, or which has no shortcut, gets a new one.
    if (m_hotKeyTexts.value(deviceId).first.isEmpty() || !m_hotKeys.value(deviceId))
        m_hotKeys[deviceId] = new GlobalShortcut(this);
    GlobalShortcut* shortcut = m_hotKeys.value(deviceId);
    const bool set = shortcut->setShortcut(QKeySequence::fromString(keySequence, QKeySequence::NativeText));
    // UniqueConnection keeps a re-set shortcut from firing deviceHotKeyActive twice.
    connect(shortcut, &GlobalShortcut::activated, this, &Window::deviceHotKeyActive, Qt::UniqueConnection);
    // The pair keeps the sequence text and "1" or "0" for whether the shortcut was registered.
    m_hotKeyTexts[deviceId] = qMakePair(keySequence, set ? QStringLiteral("1") : QStringLiteral("0"));
}

void Window::addHotKeyEntry(const QString& deviceId)
{
    if (!m_hotKeyTexts.contains(deviceId))
        m_hotKeyTexts.insert(deviceId, {});
}

void Window::clearHotKeys()
{
    // Every device is forgotten too, so later setDeviceHotKey calls need addHotKeyEntry again.
    qDeleteAll(m_hotKeys);
    m_hotKeys.clear();
    m_hotKeyTexts.clear();
}

void Window::setAutoStart(bool enabled)
{
    HKEY key = nullptr;
    // If the key cannot be opened for writing, the setting stays as it was.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                      KEY_SET_VALUE, &key)
        != ERROR_SUCCESS)
        return;
    if (enabled) {
        // The quotes keep a path with spaces whole; "-autostart" makes the first show minimise and
        // hide the window.
        const QString command = QLatin1Char('"') + QDir::toNativeSeparators(exeDirPath() + QStringLiteral("Brontivex.exe"))
            + QStringLiteral("\" -autostart");
        // The size counts bytes including the terminating null: a 40-character command takes 82
        // bytes.
        RegSetValueExW(key, u"velmora", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.utf16()),
                       DWORD((command.size() + 1) * sizeof(WCHAR)));
    } else {
        RegDeleteValueW(key, u"velmora");
    }
    RegCloseKey(key);
}

void Window::setDeviceServices(std::unique_ptr<DeviceServices> services) { m_devices = std::move(services); }

void Window::setDesktopServices(std::unique_ptr<DesktopServices> services) { m_desktop = std::move(services); }

void Window::setMacroClock(std::shared_ptr<MacroClock> clock)
{
    // handTask reads the clock under this lock when it builds an executor.
    QMutexLocker lock(&m_taskLock);
    m_macroClock = std::move(clock);
}

void Window::replySuccess(Callback callback, const QString& text) { replyQuerySuccess(callback, text); }

void Window::replyFailure(Callback callback, int code, const QString& text) { replyQueryFailure(callback, code, text); }

void Window::LoginWindow() { show(); }

void Window::quitApp()
{
    // The window is hidden and files are written back, but the program keeps running.
    hideToTray(this);
    flushDirtyFiles();
}

void Window::finishLoading(bool) { qDebug() << "加载完成"; }

void Window::reload_currentPage()
{
    // The view's reload acts on the main browser.
    if (CefRefPtr<CefBrowser> browser = g_handler ? g_handler->GetBrowser() : nullptr)
        browser->Reload();
}

void Window::onSystemtrayActive(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Unknown:
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
        // Trigger, DoubleClick and Unknown bring the window back; every other reason does nothing
        // here.
        setWindowState(Qt::WindowActive);
        show();
        break;
    default:
        break;
    }
}

void Window::onCurrentPropChanged(int propIndex, int proMode)
{
    if (g_handler)
        g_handler->SendCurrentPropChanged(propIndex, proMode);
}

void Window::onshowWidget() { show(); }

void Window::oncloseApp()
{
    // Changed page files are written back before the quit starts.
    flushDirtyFiles();
    quitApplication();
}

void Window::showMouseConf()
{
    if (g_handler)
        g_handler->SendSwitchVirtualDevice();
}

void Window::showDebug()
{
    Application* app = appInstance();
    const ConfMap conf = app ? app->confValues() : ConfMap();
    // Without configuration there is no tool address, so nothing opens.
    if (conf.isEmpty())
        return;
    QString dir = appDirPath();
    if (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    // "800,600" gives an 800 by 600 popup; a missing part becomes 0, so "800" gives 800 by 0.
    const QStringList size = conf.value(QStringLiteral("testToolSize")).split(QLatin1Char(','));
    openPopup(QStringLiteral("file:///") + dir + conf.value(QStringLiteral("testToolRurl")),
              QSize(size.value(0).toInt(), size.value(1).toInt()));
}

// Only while nothing newer plays, so that the report can never release a later task's keys.
void Window::onTaskFinished(pvmulti_client)
{
    QMutexLocker lock(&m_taskLock);
    // The lock holds m_taskExec in place while it checks whether the executor is idle.
    if (m_taskExec && m_taskExec->releaseKeysWhenIdle(m_vmulti))
        LOG(INFO) << "onTaskFinished reset all key===========================";
}

void Window::deviceHotKeyActive()
{
    QString deviceId;
    // The shortcut that fired is found among m_hotKeys by its pointer.
    for (auto it = m_hotKeys.constBegin(); it != m_hotKeys.constEnd(); ++it) {
        if (it.value() == sender()) {
            deviceId = it.key();
            break;
        }
    }
    Application* app = appInstance();
    // An attribute holds no NUL: an id with one names no device.
    if (deviceId.isEmpty() || deviceId.contains(QChar(0)) || !app)
        return;
    // The device's product is looked up in the configuration text on each press.
    const QByteArray text = app->confText().toUtf8();
    pugi::xml_document doc;
    if (!doc.load_buffer(text.constData(), size_t(text.size())))
        return;
    // The id is compared as a value, never written into the expression.
    pugi::xpath_variable_set variables;
    variables.set("id", deviceId.toUtf8().constData());
    pugi::xpath_node node;
    try {
        const pugi::xpath_query query("/root/conf[@deviceId = $id]/productInfo", &variables);
        node = query.evaluate_node(doc);
    } catch (const pugi::xpath_exception&) {
        return;
    }
    if (!node)
        return;
    // A device attribute "K1" gives "/view/device/K1/seting.html".
    const QString page = QStringLiteral("/view/device/") + QString::fromUtf8(node.node().attribute("device").value()) +
                         QStringLiteral("/seting.html");
    // The settings page lies below the program folder, as the popup's browser reads its address.
    if (!pageInAppDir(page))
        return;
    QString dir = appDirPath();
    if (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    openPopup(QStringLiteral("file:///") + dir + page, QSize(1000, 600));
}

bool Window::GetVirtualDeviceStatus() { return vmultiConnected(); }

void Window::playActions(const QString& strActions)
{
    Application* app = appInstance();
    // The text is parsed first, each key name turned into its HID code through the application
    // (empty without one); without a connected client nothing plays.
    const QList<MacroAction> actions
        = parseMacroText(strActions, [app](const QString& key) { return app ? app->hidCodeOfKey(key) : QString(); });
    if (!m_vmultiConnected)
        return;
    // Output still running is stopped before the new task replaces it on the same executor.
    if (taskThread())
        stopOutput();
    handTask(actions, 0, 1, 0);
}

void Window::connectVMulti()
{
    // The client is made only once; a failed connect keeps it allocated with m_vmultiConnected
    // false.
    if (m_vmulti)
        return;
    m_vmulti = vmulti_alloc();
    m_vmultiConnected = m_vmulti && vmulti_connect(m_vmulti);
}

void Window::disconnectVMulti()
{
    if (!m_vmulti)
        return;
    // Only a connected client is disconnected; it is freed either way.
    if (m_vmultiConnected)
        vmulti_disconnect(m_vmulti);
    vmulti_free(m_vmulti);
    m_vmulti = nullptr;
}

void Window::openPopup(const QString& url, const QSize& size)
{
    // One popup per address: while one is open for url nothing happens, and a closed one leaves a
    // null pointer, so the address opens again.
    if (m_popups.value(url))
        return;
    auto* popup = new PopWidget(url, size, this);
    m_popups[url] = popup;
    // The runtime's messages now go to the popup; activating the main window hands them back in
    // eventFilter.
    if (g_handler)
        g_handler->SetListener(popup->webView());
    connect(popup->webView(), &QCefWebView::jsMessage, this, &Window::onJsMessage);
    if (g_handler)
        g_handler->SetMainWindowHandle(static_cast<HWND>(popup->winId()));
    popup->show();
}

bool Window::event(QEvent* event)
{
    // Activating a minimised window restores it.
    if (event->type() == QEvent::WindowActivate && isMinimized())
        showNormal();
    return QWidget::event(event);
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    // After the handler is pointed back at the main view and window, returning true stops the
    // activation event here.
    if (watched == this && event->type() == QEvent::WindowActivate) {
        if (g_handler) {
            g_handler->SetListener(m_webView);
            g_handler->SetMainWindowHandle(static_cast<HWND>(winId()));
        }
        return true;
    }
    return false;
}

void Window::resizeEvent(QResizeEvent* event)
{
    // The view fills the client area at every size.
    if (m_webView)
        m_webView->resize(event->size());
    QWidget::resizeEvent(event);
}

void Window::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window alive, so closing it never ends the program.
    hideToTray(this);
    event->ignore();
}

bool Window::nativeEvent(const QByteArray& eventType, void* message, long*)
{
    const MSG* msg = psWindowsMessage(eventType, message);
    if (!msg || msg->message != WM_DEVICECHANGE)
        return false;
    // Arrival is reported as 2 and completed removal as 1; every other change is passed on
    // unhandled.
    int code = 0;
    switch (msg->wParam) {
    case DBT_DEVICEARRIVAL:
        qDebug() << "DBT_DEVICEARRIVAL case";
        code = 2;
        break;
    case DBT_DEVICEREMOVECOMPLETE:
        qDebug() << "DBT_DEVICEREMOVECOMPLETE case";
        code = 1;
        break;
    case DBT_DEVICEREMOVEPENDING:
        qDebug() << "DBT_DEVICEREMOVEPENDING case";
        return false;
    default:
        qDebug() << "Went to Default case";
        return false;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(msg->lParam);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return false;
    const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    // Built once for all calls; it takes up to four characters after "VID_" and after "PID_".
    static const QRegularExpression ids(QStringLiteral("VID\\_([a-zA-Z0-9]{0,4})&PID\\_([a-zA-Z0-9]{0,4})"));
    const QRegularExpressionMatch m = ids.match(QString::fromUtf16(iface->dbcc_name));
    if (!m.hasMatch())
        return false;
    // A name holding "VID_1A2B&PID_3C4D" gives the id "1A2B3C4D".
    const QString id = m.captured(1) + m.captured(2);
    Application* app = appInstance();
    // The page is told only about devices the application does not already list, or about any
    // device when there is no application.
    if ((!app || !app->knownDeviceIds().contains(id)) && g_handler)
        g_handler->SendDevicesChanged(code);
    // Returning false always leaves the message to Qt's default handling.
    return false;
}
