/*
 * Hosts one web page in the Qt web engine for a PageEvents receiver: PageHost owns an EnginePage
 * and, when asked, an EngineView, and passes their signals and overrides to the events object. A
 * bootstrap script of the web channel client and the page shim is injected at document creation;
 * the token the page then reports becomes a context id from a process-wide counter. Script calls
 * and queries run their handler inside answer(), which returns the page function calls made
 * meanwhile as the reply; other calls leave as bridge signals. Pages alive at exit are destroyed
 * by a post routine kept first to run.
 */
#include "cefqt/engine_page.h"

#include "cefqt/engine.h"

#include "cef_extras/query_limits.h"
#include "include/base/cef_logging.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineContextMenuData>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <atomic>

// The page shim's resource lives in this static library: registered before its first use. Outside
// any namespace, as Q_INIT_RESOURCE needs.
static void initPageShimResource() { Q_INIT_RESOURCE(page_shim); }

namespace cefqt {
namespace {

// Guards functionsList(); SetGlobalFunctions and GlobalFunctions both lock it, and GlobalFunctions
// hands back a copy, so no caller keeps a reference into the list.
QMutex g_functionsMutex;
QList<GlobalFunction>& functionsList()
{
    static QList<GlobalFunction> list;
    return list;
}

// Backs NextContextId; the pre-increment makes the first id 1, which leaves 0 free to mean "no
// context" in PageHost.
std::atomic<int> g_nextContext{0};

// Live hosts (GUI thread only).
QList<PageHost*>& liveHosts()
{
    // A host is added by the PageHost constructor and removed by its destructor or by
    // DestroyAllPages.
    static QList<PageHost*> hosts;
    return hosts;
}

// The most one message of the web channel carries of a page function call's JSON text: the engine
// keeps a message in a form of at most 2^27 bytes, two to a unit of the text, and drops a larger
// one without a word. Room is kept for the message's envelope. Units are counted as the JSON's
// UTF-8 bytes, of which there are never fewer.
const int kMaxMessageBytes = (1 << 26) - 64 * 1024;
// A page query's response as the arguments of one page function call: six bytes to a unit at the
// most, with the quotes and brackets around it.
static_assert(6 * cef_extras::kMaxQueryResponseLength + 16 <= std::size_t(kMaxMessageBytes),
              "the longest query response does not fit one message");

// Name PageBridge is registered under on the web channel; it is also substituted for BRIDGE in the
// shim, so both sides use the same name.
const char kBridgeObject[] = "__tmBridge";
// Lets setGlobalFunctions find and remove an earlier bootstrap script before inserting a new one.
const char kScriptName[] = "tm-page-bridge";

// The text of a script compiled into the program's resources; empty (and logged) when missing.
QString resourceScript(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG(ERROR) << "the script " << path.toStdString() << " is not among the resources";
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

QString webChannelSource()
{
    // Read once, on the first call; a missing resource stays empty for the rest of the run, since
    // the static is not retried.
    static const QString source = resourceScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return source;
}

// page_shim.js.
QString shimSource()
{
    // The resource is registered inside the once-only initialiser, right before its first read.
    static const QString source = [] {
        initPageShimResource();
        return resourceScript(QStringLiteral(":/cefqt/page_shim.js"));
    }();
    return source;
}

QString encodeJson(const QJsonArray& args)
{
    // Compact JSON carries no whitespace, e.g. [["f",1]] for one function.
    return QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
}

// The engine cannot report a URL for navigations it cannot handle; judge by scheme.
bool isKnownScheme(const QString& scheme)
{
    // A scheme outside this list counts as known only when IsRegisteredScheme accepts its Latin-1
    // bytes.
    static const QStringList builtin = {"http", "https", "file", "ftp", "data", "about", "blob", "javascript",
                                        "chrome", "qrc", "ws", "wss", "filesystem", "view-source"};
    return builtin.contains(scheme) || IsRegisteredScheme(scheme.toLatin1());
}

// createWindow gives no URL: a hidden page takes the popup's first navigation, reports
// its URL and cancels it.
class PopupProbe : public QWebEnginePage {
public:
    // Has no parent: the probe ends itself through finish's deleteLater. The host is held as a
    // QPointer, so a host deleted first gets no report.
    PopupProbe(QWebEngineProfile* profile, PageHost* host, WebWindowType type)
        : QWebEnginePage(profile, nullptr), host_(host), type_(type)
    {
        // A URL change or the first main-frame navigation request may report; report sets done_,
        // so whichever comes first wins.
        connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { report(url); });
        // window.open() without a URL never navigates: forget it after a while.
        QTimer::singleShot(10000, this, [this]() { finish(); });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame)
            report(url);
        // Every navigation is refused, so the hidden page never loads anything; subframe requests
        // are refused without a report.
        return false;
    }

private:
    void report(const QUrl& url)
    {
        // Invalid or empty URLs leave the probe waiting for its timer instead of ending it.
        if (done_ || !url.isValid() || url.isEmpty())
            return;
        done_ = true;
        // With the host gone the URL is dropped, but the probe still ends.
        if (host_)
            host_->popupReported(url, type_);
        finish();
    }
    void finish()
    {
        done_ = true;
        deleteLater();
    }

    QPointer<PageHost> host_;
    WebWindowType type_;
    bool done_ = false;
};

} // namespace

// Replaces the list wholesale; a host already built keeps the snapshot its constructor took until
// its own setGlobalFunctions is called.
void SetGlobalFunctions(const QList<GlobalFunction>& functions)
{
    QMutexLocker lock(&g_functionsMutex);
    functionsList() = functions;
}

QList<GlobalFunction> GlobalFunctions()
{
    QMutexLocker lock(&g_functionsMutex);
    return functionsList();
}

int NextContextId()
{
    // Atomic, so ids stay unique across all hosts and threads of the process.
    return ++g_nextContext;
}

// Pages left at exit go before the profile, and both before the engine and its scene
// graph: at aboutToQuit when an event loop ran, else from a post routine. Post routines
// run last-added first and the engine and the scene graph add theirs lazily (first page,
// first rendered frame), so ours is moved to the end again whenever a page starts or loads.
static void cleanupAtExit()
{
    // Pages first, then the profile they were created with.
    DestroyAllPages();
    ReleaseProfile();
}

static void keepCleanupLast()
{
    // Removing first leaves a single entry and makes the re-added one the newest, which runs
    // first.
    qRemovePostRoutine(&cleanupAtExit);
    qAddPostRoutine(&cleanupAtExit);
    static bool connected = false;
    // Connected once, and only when an application object exists; without one only the post
    // routine covers exit.
    if (!connected && QCoreApplication::instance()) {
        connected = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &cleanupAtExit);
    }
}

void DestroyAllPages()
{
    // takeLast before delete, so the destructor's removeAll finds nothing; emptiness is checked on
    // each pass, so hosts added or removed during a deletion are still handled.
    while (!liveHosts().isEmpty())
        delete liveHosts().takeLast();
}

QString BootstrapScript(const QList<GlobalFunction>& functions)
{
    // Each function becomes a [name, role] pair, e.g. "a" with role 0 and "b" with role 2 give
    // [["a",0],["b",2]].
    QJsonArray names;
    for (const GlobalFunction& f : functions)
        names.append(QJsonArray{f.name, int(f.role)});
    QString shim = shimSource();
    // QString::replace changes every occurrence, so FUNCTIONS and BRIDGE must appear in the shim
    // only where a substitution is meant.
    shim.replace(QStringLiteral("FUNCTIONS"), encodeJson(names));
    // The wrapper returns early when __tmBridgeShim exists; defineProperty with only a value makes
    // it non-writable and non-deletable, so a second injection into the same window does nothing.
    shim.replace(QStringLiteral("BRIDGE"), QString::fromLatin1(kBridgeObject));
    // The web channel client is wrapped with the shim so that neither adds globals
    // other than the defined functions.
    return QStringLiteral("(function () {\n'use strict';\nif (window.__tmBridgeShim) return;\n"
                          "Object.defineProperty(window, '__tmBridgeShim', {value: true});\n") +
           webChannelSource() + QStringLiteral("\n") + shim + QStringLiteral("\n})();\n");
}

// ---------------------------------------------------------------------------------

EnginePage::EnginePage(QWebEngineProfile* profile, PageHost* host) : QWebEnginePage(profile, nullptr), host_(host)
{
}

bool EnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // A main-frame request records its URL as pendingUrl_ before the events object decides; the
    // last argument marks redirects.
    if (isMainFrame)
        host_->onNavigation(url, isMainFrame);
    return host_->events_->navigationRequested(url, type, isMainFrame, type == NavigationTypeRedirect);
}

QWebEnginePage* EnginePage::createWindow(WebWindowType type)
{
    // Returns a probe instead of a real page, so the popup never opens here; its URL reaches the
    // events object through popupRequested.
    return new PopupProbe(profile(), host_, type);
}

void EnginePage::javaScriptAlert(const QUrl& origin, const QString& msg)
{
    // An alert has nothing to answer, so ok starts true; confirm and prompt start false, so a
    // handler that takes over without setting ok means cancel.
    bool ok = true;
    QString text;
    // A false return from the events object falls back to the engine's own dialog; the same
    // fallback holds for confirm, prompt and chooseFiles.
    if (!host_->events_->scriptDialog(PageEvents::Alert, origin, msg, QString(), &ok, &text))
        QWebEnginePage::javaScriptAlert(origin, msg);
}

bool EnginePage::javaScriptConfirm(const QUrl& origin, const QString& msg)
{
    bool ok = false;
    QString text;
    if (!host_->events_->scriptDialog(PageEvents::Confirm, origin, msg, QString(), &ok, &text))
        return QWebEnginePage::javaScriptConfirm(origin, msg);
    return ok;
}

bool EnginePage::javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& defaultValue,
                                  QString* result)
{
    bool ok = false;
    QString text;
    if (!host_->events_->scriptDialog(PageEvents::Prompt, origin, msg, defaultValue, &ok, &text))
        return QWebEnginePage::javaScriptPrompt(origin, msg, defaultValue, result);
    // The result is left untouched when the prompt is cancelled or no result pointer is given.
    if (ok && result)
        *result = text;
    return ok;
}

QStringList EnginePage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                    const QStringList& acceptedMimeTypes)
{
    QStringList files;
    if (!host_->events_->chooseFiles(mode, oldFiles, acceptedMimeTypes, &files))
        return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
    return files;
}

void EnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                          const QString& source)
{
    // The message level is dropped; only text, source and line are passed on.
    host_->events_->consoleMessage(message, source, line);
}

EngineView::EngineView(PageHost* host, QWidget* parent) : QWebEngineView(parent), host_(host)
{
}

void EngineView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = page()->createStandardContextMenu();
    if (!menu)
        return;
    // popup() returns at once, so the menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    host_->events_->contextMenu(menu, page()->contextMenuData());
    // The events object may remove every action; an empty menu is deleted rather than shown.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

void EngineView::dragEnterEvent(QDragEnterEvent* event)
{
    // True from the events object refuses the drag: the event is ignored and the view's default
    // handling is skipped.
    if (host_->events_->dragEntered(event->possibleActions())) {
        event->ignore();
        return;
    }
    QWebEngineView::dragEnterEvent(event);
}

void EngineView::closeEvent(QCloseEvent* event)
{
    // A top-level view stays open and leaves the close to the events object; a child view closes
    // normally.
    if (isWindow()) {
        event->ignore();
        host_->events_->closeRequested();
        return;
    }
    QWebEngineView::closeEvent(event);
}

// ---------------------------------------------------------------------------------

PageHost::PageHost(PageEvents* events, const Options& options, QObject* owner)
    : QObject(owner), events_(events), functions_(GlobalFunctions())
{
    // Registered first, so DestroyAllPages reaches this host from the start.
    liveHosts().append(this);
    NoteGuiApplication();
    QWebEngineProfile* profile = Profile();
    page_ = new EnginePage(profile, this);
    // Called after the first page exists, because the engine adds its post routine lazily with the
    // first page.
    keepCleanupLast();
    if (options.background.isValid())
        page_->setBackgroundColor(options.background);
    page_->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    page_->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    // The bootstrap script is installed before any load, so the first document already gets it.
    setGlobalFunctions(functions_);

    channel_ = new QWebChannel(this);
    bridge_ = new PageBridge(this);
    channel_->registerObject(QString::fromLatin1(kBridgeObject), bridge_);
    // MainWorld is the bootstrap script's world, so the web channel client there reaches the
    // transport.
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

    connect(page_.data(), &QWebEnginePage::loadStarted, this, &PageHost::onLoadStarted);
    connect(page_.data(), &QWebEnginePage::loadFinished, this, &PageHost::onLoadFinished);
    connect(page_.data(), &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { events_->urlChanged(url); });
    connect(page_.data(), &QWebEnginePage::titleChanged, this,
            [this](const QString& title) { events_->titleChanged(title); });
    connect(page_.data(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                // A dead render process ends the document: its context is released before the
                // event, and loading_ is reset because no loadFinished follows.
                releaseContext();
                loading_ = false;
                events_->renderProcessTerminated(status, exitCode);
            });
    connect(page_.data(), &QWebEnginePage::quotaRequested, this, [this](QWebEngineQuotaRequest request) {
        // A quota request the events object does not take is rejected.
        if (!events_->quotaRequested(request))
            request.reject();
    });
    connect(page_.data(), &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                events_->featurePermissionRequested(origin, feature);
            });
    connect(page_.data(), &QWebEnginePage::windowCloseRequested, this, [this]() { events_->closeRequested(); });

    if (options.parent || options.popupWindow) {
        // A popup window is top-level: it gets no parent even when one is given.
        view_ = new EngineView(this, options.popupWindow ? nullptr : options.parent);
        view_->setPage(page_);
        if (options.popupWindow) {
            // A close then never deletes the view behind the host's back; it ends only through the
            // host or its parent.
            view_->setAttribute(Qt::WA_DeleteOnClose, false);
            if (!options.windowTitle.isEmpty())
                view_->setWindowTitle(options.windowTitle);
        }
        // Geometry is applied, then winId forces a native window before showing, so windowHandle
        // has a handle even for a hidden view.
        if (options.geometry.isValid())
            view_->setGeometry(options.geometry);
        (void)view_->winId();
        if (options.visible)
            view_->show();
        // A parent widget that dies takes the view with it: report the end once.
        connect(view_.data(), &QObject::destroyed, this, [this]() {
            // Deleted now: after the event loop ended a deferred delete would never run.
            endPage();
        });
    }
}

PageHost::~PageHost()
{
    liveHosts().removeAll(this);
    if (view_) {
        // The view's destroyed signal is disconnected first, so deleting it does not run endPage
        // through the lambda; endPage runs once below.
        disconnect(view_.data(), nullptr, this, nullptr);
        delete view_.data();
    }
    endPage();
}

void PageHost::endPage()
{
    if (page_) {
        // Page signals are cut before deletion, so no loadFinished or urlChanged reaches the
        // events object while the page is torn down.
        disconnect(page_.data(), nullptr, this, nullptr);
        delete page_.data();
    }
    releaseContext();
    // destroyedSent_ keeps the event to one, whether the view's parent or the destructor ends the
    // page first.
    if (!destroyedSent_) {
        destroyedSent_ = true;
        events_->destroyed();
    }
}

QWebEnginePage* PageHost::page() const
{
    return page_.data();
}

QWebEngineView* PageHost::view() const
{
    return view_.data();
}

WId PageHost::windowHandle() const
{
    return view_ ? view_->winId() : 0;
}

qint64 PageHost::renderProcessPid() const
{
    return page_ ? page_->renderProcessPid() : 0;
}

void PageHost::load(const QUrl& url)
{
    if (!page_)
        return;
    // Remembered so loadStarted and a failed loadFinished report the requested URL rather than the
    // page's previous one.
    pendingUrl_ = url;
    page_->load(url);
}

void PageHost::reload()
{
    if (page_)
        page_->triggerAction(QWebEnginePage::Reload);
}

void PageHost::stop()
{
    if (!page_)
        return;
    // Marked only while loading, so a stop with nothing loading cannot colour a later failure;
    // onLoadStarted clears it anyway.
    if (loading_)
        stopRequested_ = true;
    page_->triggerAction(QWebEnginePage::Stop);
}

void PageHost::back()
{
    if (page_)
        page_->triggerAction(QWebEnginePage::Back);
}

void PageHost::forward()
{
    if (page_)
        page_->triggerAction(QWebEnginePage::Forward);
}

void PageHost::runJavaScript(const QString& code)
{
    if (page_)
        page_->runJavaScript(code, QWebEngineScript::MainWorld);
}

void PageHost::setFocus(bool focus)
{
    if (!view_)
        return;
    // Focus is cleared only when the view or its focus proxy holds it; otherwise focus elsewhere
    // is left alone.
    if (focus)
        view_->setFocus(Qt::OtherFocusReason);
    else if (view_->hasFocus() || (view_->focusProxy() && view_->focusProxy()->hasFocus()))
        view_->clearFocus();
}

void PageHost::setGeometry(const QRect& rect)
{
    if (view_)
        view_->setGeometry(rect);
}

void PageHost::invokeFunction(int contextId, int handle, const QJsonArray& args)
{
    invokeFunctionJson(contextId, handle, QJsonDocument(args).toJson(QJsonDocument::Compact));
}

void PageHost::invokeFunctionJson(int contextId, int handle, const QByteArray& args)
{
    // Zero or stale context ids are dropped silently: the document they were made for is gone.
    if (contextId == 0 || contextId != context_)
        return;
    // Framing of one call in a reply: "[handle," and "]", and the separator.
    const int framing = 16;
    // kMaxMessageBytes is 67,108,864 - 65,536 = 67,043,328, so arguments of 67,043,320 bytes are
    // refused: 67,043,336 is over.
    if (args.size() + framing > kMaxMessageBytes) {
        LOG(WARNING) << "a page function call of " << args.size() << " bytes is more than a message carries: not sent";
        return;
    }
    // Walks from the innermost running answer outwards; the first with this context collects the
    // call.
    for (Reply* r = reply_; r; r = r->outer) {
        if (r->context == contextId) {
            // The calls so far go ahead in a message of their own rather than make the reply
            // larger than a message carries; they still run before this one.
            if (!r->calls.isEmpty() && r->calls.size() + args.size() + 2 * framing > kMaxMessageBytes) {
                ++invocationMessages_;
                emit bridge_->invoke(token_, 0, QLatin1Char('[') + QString::fromUtf8(r->calls) + QLatin1Char(']'));
                r->calls.clear();
            }
            if (!r->calls.isEmpty())
                r->calls += ',';
            // Each call is stored as [handle,args]: handle 5 with [1,2] after [3,[]] gives
            // [3,[]],[5,[1,2]].
            r->calls += '[';
            r->calls += QByteArray::number(handle);
            r->calls += ',';
            r->calls += args;
            r->calls += ']';
            return;
        }
    }
    // With no answer running the call goes out at once; invocationMessages_ counts each invoke
    // signal emitted.
    ++invocationMessages_;
    emit bridge_->invoke(token_, handle, QString::fromUtf8(args));
}

void PageHost::defineFunction(int contextId, const GlobalFunction& function)
{
    if (contextId == 0 || contextId != context_)
        return;
    emit bridge_->define(token_, function.name, int(function.role));
}

void PageHost::setGlobalFunctions(const QList<GlobalFunction>& functions)
{
    // Stored even without a page, so a later call still has the list.
    functions_ = functions;
    if (!page_)
        return;
    QWebEngineScriptCollection& scripts = page_->scripts();
    for (const QWebEngineScript& old : scripts.findScripts(QString::fromLatin1(kScriptName)))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kScriptName));
    // Runs before the page's own scripts in each new document; the document already loaded keeps
    // the functions it had.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(BootstrapScript(functions_));
    scripts.insert(script);
}

void PageHost::releaseContext()
{
    // Does nothing without a context, so repeated releases send one contextReleased.
    if (!context_)
        return;
    const int old = context_;
    // Cleared before the event, so calls the handler makes with the old id are dropped.
    context_ = 0;
    token_.clear();
    events_->contextReleased(old);
}

void PageHost::onContextReported(const QString& token, const QString& url)
{
    // A repeated report of the current token makes no new context.
    if (token.isEmpty() || token == token_)
        return;
    // The old context is released first, so the events object sees the release before the
    // creation.
    releaseContext();
    token_ = token;
    context_ = NextContextId();
    events_->contextCreated(context_, QUrl(url));
}

template <class Call>
QString PageHost::answer(const QString& token, const Call& call)
{
    if (token.isEmpty() || token != token_)
        return QString(); // a document that is gone
    // The reply lives on this stack frame and reply_ points to it only while call runs; a nested
    // answer stacks its own and links back through outer.
    Reply reply{context_, QByteArray(), reply_};
    reply_ = &reply;
    // The handler may delete this host; the QPointer is checked before any member is touched
    // again, reply_ included.
    QPointer<PageHost> self(this);
    call();
    if (!self)
        return QString();
    reply_ = reply.outer;
    if (reply.calls.isEmpty())
        return QString();
    // E.g. buffered [3,[]],[5,[1,2]] is returned as [[3,[]],[5,[1,2]]]; an empty string means no
    // calls were made.
    return QLatin1Char('[') + QString::fromUtf8(reply.calls) + QLatin1Char(']');
}

QString PageHost::onScriptCall(const QString& token, const QString& name, int callId, const QJsonArray& args)
{
    return answer(token, [&] { events_->scriptCall(context_, name, callId, args); });
}

QString PageHost::onQuery(const QString& token, const QString& name, int callId, const QString& request,
                          bool persistent, int onSuccess, int onFailure)
{
    return answer(token, [&] { events_->queryCall(context_, name, callId, request, persistent, onSuccess, onFailure); });
}

void PageHost::popupReported(const QUrl& url, QWebEnginePage::WebWindowType type)
{
    events_->popupRequested(url, type);
}

void PageHost::onNavigation(const QUrl& url, bool isMainFrame)
{
    if (isMainFrame)
        pendingUrl_ = url;
}

void PageHost::onLoadStarted()
{
    loading_ = true;
    stopRequested_ = false;
    // The recorded URL is preferred; the page's URL is used only when none was recorded.
    events_->loadStarted(pendingUrl_.isValid() ? pendingUrl_ : page_->url());
    events_->loadingStateChanged(true, page_->history()->canGoBack(), page_->history()->canGoForward());
}

void PageHost::onLoadFinished(bool ok)
{
    // The scene graph adds its post routine on the first rendered frame, so ours is moved ahead
    // again after each load.
    keepCleanupLast();
    loading_ = false;
    int code = 0;
    QUrl url = page_->url();
    // The failure code is chosen in order: a stop request first, then a scheme isKnownScheme
    // rejects, then the general one; a failed load of an unregistered scheme without a stop gets
    // -302.
    if (!ok) {
        if (pendingUrl_.isValid())
            url = pendingUrl_;
        if (stopRequested_)
            code = -3;
        else if (!isKnownScheme(url.scheme()))
            code = -302;
        else
            code = -2;
    }
    stopRequested_ = false;
    pendingUrl_ = QUrl();
    // The loadFinished handler may end the page; the QPointer is then null and the loading state
    // event is skipped.
    QPointer<EnginePage> page(page_);
    events_->loadFinished(ok, code, url);
    if (page)
        events_->loadingStateChanged(false, page->history()->canGoBack(), page->history()->canGoForward());
}

} // namespace cefqt
