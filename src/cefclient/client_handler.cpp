// The handler's state, the life of browsers, the registry of browsers by view key, the main
// window handle and the page events.
#include "cefclient/client_handler.h"

#include "cefclient/message_event.h"
#include "cefclient/page_query_handler.h"

#include "include/base/cef_logging.h"
#include "include/cef_command_line.h"
#include "cef_extras/closure_task.h"
#include "cef_extras/qt_string.h"

#include <QUrl>

// Read again at each device event by the sink below, so replacing or clearing the handler
// redirects later events without registering the sink again.
CefRefPtr<ClientHandler> g_handler;

namespace {

// The device code's events go to the handler g_handler holds at each event; nowhere while it is
// empty.
class CurrentHandlerSink : public DeviceEventSink {
public:
    // Being constexpr lets g_currentHandlerSink be constant-initialised, so handlerEventSink hands
    // out a fully built object even from code run during other globals' dynamic initialisation.
    constexpr CurrentHandlerSink() = default;
    void devicesChanged(int code) override
    {
        if (g_handler)
            g_handler->devicesChanged(code);
    }
    void deviceInput(const QString& hex) override
    {
        if (g_handler)
            g_handler->deviceInput(hex);
    }
    void macroItem(const QString& a, const QString& b, const QString& c, const QString& d) override
    {
        if (g_handler)
            g_handler->macroItem(a, b, c, d);
    }
};

// Constant-initialised and never destroyed.
CurrentHandlerSink g_currentHandlerSink;

// The page a renderer crash reloads until the main window names its start page.
const char kDefaultStartPage[] = "about:blank";

// Shared by every handler of the process: OnAfterCreated adds one per browser, OnBeforeClose takes
// one away, and reaching zero there tears down the router and its handlers.
std::atomic<int> g_browserCount{0};

// Whether url is the address that key names: the same URL once both are parsed, dot segments
// resolved and fragments dropped.
bool isAddressOf(const QString& key, const QString& url)
{
    const QUrl k(key, QUrl::TolerantMode);
    const QUrl u(url, QUrl::TolerantMode);
    // An empty view key is never an address, so a handler whose key was never set registers no
    // browser.
    if (k.isEmpty() || !k.isValid() || !u.isValid())
        return false;
    const QUrl::FormattingOptions same = QUrl::NormalizePathSegments | QUrl::RemoveFragment | QUrl::StripTrailingSlash;
    return k.adjusted(same) == u.adjusted(same);
}

} // namespace

// The same static object on every call, so registering it twice hands the device code one sink.
DeviceEventSink* handlerEventSink() { return &g_currentHandlerSink; }

ClientHandler::ClientHandler()
{
    // The global command line is read once here; an absent or empty --url falls back to the
    // default page, and SetStartupURL may replace it later under the view lock.
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
    if (commandLine->HasSwitch("url"))
        m_startupUrl = commandLine->GetSwitchValue("url").ToString();
    if (m_startupUrl.empty())
        m_startupUrl = kDefaultStartPage;
    m_cursorChangeDisabled = commandLine->HasSwitch("mouse-cursor-change-disabled");
}

ClientHandler::~ClientHandler() = default;

// The event is given by const reference and stays with the caller, so a copy is made for
// PostMessageEvent to own.
void ClientHandler::Listener::DeliverMessageEvent(const MessageEvent& event)
{
    PostMessageEvent(new MessageEvent(event.message(), event.callback()));
}

// ---- Configuration

void ClientHandler::SetListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    m_listener = listener;
}

ClientHandler::Listener* ClientHandler::GetListener()
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    return m_listener;
}

// Only the listener passed is cleared, so a view that goes away after another took its place
// leaves the newer listener set.
void ClientHandler::RemoveListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    if (m_listener == listener)
        m_listener = nullptr;
}

// The view lock is held while fn runs; std::mutex is not recursive, so fn calling any method here
// that takes m_viewLock would deadlock.
bool ClientHandler::WithListener(const std::function<void(Listener*)>& fn)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    if (!m_listener)
        return false;
    fn(m_listener);
    return true;
}

void ClientHandler::SetViewKey(const QString& key)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    m_viewKey = key;
}

QString ClientHandler::GetViewKey()
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    return m_viewKey;
}

void ClientHandler::SetStartupURL(const std::string& url)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    m_startupUrl = url;
}

std::string ClientHandler::GetStartupURL()
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    return m_startupUrl;
}

// ---- Browsers

CefRefPtr<CefBrowser> ClientHandler::GetBrowser()
{
    // AutoLock takes the handler lock from IMPLEMENT_LOCKING, which guards the main browser, its
    // id and the closing flag.
    AutoLock lock_scope(this);
    return m_browser;
}

int ClientHandler::GetBrowserId()
{
    AutoLock lock_scope(this);
    return m_browserId;
}

bool ClientHandler::IsClosing()
{
    AutoLock lock_scope(this);
    return m_isClosing;
}

CefRefPtr<CefBrowser> ClientHandler::GetRegisteredBrowser(const QString& key)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    auto it = m_viewKeyRegistry.find(key);
    return it == m_viewKeyRegistry.end() ? nullptr : it->second;
}

int ClientHandler::GetBrowserCount() { return g_browserCount; }

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    // The router is made with the first browser, and made again after OnBeforeClose dropped it
    // when the count fell to zero; each handler is added behind those already there (first =
    // false).
    if (!m_messageRouter) {
        m_messageRouter = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
        CreateMessageHandlers(m_messageHandlers);
        for (CefMessageRouterBrowserSide::Handler* handler : m_messageHandlers)
            m_messageRouter->AddHandler(handler, false);
    }
    if (m_cursorChangeDisabled)
        browser->GetHost()->SetMouseCursorChangeDisabled(true);

    // Only the first browser with no main browser set becomes the main one; the view lock is taken
    // inside the handler lock, the order the header requires.
    if (!GetBrowser()) {
        AutoLock lock_scope(this);
        m_browser = browser;
        m_browserId = browser->GetIdentifier();
        std::lock_guard<std::mutex> lock(m_viewLock);
        if (m_listener)
            m_listener->browser = browser;
    }
    // Popups are kept so CloseAllBrowsers can close them and OnBeforeClose can forget them.
    if (browser->IsPopup()) {
        m_popupBrowsers.push_back(browser);
        // After the parent's own handling of the new window.
        cef_extras::PostTask(TID_UI, [browser] { browser->GetHost()->SetFocus(true); });
    }
    ++g_browserCount;

    // OnBrowserCreated runs under the view lock, so the listener must not call back into methods
    // that take it.
    std::lock_guard<std::mutex> lock(m_viewLock);
    if (m_listener)
        m_listener->OnBrowserCreated(browser);
}

// Returning false lets the close go ahead with the framework's default handling.
bool ClientHandler::DoClose(CefRefPtr<CefBrowser> /*browser*/) { return false; }

void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    if (m_messageRouter)
        m_messageRouter->OnBeforeClose(browser);
    {
        // Every key the browser holds is freed, so that no key stays bound to a closed browser.
        std::lock_guard<std::mutex> lock(m_viewLock);
        // erase returns the next element, so the loop advances on both branches and removes every
        // key bound to this browser.
        for (auto it = m_viewKeyRegistry.begin(); it != m_viewKeyRegistry.end();)
            it = it->second->IsSame(browser) ? m_viewKeyRegistry.erase(it) : std::next(it);
    }
    // The main browser is recognised by the id saved in OnAfterCreated; the off-screen handler is
    // told and dropped together with it.
    if (browser->GetIdentifier() == GetBrowserId()) {
        AutoLock lock_scope(this);
        m_browser = nullptr;
        if (m_osrHandler) {
            m_osrHandler->OnBeforeClose(browser);
            m_osrHandler = nullptr;
        }
    } else if (browser->IsPopup()) {
        // Only the first matching entry is removed; each popup is added once in OnAfterCreated.
        for (auto it = m_popupBrowsers.begin(); it != m_popupBrowsers.end(); ++it) {
            if ((*it)->IsSame(browser)) {
                m_popupBrowsers.erase(it);
                break;
            }
        }
    }
    // When the last browser of the process closes, each handler is taken off the router and
    // deleted, then the router is dropped so the next created browser builds both afresh.
    if (--g_browserCount == 0) {
        for (CefMessageRouterBrowserSide::Handler* handler : m_messageHandlers) {
            if (m_messageRouter)
                m_messageRouter->RemoveHandler(handler);
            delete handler;
        }
        m_messageHandlers.clear();
        m_messageRouter = nullptr;
    }
}

void ClientHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int /*httpStatusCode*/)
{
    // Only the main frame's document names the browser, and only under the key of the address it
    // shows: the key belongs to the view that loads that address, not to whichever browser
    // happens to finish a load first. The first browser registered under a key keeps it.
    if (!browser || !frame || !frame->IsMain())
        return;
    const QString url = cef_extras::ToQString(frame->GetURL());
    std::lock_guard<std::mutex> lock(m_viewLock);
    if (isAddressOf(m_viewKey, url))
        m_viewKeyRegistry.emplace(m_viewKey, browser);
}

void ClientHandler::CloseAllBrowsers(bool force_close)
{
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<ClientHandler> self(this);
        // The task holds a reference, so the handler stays alive until it runs; popups are closed
        // before the main browser.
        cef_extras::PostTask(TID_UI, [self, force_close] { self->CloseAllBrowsers(force_close); });
        return;
    }
    for (const CefRefPtr<CefBrowser>& popup : m_popupBrowsers)
        popup->GetHost()->CloseBrowser(force_close);
    if (CefRefPtr<CefBrowser> main = GetBrowser())
        main->GetHost()->CloseBrowser(force_close);
}

void ClientHandler::SetOSRHandler(CefRefPtr<RenderHandler> handler)
{
    if (!CefCurrentlyOn(TID_UI)) {
        // Posted to the UI thread like CloseAllBrowsers, since m_osrHandler is only written there.
        CefRefPtr<ClientHandler> self(this);
        cef_extras::PostTask(TID_UI, [self, handler] { self->SetOSRHandler(handler); });
        return;
    }
    m_osrHandler = handler;
}

CefRefPtr<ClientHandler::RenderHandler> ClientHandler::GetOSRHandler() { return m_osrHandler; }

// ---- Main window handle

void ClientHandler::SetMainWindowHandle(HWND handle)
{
    if (!CefCurrentlyOn(TID_UI)) {
        CefRefPtr<ClientHandler> self(this);
        cef_extras::PostTask(TID_UI, [self, handle] { self->SetMainWindowHandle(handle); });
        return;
    }
    // The handle is atomic, so GetMainWindowHandle may read it from any thread while this write
    // happens on the UI thread.
    m_mainHwnd = handle;
}

HWND ClientHandler::GetMainWindowHandle() { return m_mainHwnd; }

// ---- Router

void ClientHandler::CreateMessageHandlers(MessageHandlerSet& handlers) { window_test::CreateMessageHandlers(handlers); }

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message)
{
    // False while no router exists (before the first browser or after the last closed), leaving
    // the message unhandled.
    return m_messageRouter && m_messageRouter->OnProcessMessageReceived(browser, source_process, message);
}

// ---- Page events

CefRefPtr<CefProcessMessage> ClientHandler::CreatePageEvent(page_events::Event event, const QVariantList& args)
{
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(page_events::name(event));
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    // Argument i goes to list slot i: {true, 3, "x"} gives SetBool(0), SetInt(1), SetString(2);
    // any other type such as a double 1.5 is sent as its text "1.5".
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& arg = args.at(i);
        if (arg.type() == QVariant::Bool)
            list->SetBool(size_t(i), arg.toBool());
        else if (arg.type() == QVariant::Int)
            list->SetInt(size_t(i), arg.toInt());
        else
            list->SetString(size_t(i), cef_extras::ToCefString(arg.toString()));
    }
    return message;
}

void ClientHandler::SendToMainBrowser(CefRefPtr<CefProcessMessage> message)
{
    // Without a main browser the event has no page to go to and is dropped.
    if (CefRefPtr<CefBrowser> browser = GetBrowser())
        browser->SendProcessMessage(PID_RENDERER, message);
}

void ClientHandler::SendDevicesChanged(int code)
{
    LOG(INFO) << "devicesChanged";
    SendToMainBrowser(CreatePageEvent(page_events::DevicesChanged, {code}));
}

void ClientHandler::SendDeviceInput(const QString& hex)
{
    // Only the fourth character decides: "0005" sends KeyDown, "0008" sends MouseMove with the
    // cursor as "x,y" (for example "120,45"); any other character, or text shorter than four,
    // sends nothing.
    const QChar d = hex.size() > 3 ? hex.at(3) : QChar();
    if (d == QLatin1Char('5')) {
        SendToMainBrowser(CreatePageEvent(page_events::KeyDown));
    } else if (d == QLatin1Char('8')) {
        POINT pos{0, 0};
        // If GetCursorPos fails, pos keeps its zeros and "0,0" is sent.
        GetCursorPos(&pos);
        SendToMainBrowser(
            CreatePageEvent(page_events::MouseMove, {QString::number(pos.x) + QLatin1Char(',') + QString::number(pos.y)}));
    }
}

void ClientHandler::SendNavStateChanged(bool canGoBack, bool canGoForward)
{
    SendToMainBrowser(CreatePageEvent(page_events::NavStateChanged, {canGoBack, canGoForward}));
}

void ClientHandler::SendBrowserMessage(const QString& msg, const QString& key)
{
    // The message goes to the browser registered under key, not to the main one; nothing is sent
    // when the key was never registered or its browser has closed.
    if (CefRefPtr<CefBrowser> browser = GetRegisteredBrowser(key))
        browser->SendProcessMessage(PID_RENDERER, CreatePageEvent(page_events::OnBrowserMsg, {msg}));
}

void ClientHandler::SendMacroItem(const QString& a, const QString& b, const QString& c, const QString& d)
{
    SendToMainBrowser(CreatePageEvent(page_events::MacroItem, {a, b, c, d}));
}

void ClientHandler::SendCurrentPropChanged(int propIndex, int proMode)
{
    SendToMainBrowser(CreatePageEvent(page_events::CurrentPropChanged, {propIndex, proMode}));
}

void ClientHandler::SendSwitchVirtualDevice() { SendToMainBrowser(CreatePageEvent(page_events::OnSwitchVirtualDevice)); }
