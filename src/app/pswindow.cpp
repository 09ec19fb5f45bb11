/*
 * Gives a frameless main window its native behaviour on Windows. A native event filter, installed
 * by PsApplication, passes only the main window's messages to psMainWindowEvent. That method keeps
 * the window shadows in step with moves, resizes, activation and state changes, strips the system
 * frame in WM_NCCALCSIZE and answers hit tests through hitTest and psHitTestAnswer.
 * psUpdateMargins sets the hit-test offsets that the hit-test code adds. psInitFrameless must run
 * first to record the handle and register the main window; psFirstShow sets up the shadows before
 * the first show.
 */
#include "app/pswindow.h"

#include "app/application.h"
#include "app/window_shadows.h"
#include "app/system_tray.h"
#include "common/frameless_drag.h"

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QOperatingSystemVersion>
#include <QVariant>
#include <QWindow>

// Added to every hit-test point; psUpdateMargins sets them while the window is maximized and
// zeroes them otherwise.
int g_hitTestOffsetX = 0;
int g_hitTestOffsetY = 0;

namespace {

bool g_startMinimized = false;

// False also when the placement cannot be read.
bool placementIs(HWND hwnd, UINT showCmd)
{
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    return GetWindowPlacement(hwnd, &wp) && wp.showCmd == showCmd;
}

// Windows 8 and later paint no non-client area of their own for a frameless window.
bool windows8OrLater()
{
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    return os.type() != QOperatingSystemVersion::Windows || os >= QOperatingSystemVersion::Windows8;
}

class _PsEventFilter : public QAbstractNativeEventFilter {
public:
    ~_PsEventFilter() override = default;
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    bool psMainWindowEvent(PsMainWindow* main, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
        LRESULT* result);
};

// Owned here: PsApplication deletes it on destruction or when it installs a new one.
_PsEventFilter* g_psEventFilter = nullptr;

bool _PsEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
    PsMainWindow* main = PsApplication::psMainWindow();
    const MSG* msg = psWindowsMessage(eventType, message);
    if (!main || !msg)
        return false;
    // The application is told to quit, yet the message still goes on to default handling.
    if (msg->message == WM_ENDSESSION) {
        quitApplication();
        return false;
    }
    // Only the main window's own messages; while its handle is not known, none.
    const HWND mainHwnd = main->psHwnd() ? main->psHwnd() : static_cast<HWND>(main->internalWinId());
    if (!mainHwnd || msg->hwnd != mainHwnd)
        return false;
    // The answer starts from the caller's value, so a message left unhandled leaves *result as it
    // was.
    LRESULT answer = result ? static_cast<LRESULT>(*result) : 0;
    const bool handled = psMainWindowEvent(main, msg->hwnd, msg->message, msg->wParam, msg->lParam,
        result ? &answer : nullptr);
    if (result)
        *result = static_cast<long>(answer);
    return handled;
}

bool _PsEventFilter::psMainWindowEvent(PsMainWindow* main, HWND hwnd, UINT msg, WPARAM wParam,
    LPARAM lParam, LRESULT* result)
{
    // Screen point relative to the window rectangle, shifted by the offsets. Example: maximized at
    // left -8 on a work area at 0, the offset is -8, and screen x 0 gives 0 - (-8) - 8 = 0.
    auto hitPoint = [&]() {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return QPoint(GET_X_LPARAM(lParam) - r.left + g_hitTestOffsetX,
            GET_Y_LPARAM(lParam) - r.top + g_hitTestOffsetY);
    };
    switch (msg) {
    case WM_DESTROY:
        quitApplication();
        return false;
    case WM_MOVE:
        g_shadows.update(PsWindowShadows::Moved);
        return false;
    case WM_SIZE: {
        // Other size kinds, such as another window being maximized, are ignored.
        if (wParam != SIZE_RESTORED && wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED)
            return false;
        // Qt is told the native state; a restore is reported only when Qt still holds some other
        // state.
        if (QWindow* window = main->windowHandle()) {
            if (wParam == SIZE_MINIMIZED)
                emit window->windowStateChanged(Qt::WindowMinimized);
            else if (wParam == SIZE_MAXIMIZED)
                emit window->windowStateChanged(Qt::WindowMaximized);
            else if (main->windowState() != Qt::WindowNoState)
                emit window->windowStateChanged(Qt::WindowNoState);
        }
        main->psUpdateMargins();
        // Shadows show only for a restored window and are hidden when it is minimized or
        // maximized.
        if (wParam == SIZE_RESTORED)
            g_shadows.update(PsWindowShadows::Resized | PsWindowShadows::Shown);
        else
            g_shadows.update(PsWindowShadows::Hidden);
        return false;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            // Losing activation only changes the colour; gaining it also raises the shadows.
            g_shadows.setColor(g_activeShadowColor);
            g_shadows.update(PsWindowShadows::Activate);
        } else {
            g_shadows.setColor(g_inactiveShadowColor);
        }
        main->update();
        return false;
    case WM_SHOWWINDOW: {
        const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        // A nonzero wParam means the window is being shown; a minimized or maximized one still
        // keeps its shadows hidden.
        if (wParam && !(style & (WS_MINIMIZE | WS_MAXIMIZE)))
            g_shadows.update(PsWindowShadows::Resized | PsWindowShadows::Shown);
        else
            g_shadows.update(PsWindowShadows::Resized | PsWindowShadows::Hidden);
        return false;
    }
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
        if (placementIs(hwnd, SW_SHOWMAXIMIZED) || placementIs(hwnd, SW_SHOWMINIMIZED))
            g_shadows.update(PsWindowShadows::Hidden);
        else
            g_shadows.update(PsWindowShadows::Moved | PsWindowShadows::Resized,
                reinterpret_cast<WINDOWPOS*>(lParam));
        return false;
    // Answering 0 leaves the client rectangle equal to the window rectangle, so no frame is drawn.
    // When maximized, the rectangle becomes the work area of the monitor nearest its centre, so
    // nothing reaches past the screen's usable edge. wParam decides whether lParam holds
    // NCCALCSIZE_PARAMS or a plain RECT.
    case WM_NCCALCSIZE: {
        if (placementIs(hwnd, SW_SHOWMAXIMIZED) && lParam) {
            RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                             : reinterpret_cast<RECT*>(lParam);
            const POINT centre{(r->left + r->right) / 2, (r->top + r->bottom) / 2};
            MONITORINFO mi{};
            mi.cbSize = sizeof(mi);
            if (GetMonitorInfoW(MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &mi))
                *r = mi.rcWork;
        }
        if (result)
            *result = 0;
        return true;
    }
    case WM_NCHITTEST:
        if (result)
            *result = psHitTestAnswer(main->hitTest(hitPoint()));
        return true;
    case WM_NCPAINT:
        if (windows8OrLater())
            return false;
        if (result)
            *result = 0;
        return true;
    case WM_NCACTIVATE: {
        // With -1 as lParam, the default handler updates the activation state without repainting a
        // non-client area.
        const LRESULT answer = DefWindowProcW(hwnd, WM_NCACTIVATE, wParam, -1);
        if (result)
            *result = answer;
        return true;
    }
    case WM_NCRBUTTONUP:
        // A right click on a frame zone opens the system menu at the click point.
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
        return true;
    case WM_COMMAND:
        // Only commands with notification code 0 are taken; every such command is reported
        // handled, even an unknown one.
        if (HIWORD(wParam) != 0)
            return false;
        switch (LOWORD(wParam)) {
        case SC_CLOSE:
            main->close();
            break;
        case SC_MINIMIZE:
            main->setWindowState(Qt::WindowMinimized);
            break;
        case SC_MAXIMIZE:
            main->setWindowState(Qt::WindowMaximized);
            break;
        case SC_RESTORE:
            main->setWindowState(Qt::WindowNoState);
            break;
        default:
            break;
        }
        return true;
    default:
        return false;
    }
}

} // namespace

// Example: area 1920x1040, frame 2000x800 and least 800x600 give size 1920x800 at offset (0,120).
// If the least size is wider than the area, the offset clamps to 0 and the window starts at the
// area's left edge.
QRect psPlaceInside(const QRect& area, const QSize& frame, const QSize& least)
{
    // A side longer than the area is cut to it, down to the window's least size.
    const QSize size(qMax(qMin(frame.width(), area.width()), least.width()),
        qMax(qMin(frame.height(), area.height()), least.height()));
    const QPoint offset(qMax(0, (area.width() - size.width()) / 2), qMax(0, (area.height() - size.height()) / 2));
    return QRect(area.topLeft() + offset, size);
}

LRESULT psHitTestAnswer(int zone)
{
    switch (zone) {
    case PsHitInside:
        return HTCLIENT;
    case PsHitTop:
        return HTTOP;
    case PsHitTopRight:
        return HTTOPRIGHT;
    case PsHitRight:
        return HTRIGHT;
    case PsHitBottomRight:
        return HTBOTTOMRIGHT;
    case PsHitBottom:
        return HTBOTTOM;
    case PsHitBottomLeft:
        return HTBOTTOMLEFT;
    case PsHitLeft:
        return HTLEFT;
    case PsHitTopLeft:
        return HTTOPLEFT;
    // PsHitOutside and any unknown zone let the click through to what lies below.
    default:
        return HTTRANSPARENT;
    }
}

PsMainWindow::PsMainWindow(QWidget* parent)
    : QWidget(parent, Qt::WindowFlags())
{
}

PsMainWindow::~PsMainWindow()
{
    // The filter must not reach a half-destroyed window, so the quit that the destruction of the
    // main native window brings is made here.
    if (PsApplication::psMainWindow() == this) {
        PsApplication::psSetMainWindow(nullptr);
        // Quits only if a native window ever existed.
        if (m_hwnd || internalWinId())
            quitApplication();
    }
    // Disabled first, so no shadow update runs while they are torn down.
    g_shadowsDisabled = true;
    g_shadows.destroy();
}

void PsMainWindow::psInitFrameless()
{
    QWindow* window = windowHandle();
    // winId creates the native window if there is none yet; the frameless flags are set only once
    // a handle exists.
    m_hwnd = window ? static_cast<HWND>(window->winId()) : 0;
    if (m_hwnd)
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowMinMaxButtonsHint);
    // The first window to initialise stays the main window.
    if (!PsApplication::psMainWindow())
        PsApplication::psSetMainWindow(this);
}

void PsMainWindow::psInitSize()
{
    setMinimumWidth(MinWidth);
    setMinimumHeight(MinHeight);
}

void PsMainWindow::psFirstShow()
{
    // The shadows are set up and the margins computed before the window is first placed or shown.
    g_shadows.init(g_activeShadowColor);
    g_shadowsDisabled = false;
    psUpdateMargins();
    g_shadows.update(PsWindowShadows::Hidden);
    if (startMinimized()) {
        setWindowState(Qt::WindowMinimized);
        hideToTray(this);
    } else {
        const QRect place = psFirstShowPlace(frameGeometry().size());
        // Only the frame size is changed, keeping the frame's extra size. Example: client
        // 1000x700, frame 1016x739 and place 1016x700 give a client of 1000x661.
        resize(size() - frameGeometry().size() + place.size());
        move(place.topLeft());
        show();
    }
    m_shown = true;
    // A window started in the tray leaves its shadows hidden.
    if (!startMinimized())
        g_shadows.update(PsWindowShadows::Moved | PsWindowShadows::Resized | PsWindowShadows::Shown);
}

QRect PsMainWindow::psFirstShowPlace(const QSize& frame) const
{
    const QRect work = psWorkAreaOf(QRect(frameGeometry().topLeft(), frame));
    if (work.isEmpty())
        return QRect(QPoint(0, 0), frame); // no screen to fit
    return psPlaceInside(work, frame, minimumSize());
}

void PsMainWindow::psUpdateMargins()
{
    if (!m_hwnd)
        return;
    // Outer is the client rectangle grown by the style's frame, so every margin comes out
    // negative: a client of 0..1000 with outer -8..1008 gives left -8 and right 1000 - 1008 = -8.
    RECT client{};
    GetClientRect(m_hwnd, &client);
    RECT outer = client;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_STYLE));
    AdjustWindowRectEx(&outer, style, FALSE, static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_EXSTYLE)));
    QMargins margins(outer.left - client.left, outer.top - client.top, client.right - outer.right,
        client.bottom - outer.bottom);
    // The part of a maximized window that hangs past the work area is taken off the margins. With
    // left -8 and work left 0, the left margin becomes -8 - (-8) = 0; with right 1928 and work
    // right 1920, the right margin becomes -8 + 8 = 0.
    if (style & WS_MAXIMIZE) {
        RECT w{};
        GetWindowRect(m_hwnd, &w);
        RECT work = w;
        MONITORINFO mi{};
        mi.cbSize = sizeof(mi);
        if (HMONITOR monitor = MonitorFromRect(&w, MONITOR_DEFAULTTONEAREST)) {
            if (GetMonitorInfoW(monitor, &mi))
                work = mi.rcWork;
        }
        g_hitTestOffsetX = w.left - work.left;
        g_hitTestOffsetY = w.top - work.top;
        margins.setLeft(margins.left() - (w.left - work.left));
        margins.setTop(margins.top() - (w.top - work.top));
        margins.setRight(margins.right() + (w.right - work.right));
        margins.setBottom(margins.bottom() + (w.bottom - work.bottom));
    } else {
        g_hitTestOffsetX = 0;
        g_hitTestOffsetY = 0;
    }
    // The frameless hint already makes the widget geometry the window rectangle here; the margins are
    // kept on the window for whoever draws a frame.
    if (QWindow* window = windowHandle())
        window->setProperty("WindowsCustomMargins", QVariant::fromValue(margins));
}

int PsMainWindow::hitTest(const QPoint& p) const
{
    const int x = p.x(), y = p.y();
    const int w = width(), h = height();
    const int b = borderWidth();
    // Border zones exist only for a window that is not maximized, and corners win over edges.
    // Example: with w 800 and b 5, x 796 is past 794 and counts as the right edge.
    if (!(windowState() & Qt::WindowMaximized)) {
        if (y < b)
            return x < b ? PsHitTopLeft : (x > w - b - 1 ? PsHitTopRight : PsHitTop);
        if (y > h - b - 1)
            return x < b ? PsHitBottomLeft : (x > w - b - 1 ? PsHitBottomRight : PsHitBottom);
        if (x < b)
            return PsHitLeft;
        if (x > w - b - 1)
            return PsHitRight;
    }
    return (x >= 0 && x < w && y >= 0 && y < h) ? PsHitInside : PsHitOutside;
}

PsApplication::PsApplication(int& argc, char** argv)
    : QApplication(argc, argv, 0x50401)
{
}

PsApplication::~PsApplication()
{
    delete g_psEventFilter;
    g_psEventFilter = nullptr;
}

void PsApplication::psInstallEventFilter()
{
    // Deleting the old filter also removes it from the application, so only one filter is ever
    // installed.
    delete g_psEventFilter;
    g_psEventFilter = new _PsEventFilter;
    installNativeEventFilter(g_psEventFilter);
}

void PsApplication::psSetMainWindow(PsMainWindow* window)
{
    // Nothing happens when the running application is no PsApplication.
    if (auto* app = qobject_cast<PsApplication*>(QCoreApplication::instance()))
        app->m_mainWindow = window;
}

PsMainWindow* PsApplication::psMainWindow()
{
    auto* app = qobject_cast<PsApplication*>(QCoreApplication::instance());
    return app ? app->m_mainWindow.data() : nullptr;
}

// Returns a reference, so callers can set the flag; psFirstShow reads it to start in the tray.
bool& startMinimized() { return g_startMinimized; }
