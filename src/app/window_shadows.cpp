// The shadows' windows: one translucent tool window per strip, below the main window, showing its
// strip's bitmap. Mouse input over a strip reaches the strip's window procedure as the non-client
// messages the window would get on the target platform, and a left-button press resizes the main
// window from the strip's edge or corner.
#include "app/window_shadows.h"

#include "app/pswindow.h"
#include "common/frameless_drag.h"
#include "resources/image_resources.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>

namespace {

// One per strip, with index 0 to 3; it paints its strip's slice of the owner's bitmap and turns
// mouse input into non-client messages sent to its own native window.
class PsShadowWindow : public QWidget {
public:
    // No parent, so it is a top-level window; as a tool window that takes no focus and has no
    // system drop shadow, it never competes with the main window for focus.
    PsShadowWindow(PsWindowShadows* owner, int index)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                | Qt::NoDropShadowWindowHint)
        , m_owner(owner)
        , m_index(index)
    {
        // Translucent so the bitmap's alpha shows the desktop through; shown without activating so
        // that showing a strip leaves the main window active.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Tracking delivers moves with no button held, which the cursor shape and WM_NCMOUSEMOVE
        // need.
        setMouseTracking(true);
    }

protected:
    // The window system's answers to the places asked of the window.
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        // Only moves the window system reports are passed on, so windowPlaced can check them
        // against the strip's place.
        if (event->spontaneous())
            m_owner->windowPlaced(m_index);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (event->spontaneous())
            m_owner->windowPlaced(m_index);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Source mode copies the bitmap's pixels with their alpha instead of blending them over
        // what was drawn before.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Draws from the bitmap's top-left corner, cut to the window's size; the bitmaps are made
        // at least as large as the available screen.
        painter.drawImage(QPoint(0, 0), m_owner->bitmap(m_index), QRect(QPoint(0, 0), size()));
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The hit code chooses the cursor and travels as wParam, so the receiver knows which edge
        // or corner is under the mouse.
        const int hit = psHitTestAt(this, event->globalPos());
        setCursor(psHitTestCursor(hit));
        send(WM_NCMOUSEMOVE, hit, event->globalPos());
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const int hit = sendButton(event, WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, WM_NCMBUTTONDOWN, WM_NCXBUTTONDOWN);
        // The press message goes out first; only then does a left press start the system drag that
        // resizes the main window from the hit edge.
        if (event->button() == Qt::LeftButton)
            psStartSystemDrag(PsApplication::psMainWindow(), hit, event->globalPos());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        sendButton(event, WM_NCLBUTTONUP, WM_NCRBUTTONUP, WM_NCMBUTTONUP, WM_NCXBUTTONUP);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        sendButton(event, WM_NCLBUTTONDBLCLK, WM_NCRBUTTONDBLCLK, WM_NCMBUTTONDBLCLK, WM_NCXBUTTONDBLCLK);
    }

    // A close asked by the window system goes to the window procedure, which closes the main
    // window; the strip itself stays.
    void closeEvent(QCloseEvent* event) override
    {
        if (!event->spontaneous()) {
            QWidget::closeEvent(event);
            return;
        }
        event->ignore();
        // The close goes to the strip's own window procedure, which closes the main window and
        // returns without destroying the strip.
        SendMessageW(static_cast<HWND>(internalWinId()), WM_CLOSE, 0, 0);
    }

private:
    LRESULT send(UINT message, WPARAM wParam, const QPoint& at)
    {
        // MAKELPARAM packs the screen position as two 16-bit halves; GET_X_LPARAM and GET_Y_LPARAM
        // recover signed values, so positions left of or above the primary screen survive.
        return SendMessageW(static_cast<HWND>(internalWinId()), message, wParam, MAKELPARAM(at.x(), at.y()));
    }

    // The button's message with the hit code at the cursor; answers the hit code.
    int sendButton(const QMouseEvent* event, UINT left, UINT right, UINT middle, UINT extra)
    {
        const int hit = psHitTestAt(this, event->globalPos());
        switch (event->button()) {
        case Qt::LeftButton:
            send(left, WPARAM(hit), event->globalPos());
            break;
        case Qt::RightButton:
            send(right, WPARAM(hit), event->globalPos());
            break;
        case Qt::MiddleButton:
            send(middle, WPARAM(hit), event->globalPos());
            break;
        case Qt::BackButton:
            // For the extra buttons, the hit code goes in the low word and XBUTTON1 or XBUTTON2 in
            // the high word.
            send(extra, MAKEWPARAM(hit, XBUTTON1), event->globalPos());
            break;
        case Qt::ForwardButton:
            send(extra, MAKEWPARAM(hit, XBUTTON2), event->globalPos());
            break;
        // Other buttons send nothing, but the hit code is still returned.
        default:
            break;
        }
        return hit;
    }

    PsWindowShadows* m_owner;
    const int m_index;
};

// The non-client mouse, pointer, hover and leave messages that wndProc forwards to the main
// window.
bool isNonClientMouseMessage(UINT message)
{
    return (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK)
        || (message >= WM_NCXBUTTONDOWN && message <= WM_NCXBUTTONDBLCLK)
        || (message >= WM_NCPOINTERUPDATE && message <= WM_NCPOINTERUP) || message == WM_NCMOUSEHOVER
        || message == WM_NCMOUSELEAVE;
}

} // namespace

// Global because wndProc is a plain callback with no object; it finds its strip through g_shadows
// and, while g_shadowsDisabled stays true, hands every message to DefWindowProcW.
PsWindowShadows g_shadows;
bool g_shadowsDisabled = true;
int g_shadowEdge = 0;
QColor g_activeShadowColor(0, 0, 0, 255);
QColor g_inactiveShadowColor(0, 0, 0, 255);

// The windows outlive the application at exit, as the native windows do; only the tables go.
PsWindowShadows::~PsWindowShadows() = default;

// Starts with destroy, so calling it again replaces the old windows and bitmaps; it answers false
// when the sprite tables, the bitmaps or any native window cannot be made.
bool PsWindowShadows::init(QColor color)
{
    destroy();
    psInitImageResources();
    if (!buildTables(QImage(QStringLiteral(":/image/sprite"))))
        return false;
    g_shadowEdge = edge();
    setColor(color);
    QSize available;
    // With no primary screen the size stays 0x0, and qMax gives the bitmaps the main window's
    // minimum size.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry().size();
    if (!createBitmaps(qMax(available.width(), int(PsMainWindow::MinWidth)),
            qMax(available.height(), int(PsMainWindow::MinHeight))))
        return false;
    for (int i = 0; i < 4; ++i) {
        auto* window = new PsShadowWindow(this, i);
        // winId creates the native window; a null handle means creation failed, so this window and
        // those made before it are removed.
        const HWND hwnd = static_cast<HWND>(window->winId());
        if (!hwnd) {
            delete window;
            destroy();
            return false;
        }
        // Every message to the strip goes through wndProc from now on, in place of the toolkit's
        // window procedure.
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PsWindowShadows::wndProc));
        windows[i] = window;
        hwnds[i] = hwnd;
    }
    // The strips stay hidden until update receives Shown.
    hidden = true;
    return true;
}

void PsWindowShadows::destroy()
{
    for (int i = 0; i < 4; ++i) {
        QWidget* window = windows[i];
        windows[i] = nullptr;
        // Handles are cleared before the delete, so messages sent while a window is being
        // destroyed no longer match it in indexOf and go to DefWindowProcW.
        hwnds[i] = 0;
        delete window;
    }
    // The bitmaps go only after the windows, so no paint can read them after release.
    releaseBitmaps();
}

void PsWindowShadows::updateWindow(int index, const QPoint& position, const QSize* size)
{
    QWidget* window = windows[index];
    if (!window)
        return;
    // The whole place is asked even for a move: the size the toolkit holds may be an answer to an
    // earlier request, which a move alone would ask for again.
    window->setGeometry(QRect(position, size ? *size : stripRect(index).size()));
    // Only a new size repaints; a plain move keeps the drawn contents.
    if (size)
        window->update();
    // A fresh request, so windowPlaced may push back once more against a different place.
    refused[index] = QRect();
}

void PsWindowShadows::windowPlaced(int index)
{
    QWidget* window = windows[index];
    // Hidden strips and an empty frame have no place to enforce.
    if (!window || hidden || frame().isEmpty())
        return;
    const QRect place = stripRect(index);
    const QRect given = window->geometry();
    // The same other place twice running is the window manager's answer to the frame's, and stays.
    if (given == place || given == refused[index])
        return;
    // For example, strip asked at (90,90) is put at (90,100): it is recorded and asked again; if
    // (90,100) comes back again it now equals refused and is kept, which ends the exchange.
    refused[index] = given;
    window->setGeometry(place);
}

void PsWindowShadows::placeBelowMain() const
{
    PsMainWindow* main = PsApplication::psMainWindow();
    for (QWidget* window : windows) {
        // Raising each strip and then the main window leaves the main window above them all.
        if (window)
            window->raise();
    }
    if (main)
        main->raise();
}

void PsWindowShadows::update(int changes, WINDOWPOS* pos)
{
    PsMainWindow* main = PsApplication::psMainWindow();
    const HWND mainHwnd = main ? main->psHwnd() : 0;
    if (!mainHwnd || !windows[Top])
        return;
    // Equality, not a bit test: Activate alone only restacks.
    if (changes == Activate) {
        placeBelowMain();
        return;
    }
    if (changes & Hidden) {
        if (!hidden) {
            for (QWidget* window : windows)
                window->hide();
            hidden = true;
        }
        return;
    }
    // No placing while the main window is not shown.
    if (!main->psShown())
        return;

    const QRect last = frame();
    int nx = last.x(), ny = last.y(), nw = last.width(), nh = last.height();
    const UINT unchanged = SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER;
    // A WINDOWPOS is used when at least one of no-move, no-size or no-owner-z-order is clear;
    // otherwise the main window's current rectangle is read.
    if (pos && (pos->flags & unchanged) != unchanged) {
        if ((pos->flags & SWP_NOMOVE) && (pos->flags & SWP_NOSIZE)) {
            placeBelowMain(); // only the z-order changed
            return;
        }
        if (!(pos->flags & SWP_NOMOVE)) {
            // The frame surrounds the window by edge on every side: at x 100, width 800 and edge
            // 10, the frame starts at 90 and is 820 wide.
            nx = pos->x - edge();
            ny = pos->y - edge();
        }
        if (!(pos->flags & SWP_NOSIZE)) {
            nw = pos->cx + 2 * edge();
            nh = pos->cy + 2 * edge();
        }
    } else {
        RECT r{};
        GetWindowRect(mainHwnd, &r);
        const QRect f = frameAround(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
        nx = f.x();
        ny = f.y();
        nw = f.width();
        nh = f.height();
    }

    // placeFrame decides for each strip whether it stays, gets a new place with a new size, or
    // only moves.
    const std::array<StripAction, 4> actions = placeFrame(nx, ny, nw, nh);
    for (int i = 0; i < 4; ++i) {
        const QRect place = stripRect(i);
        const QSize size = place.size();
        if (actions[i] != Keep)
            updateWindow(i, place.topLeft(), actions[i] == Place ? &size : nullptr);
    }
    // Strips are shown only once, on the first Shown after being hidden, and placeBelowMain then
    // restacks them.
    if (hidden && (changes & Shown)) {
        for (QWidget* window : windows)
            window->show();
        placeBelowMain();
        hidden = false;
    }
}

int PsWindowShadows::indexOf(HWND hwnd) const
{
    for (int i = 0; i < 4; ++i) {
        // A null handle never matches, although cleared slots hold 0.
        if (hwnd && hwnds[i] == hwnd)
            return i;
    }
    return -1;
}

LRESULT CALLBACK PsWindowShadows::wndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int index = g_shadows.indexOf(hwnd);
    if (g_shadowsDisabled || index < 0)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    PsMainWindow* main = PsApplication::psMainWindow();
    const HWND mainHwnd = main ? main->psHwnd() : 0;
    if (message == WM_ACTIVATE) {
        // When a strip is activated from a window other than the main one, the strip is put in the
        // foreground and the main window is placed directly after it in the z-order.
        if (wParam == WA_ACTIVE && mainHwnd && HWND(lParam) != mainHwnd) {
            SetForegroundWindow(hwnd);
            SetWindowPos(mainHwnd, hwnd, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message == WM_CLOSE) {
        if (main)
            main->close();
        return 0;
    }
    if (message == WM_NCHITTEST)
        return g_shadows.hitCode(index, GET_Y_LPARAM(lParam), g_shadowEdge);
    if (isNonClientMouseMessage(message)) {
        if (!mainHwnd)
            return 0;
        // A left press brings the main window to the foreground before the message reaches it.
        if (message == WM_NCLBUTTONDOWN)
            SetForegroundWindow(mainHwnd);
        // wParam and lParam pass on unchanged, so the main window gets the strip's hit code and
        // screen position.
        return SendMessageW(mainHwnd, message, wParam, lParam);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void PsWindowShadows::setColor(QColor color)
{
    PsShadowModel::setColor(color);
    // Before init makes the windows, only the model's colour changes; afterwards the frame is
    // redrawn and every strip is placed again as if moved and resized.
    if (!windows[Top])
        return;
    restartFrame();
    update(Moved | Resized);
}
