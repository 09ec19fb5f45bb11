/*
 * Checks a shadow model that turns the sprite image into an alpha profile and table, lays four
 * strips (top, right, bottom, left) around a main window's frame, paints them into bitmaps and
 * answers resize hit codes. The second half drives the real strip windows through the global
 * g_shadows. They follow the main window that PsApplication::psSetMainWindow names, and they pass
 * its non-client mouse messages on to it. They resize it when dragged, set cursors by zone and
 * never take focus. The model needs buildTables, then createBitmaps, then placeFrame, the order
 * Model keeps. The window tests share g_shadows, g_shadowsDisabled and the active colour, so each
 * restores what it changes.
 */
#include "frameless_window.h"
#include "row_name.h"
#include "test_app.h"
#include "wait.h"

#include "app/pswindow.h"
#include "app/shadow_model.h"
#include "app/window_shadows.h"
#include "resources/image_resources.h"
#include "win32sim/messages.h"
#include "windows.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using frameless_test::RecordingWindow;
using frameless_test::settle;
using frameless_test::ShadowedWindowTest;
using frameless_test::stripAround;

typedef PsShadowModel Shadows;

// A model of the shipped sprite, without windows.
struct Model {
    Shadows shadows;
    // The application and the image resources are set up first so that the ":/image/sprite"
    // resource can be read at all.
    explicit Model(int bitmapWidth = 1920, int bitmapHeight = 1080)
    {
        TestApplication::get();
        psInitImageResources();
        EXPECT_TRUE(shadows.buildTables(QImage(QStringLiteral(":/image/sprite"))));
        EXPECT_TRUE(shadows.createBitmaps(bitmapWidth, bitmapHeight));
    }
    // The frame around a main window at (x, y) of size (w, h).
    void place(int x, int y, int w, int h)
    {
        // For a window at (100, 100) of 1000×700, frameAround gives (88, 88, 1024, 724), which is
        // one edge of 12 on every side.
        const QRect f = shadows.frameAround(QRect(x, y, w, h));
        shadows.placeFrame(f.x(), f.y(), f.width(), f.height());
    }
};

// Reads the alpha of column c down the strip's edge-deep side, so it suits the top and bottom
// strips; row does the same across the side strips.
std::vector<int> column(const Shadows& shadows, int index, int c)
{
    std::vector<int> out;
    for (int r = 0; r < shadows.edge(); ++r)
        out.push_back(shadows.alphaAt(index, c, r));
    return out;
}

std::vector<int> row(const Shadows& shadows, int index, int r)
{
    std::vector<int> out;
    for (int c = 0; c < shadows.edge(); ++c)
        out.push_back(shadows.alphaAt(index, c, r));
    return out;
}

// The strip's shown part of a premultiplied image of it against the alpha rules, pixel by pixel:
// the first pixel that differs, or an empty text.
std::string bitmapMismatch(const Shadows& shadows, int index, const QImage& image, QRgb colour)
{
    const QSize size = shadows.stripRect(index).size();
    // The size is checked first so the scan-line reads below stay inside the image; a larger image
    // passes, since a bitmap may be longer than its strip.
    if (image.width() < size.width() || image.height() < size.height())
        return "bitmap shorter than the strip";
    // The pixels are compared as raw premultiplied QRgb words, so an image in any other format
    // would compare wrong values.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return "not premultiplied";
    for (int r = 0; r < size.height(); ++r) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(r));
        for (int c = 0; c < size.width(); ++c) {
            // Expected pixel: the colour with the model's alpha at that spot, premultiplied; black
            // at alpha 110 stays qRgba(0, 0, 0, 110), while a colour channel is scaled by 110/255.
            const QRgb expected = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour),
                shadows.alphaAt(index, c, r)));
            const QRgb actual = line[c];
            if (actual != expected) {
                // Only the alpha values are reported, since the alpha rules are what the model
                // defines.
                return "strip " + std::to_string(index) + " at " + std::to_string(c) + "," + std::to_string(r)
                    + ": " + std::to_string(qAlpha(actual)) + " for " + std::to_string(qAlpha(expected));
            }
        }
    }
    // Empty means every shown pixel matched; callers compare the result with "".
    return std::string();
}

TEST(ShadowModelTest, TheShippedSpriteGivesTheProfile)
{
    Model model;
    const Shadows& s = model.shadows;
    // The sprite resource is 495×487; the profile values below are read from it.
    EXPECT_EQ(QImage(QStringLiteral(":/image/sprite")).size(), QSize(495, 487));
    EXPECT_EQ(s.spriteSide(), 24);
    EXPECT_EQ(s.shift(), 1);
    EXPECT_EQ(s.profile(), (std::vector<unsigned char>{1, 1, 8, 10, 13, 18, 23, 33, 44, 54, 66, 78, 95, 110}));
    EXPECT_EQ(s.edge(), 12);
    // The table's two outer rows and columns are 1, and nothing in it is below 1.
    for (int i = 0; i < 26; ++i) {
        for (int j = 0; j < 26; ++j) {
            if (i < 2 || j < 2) {
                EXPECT_EQ(s.table(i, j), 1) << i << "," << j;
            }
            EXPECT_GE(s.table(i, j), 1);
        }
    }

    // A sprite without the square gives no profile.
    Shadows none;
    // Both an empty image and a 200×60 one lacking the square are refused and leave the edge at 0.
    EXPECT_FALSE(none.buildTables(QImage()));
    EXPECT_FALSE(none.buildTables(QImage(200, 60, QImage::Format_ARGB32)));
    EXPECT_EQ(none.edge(), 0);
}

TEST(ShadowModelTest, StripsAroundAWindow)
{
    Model model;
    model.place(100, 100, 1000, 700);
    const Shadows& s = model.shadows;
    EXPECT_EQ(s.frame(), QRect(88, 88, 1024, 724));
    // Top and bottom span only the window's width (x 100 to 1099); the sides span the frame's full
    // height of 724, corners included. The right strip starts at 100 + 1000 = 1100 and the bottom
    // one at 100 + 700 = 800.
    EXPECT_EQ(s.stripRect(Shadows::Top), QRect(100, 88, 1000, 12));
    EXPECT_EQ(s.stripRect(Shadows::Bottom), QRect(100, 800, 1000, 12));
    EXPECT_EQ(s.stripRect(Shadows::Right), QRect(1100, 88, 12, 724));
    EXPECT_EQ(s.stripRect(Shadows::Left), QRect(88, 88, 12, 724));
}

// One parameter row: the name printed for the case, the strip, the screen y asked about, and the
// expected Windows hit code.
struct HitCode {
    const char* name;
    int index;
    int cy;
    int code;
};

// gtest prints this row by its name instead of as raw bytes.
void PrintTo(const HitCode& row, std::ostream* os) { *os << row.name; }

class ShadowHitCodes : public ::testing::TestWithParam<HitCode> {};

TEST_P(ShadowHitCodes, HitCodesAlongTheStrips)
{
    Model model;
    model.place(100, 100, 1000, 700);
    const Shadows& s = model.shadows;
    // With the frame running from y 88 to 811 and an edge of 12, the corner zones are the first
    // and last 12 pixels: 88 to 99 is top-right, 100 to 799 right, 800 to 811 bottom-right.
    EXPECT_EQ(s.hitCode(GetParam().index, GetParam().cy, s.edge()), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Zones, ShadowHitCodes,
                         ::testing::Values(HitCode{"RightAtTheTop", Shadows::Right, 88, HTTOPRIGHT},
                                           HitCode{"RightAtTheTopsEnd", Shadows::Right, 99, HTTOPRIGHT},
                                           HitCode{"RightAtTheSidesStart", Shadows::Right, 100, HTRIGHT},
                                           HitCode{"RightAtTheSidesEnd", Shadows::Right, 799, HTRIGHT},
                                           HitCode{"RightAtTheBottomsStart", Shadows::Right, 800, HTBOTTOMRIGHT},
                                           HitCode{"RightAtTheBottom", Shadows::Right, 811, HTBOTTOMRIGHT},
                                           HitCode{"LeftAtTheTopsEnd", Shadows::Left, 99, HTTOPLEFT},
                                           HitCode{"LeftAtTheSidesStart", Shadows::Left, 100, HTLEFT},
                                           HitCode{"LeftAtTheSidesEnd", Shadows::Left, 799, HTLEFT},
                                           HitCode{"LeftAtTheBottomsStart", Shadows::Left, 800, HTBOTTOMLEFT},
                                           HitCode{"Top", Shadows::Top, 88, HTTOP},
                                           HitCode{"Bottom", Shadows::Bottom, 811, HTBOTTOM}),
                         test_support::RowName());

TEST(ShadowModelTest, AlphaAcrossTheStrips)
{
    Model model;
    model.place(100, 100, 1000, 700);
    const Shadows& s = model.shadows;
    // The middles, from the outer edge or from the window as listed; they are not symmetric.
    EXPECT_EQ(column(s, Shadows::Top, 500), (std::vector<int>{1, 1, 8, 10, 13, 18, 23, 33, 44, 54, 66, 78}));
    // The top column is profile entries 0 to 11 from the outer edge; the bottom, listed from the
    // window, is entries 13 down to 2. The side rows use entries 1 to 12, so the shadow is offset
    // rather than symmetric.
    EXPECT_EQ(column(s, Shadows::Bottom, 500), (std::vector<int>{110, 95, 78, 66, 54, 44, 33, 23, 18, 13, 10, 8}));
    EXPECT_EQ(row(s, Shadows::Right, 362), (std::vector<int>{95, 78, 66, 54, 44, 33, 23, 18, 13, 10, 8, 1}));
    EXPECT_EQ(row(s, Shadows::Left, 362), (std::vector<int>{1, 8, 10, 13, 18, 23, 33, 44, 54, 66, 78, 95}));

    // The two outer rows of the top strip and the outer column of the side strips are A[0], at
    // both ends and in between.
    const int a0 = s.profile()[0];
    // Checked along the top strip's whole width of 1000.
    for (int c = 0; c < 1000; ++c)
        for (int r : {0, 1})
            ASSERT_EQ(s.alphaAt(Shadows::Top, c, r), a0) << c << "," << r;
    // The side strips are checked over the frame's whole height of 724.
    for (int r = 0; r < 724; ++r) {
        ASSERT_EQ(s.alphaAt(Shadows::Right, 11, r), a0) << r;
        ASSERT_EQ(s.alphaAt(Shadows::Left, 0, r), a0) << r;
    }
    // The ends follow the sprite's corner: the strips' ends mirror each other.
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 13; ++c)
            ASSERT_EQ(s.alphaAt(Shadows::Top, c, r), s.alphaAt(Shadows::Top, 999 - c, r)) << c << "," << r;
    // Row r pairs with 725 − r for r from 2 to 25 (2 with 723, 25 with 700), so the right strip's
    // mirror leaves out its first two rows.
    for (int c = 0; c < 12; ++c)
        for (int r = 2; r < 26; ++r)
            ASSERT_EQ(s.alphaAt(Shadows::Right, c, r), s.alphaAt(Shadows::Right, c, 723 - r + 2)) << c << "," << r;
}

// The bitmaps carry the rules' pixels for every frame, however it got there: repaints of only the
// changed span, shrinking, and growth past twice the bitmap's length.
TEST(ShadowModelTest, BitmapsFollowEveryFrame)
{
    // Bitmaps of only 600×400 make the first frame (1024×724) outgrow them at once.
    Model model(600, 400);
    Shadows& s = model.shadows;
    const QRect windows[] = {
        {100, 100, 1000, 700}, // beyond the bitmaps: they grow
        {100, 100, 520, 320},  // shrinks
        {50, 40, 700, 500},    // grows within the bitmaps
        {0, 0, 5000, 3300},    // more than twice the bitmaps at once
        {0, 0, 4990, 3290},
        {10, 10, 20, 20},      // below the least frame
        {10, 10, 1500, 900},
    };
    for (const QRect& window : windows) {
        model.place(window.x(), window.y(), window.width(), window.height());
        SCOPED_TRACE(std::to_string(window.width()) + "x" + std::to_string(window.height()));
        // After each placement the bitmaps must be at least as large as the frame, whatever size
        // they started at.
        EXPECT_GE(s.bitmapWidth(), s.frame().width());
        EXPECT_GE(s.bitmapHeight(), s.frame().height());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bitmapMismatch(s, i, s.bitmap(i), qRgb(0, 0, 0)), "");
    }
    // The least frame is 2S + 2s each way.
    model.place(10, 10, 20, 20);
    // A 20×20 window plus 12 on each side would give 44, so the 50×50 frame shows the least size
    // being enforced.
    EXPECT_EQ(s.frame().size(), QSize(50, 50));

    // The colour goes into every pixel painted later.
    Shadows coloured;
    // Here the colour is set after the tables but before the bitmaps are created and the frame
    // placed, so every pixel is painted in it.
    coloured.buildTables(QImage(QStringLiteral(":/image/sprite")));
    coloured.setColor(QColor(200, 100, 50));
    coloured.createBitmaps(800, 600);
    // placeFrame takes the frame itself here, with no frameAround.
    coloured.placeFrame(0, 0, 400, 300);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bitmapMismatch(coloured, i, coloured.bitmap(i), qRgb(200, 100, 50)), "");
}

TEST(ShadowModelTest, OnlyWhatChangedIsRepaintedOrMoved)
{
    Model model;
    Shadows& s = model.shadows;
    typedef std::array<Shadows::StripAction, 4> Actions;
    // Keep leaves a strip alone, Move only repositions it, and Place repaints and positions it.
    const Shadows::StripAction K = Shadows::Keep, V = Shadows::Move, P = Shadows::Place;
    struct Case {
        const char* label;
        QRect frame;
        Actions actions; // top, right, bottom, left
    } cases[] = {
        {"first", {0, 0, 800, 600}, {P, P, P, P}},
        {"same", {0, 0, 800, 600}, {K, K, K, K}},
        {"moved", {30, 40, 800, 600}, {V, V, V, V}},
        {"wider", {30, 40, 900, 600}, {P, V, P, K}},
        {"taller", {30, 40, 900, 650}, {K, P, V, P}},
        {"moved and taller", {0, 0, 900, 700}, {V, P, V, P}},
        {"both", {0, 0, 1000, 800}, {P, P, P, P}},
    };
    // Each case starts from the frame the previous one left. "wider" (800 to 900 at the same
    // place) repaints top and bottom, moves the right strip and keeps the left; "taller" repaints
    // both sides, moves the bottom and keeps the top.
    for (const Case& c : cases) {
        const Actions actions = s.placeFrame(c.frame.x(), c.frame.y(), c.frame.width(), c.frame.height());
        EXPECT_EQ(actions, c.actions) << c.label;
        EXPECT_EQ(s.frame(), c.frame) << c.label;
    }
}

// ---- The windows

class ShadowWindowsTest : public ShadowedWindowTest {};

TEST_F(ShadowWindowsTest, StripsFollowTheMainWindow)
{
    // g_shadowEdge must agree with the model's edge.
    EXPECT_FALSE(g_shadows.isHidden());
    EXPECT_EQ(g_shadowEdge, g_shadows.edge());
    for (int i = 0; i < 4; ++i) {
        // Every strip is a frameless tool window that refuses focus, has a translucent background
        // and shows without activating.
        const Qt::WindowFlags f = strip(i)->windowFlags();
        EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool) << i;
        EXPECT_TRUE(f & Qt::FramelessWindowHint);
        EXPECT_TRUE(f & Qt::WindowDoesNotAcceptFocus);
        EXPECT_TRUE(strip(i)->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(strip(i)->testAttribute(Qt::WA_ShowWithoutActivating));
    }

    main->move(140, 120);
    // The strips follow asynchronously, so each change is waited for, up to 10 s.
    EXPECT_TRUE(test_support::waitFor([&] { return stripsFollow(); }, 10000)) << "move";
    main->resize(900, 560);
    EXPECT_TRUE(test_support::waitFor([&] { return stripsFollow(); }, 10000)) << "resize";
    main->setGeometry(60, 70, 700, 450);
    EXPECT_TRUE(test_support::waitFor([&] { return stripsFollow(); }, 10000)) << "move and resize";

    main->hide();
    EXPECT_TRUE(test_support::waitFor([&] { return stripsHidden(); }, 10000)) << "hide";
    main->show();
    EXPECT_TRUE(test_support::waitFor([&] { return stripsFollow(); }, 10000)) << "show";

    main->setWindowState(Qt::WindowMaximized);
    // Maximising hides the strips and marks g_shadows hidden; restoring must bring back both the
    // strips and the 700×450 size.
    EXPECT_TRUE(test_support::waitFor([&] { return stripsHidden(); }, 10000)) << "maximise";
    EXPECT_TRUE(g_shadows.isHidden());
    main->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(test_support::waitFor([&] { return stripsFollow() && main->size() == QSize(700, 450); }, 10000))
        << "restore";

    main->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(test_support::waitFor([&] { return stripsHidden(); }, 10000)) << "minimise";
}

TEST_F(ShadowWindowsTest, StripsShowTheModelsPixels)
{
    // Grabs each strip widget and converts it to premultiplied so bitmapMismatch accepts it; it
    // reports the first mismatch through ADD_FAILURE and stops.
    auto grabsMatch = [&](QRgb colour) {
        for (int i = 0; i < 4; ++i) {
            const QImage shot = strip(i)->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const std::string mismatch = bitmapMismatch(g_shadows, i, shot, colour);
            if (!mismatch.empty()) {
                ADD_FAILURE() << mismatch;
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(grabsMatch(qRgb(0, 0, 0)));
    main->resize(780, 520);
    ASSERT_TRUE(test_support::waitFor([&] { return stripsFollow(); }, 10000));
    EXPECT_TRUE(grabsMatch(qRgb(0, 0, 0)));

    // A colour change repaints everything in the new colour and places the strips again.
    g_shadows.setColor(QColor(40, 90, 200));
    // Checked without waiting: setColor places the strips again before it returns.
    EXPECT_TRUE(stripsFollow());
    EXPECT_TRUE(grabsMatch(qRgb(40, 90, 200)));
    // The shared model is put back to the active colour for later tests.
    g_shadows.setColor(g_activeShadowColor);
}

TEST_F(ShadowWindowsTest, WindowProcedureAnswersAndPassesOn)
{
    // The hit points come from the current frame; on the right strip the top and bottom corner
    // zones are one edge tall.
    const QRect f = g_shadows.frame();
    const int m = g_shadows.edge();
    struct HitCase {
        int index;
        int cy;
        LRESULT code;
    } hits[] = {
        {Shadows::Right, f.y() + m - 1, HTTOPRIGHT},
        {Shadows::Right, f.y() + m, HTRIGHT},
        {Shadows::Right, f.y() + f.height() - m - 1, HTRIGHT},
        {Shadows::Right, f.y() + f.height() - m, HTBOTTOMRIGHT},
        {Shadows::Left, f.y(), HTTOPLEFT},
        {Shadows::Left, f.y() + f.height() / 2, HTLEFT},
        {Shadows::Left, f.bottom(), HTBOTTOMLEFT},
        {Shadows::Top, f.y(), HTTOP},
        {Shadows::Bottom, f.bottom(), HTBOTTOM},
    };
    for (const HitCase& c : hits)
        EXPECT_EQ(SendMessageW(stripHwnd(c.index), WM_NCHITTEST, 0, MAKELPARAM(f.x() + 5, c.cy)), c.code)
            << c.index << " at " << c.cy;

    // The non-client mouse messages reach the main window unchanged; others stay with the strip.
    const LPARAM at = MAKELPARAM(f.right() - 3, f.y() + 200);
    const UINT passed[] = {WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK, WM_NCRBUTTONDOWN,
        WM_NCMBUTTONUP, WM_NCXBUTTONDOWN, WM_NCXBUTTONDBLCLK, WM_NCPOINTERUPDATE, WM_NCPOINTERUP, WM_NCMOUSEHOVER,
        WM_NCMOUSELEAVE};
    // Each message goes to the right strip with HTRIGHT and one point; the main window must
    // receive the same wParam and lParam.
    for (UINT msg : passed) {
        main->received.clear();
        SendMessageW(stripHwnd(Shadows::Right), msg, HTRIGHT, at);
        EXPECT_TRUE(main->hasReceived(msg, HTRIGHT, at)) << std::hex << msg;
    }
    // The other messages, two given only as raw numbers and WM_NCHITTEST among them, must not
    // reach the main window.
    for (UINT msg : {UINT(WM_NCACTIVATE), UINT(WM_MOVE), UINT(0x00AA), UINT(0x02A1), UINT(WM_NCHITTEST)}) {
        main->received.clear();
        SendMessageW(stripHwnd(Shadows::Right), msg, HTRIGHT, at);
        EXPECT_TRUE(main->received.empty()) << std::hex << msg;
    }

    // A right-button release on a strip opens the main window's system menu.
    win32sim::clearSentMessages();
    // The message log is searched for WM_SYSCOMMAND with SC_MOUSEMENU, sent to the main window's
    // handle with the same point.
    SendMessageW(stripHwnd(Shadows::Bottom), WM_NCRBUTTONUP, HTBOTTOM, at);
    bool menu = false;
    for (const win32sim::SentMessage& m : win32sim::sentMessages())
        menu = menu || (m.hwnd == main->psHwnd() && m.message == WM_SYSCOMMAND && m.wParam == SC_MOUSEMENU && m.lParam == at);
    EXPECT_TRUE(menu);

    // Without a main window the mouse messages get 0 and go nowhere.
    PsApplication::psSetMainWindow(nullptr);
    // With no main window set, the strip answers 0 and nothing is forwarded; the main window is
    // then set again for the steps that follow.
    main->received.clear();
    EXPECT_EQ(SendMessageW(stripHwnd(Shadows::Right), WM_NCLBUTTONDOWN, HTRIGHT, at), 0);
    EXPECT_TRUE(main->received.empty());
    PsApplication::psSetMainWindow(main);

    // While disabled, the strips do the default.
    g_shadowsDisabled = true;
    // Disabled, a strip answers hit tests with HTCLIENT instead of a resize zone.
    EXPECT_EQ(SendMessageW(stripHwnd(Shadows::Right), WM_NCHITTEST, 0, at), HTCLIENT);
    main->received.clear();
    SendMessageW(stripHwnd(Shadows::Right), WM_NCLBUTTONDOWN, HTRIGHT, at);
    EXPECT_TRUE(main->received.empty());
    // Reset so later tests see enabled shadows.
    g_shadowsDisabled = false;

    // Closing a strip closes the main window; the strip itself stays.
    EXPECT_EQ(SendMessageW(stripHwnd(Shadows::Left), WM_CLOSE, 0, 0), 0);
    // The close reached the main window, which is hidden, while the left strip window still
    // exists.
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(strip(Shadows::Left) != nullptr);
}

TEST_F(ShadowWindowsTest, DraggingAStripResizesTheMainWindow)
{
    // A work area that leaves the drags room, except where a row runs into its edges.
    win32sim::setMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 40, 1000, 1000}}});
    // The window sits inside the work area, whose RECT is left 0, top 40, right 1000, bottom 1000.
    main->setGeometry(200, 150, 600, 400);
    ASSERT_TRUE(test_support::waitFor([&] { return stripsFollow(); }, 10000));
    const int m = g_shadows.edge();
    // One drag: the strip, the press point in its own coordinates, the mouse movement, and the
    // geometry expected afterwards. Each case starts from the geometry the previous one left.
    // "right edge wider" moves 60 across and 13 down, but only the width changes, from 600 to 660.
    // Moving −400 from 660 would leave 260, yet it stops at 500. The clamped cases end at the work
    // area: 160 + 840 = 1000 on the right, y 40 at the top, 40 + 960 = 1000 at the bottom.
    struct Case {
        const char* label;
        int index;
        QPoint at; // in the strip
        QPoint delta;
        QRect result;
    } cases[] = {
        {"right edge wider", Shadows::Right, {m / 2, 200}, {60, 13}, {200, 150, 660, 400}},
        {"right edge narrower, down to the least width", Shadows::Right, {m / 2, 200}, {-400, 0},
            {200, 150, 500, 400}},
        {"bottom right corner", Shadows::Right, {m / 2, 400 + 2 * m - 2}, {40, 30}, {200, 150, 540, 430}},
        {"left edge", Shadows::Left, {m / 2, 200}, {-50, 0}, {150, 150, 590, 430}},
        {"top edge", Shadows::Top, {100, m / 2}, {9, -20}, {150, 130, 590, 450}},
        {"top left corner", Shadows::Left, {m / 2, 1}, {10, 10}, {160, 140, 580, 440}},
        {"bottom edge", Shadows::Bottom, {100, m / 2}, {0, -200}, {160, 140, 580, 300}},
        {"right edge stops at the work area's right edge", Shadows::Right, {m / 2, 100}, {500, 0},
            {160, 140, 840, 300}},
        {"top edge stops at the work area's top", Shadows::Top, {100, m / 2}, {0, -300}, {160, 40, 840, 400}},
        {"bottom edge stops at the work area's bottom", Shadows::Bottom, {100, m / 2}, {0, 900},
            {160, 40, 840, 960}},
        {"left edge stops at the work area's left edge", Shadows::Left, {m / 2, 100}, {-400, 0},
            {0, 40, 1000, 960}},
    };
    for (const Case& c : cases) {
        drag(strip(c.index), c.at, c.delta);
        EXPECT_TRUE(test_support::waitFor([&] { return main->geometry() == c.result; }, 10000))
            << c.label << ": " << main->geometry().x() << "," << main->geometry().y() << " "
            << main->width() << "x" << main->height();
        // After every drag the strips must catch up with the new geometry before the next case.
        EXPECT_TRUE(test_support::waitFor([&] { return stripsFollow(); }, 10000)) << c.label;
    }

    // After the release the mouse moves nothing.
    const QRect before = main->geometry();
    // The event reports the left button as held, yet the drag ended with the release, so the
    // geometry must not change.
    QMouseEvent move(QEvent::MouseMove, QPoint(5, 5), strip(Shadows::Right)->mapToGlobal(QPoint(80, 5)),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip(Shadows::Right), &move);
    settle();
    EXPECT_EQ(main->geometry(), before);
    // The default monitors are restored for later tests.
    win32sim::setMonitors({});
}

TEST_F(ShadowWindowsTest, CursorFollowsTheZone)
{
    const int m = g_shadows.edge();
    // The right and left strips span the frame's height h, so y 1 and h − 1 fall in the corner
    // zones.
    const int h = strip(Shadows::Right)->height();
    struct Case {
        int index;
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {
        {Shadows::Right, {m / 2, 1}, Qt::SizeBDiagCursor},
        {Shadows::Right, {m / 2, h / 2}, Qt::SizeHorCursor},
        {Shadows::Right, {m / 2, h - 1}, Qt::SizeFDiagCursor},
        {Shadows::Left, {m / 2, 1}, Qt::SizeFDiagCursor},
        {Shadows::Left, {m / 2, h - 1}, Qt::SizeBDiagCursor},
        {Shadows::Top, {50, m / 2}, Qt::SizeVerCursor},
        {Shadows::Bottom, {50, m / 2}, Qt::SizeVerCursor},
    };
    for (const Case& c : cases) {
        QWidget* s = strip(c.index);
        // A move with no button pressed only updates the cursor for the zone under it.
        QMouseEvent move(QEvent::MouseMove, c.at, s->mapToGlobal(c.at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
        EXPECT_EQ(s->cursor().shape(), c.shape) << c.index << " at " << c.at.y();
    }
}

// Several main windows in one process, one after the other: each gets working shadows.
TEST_F(ShadowWindowsTest, ANewMainWindowGetsShadowsAgain)
{
    // The main window is unset before it is deleted, and after settling no top strip remains.
    PsApplication::psSetMainWindow(nullptr);
    delete main;
    main = nullptr;
    settle();
    EXPECT_EQ(strip(Shadows::Top), nullptr);

    main = new RecordingWindow;
    main->resize(640, 420);
    // winId() creates the native window before the frameless set-up, then size and first show, the
    // same order the focus test uses.
    main->winId();
    main->psInitFrameless();
    main->psInitSize();
    main->psFirstShow();
    ASSERT_TRUE(test_support::waitFor([&] { return stripsFollow(); }, 10000));
    const QRect f = g_shadows.frame();
    // The frame's top-right point must again give HTTOPRIGHT, proving the new strips are wired to
    // the new main window.
    EXPECT_EQ(SendMessageW(stripHwnd(Shadows::Right), WM_NCHITTEST, 0, MAKELPARAM(f.right(), f.y())), HTTOPRIGHT);
    main->received.clear();
    SendMessageW(stripHwnd(Shadows::Top), WM_NCLBUTTONDOWN, HTTOP, MAKELPARAM(f.x() + 20, f.y()));
    EXPECT_TRUE(main->hasReceived(WM_NCLBUTTONDOWN, HTTOP, MAKELPARAM(f.x() + 20, f.y())));
}

} // namespace

namespace {

// Warnings that Qt logs during the focus test, collected by recordWarning.
QStringList g_qtWarnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Debug and info output and the "This plugin does not support" messages are ignored; anything
    // else counts as a failure.
    if (type != QtDebugMsg && type != QtInfoMsg && !text.contains("This plugin does not support"))
        g_qtWarnings << text;
}

// The strips take no focus: neither their first show (the test platform activates every window it
// shows) nor an activation message asks Qt to activate one.
TEST(ShadowFocusTest, TheStripsAreNeverAskedToTakeFocus)
{
    TestApplication::get()->psInstallEventFilter();
    g_qtWarnings.clear();
    // The previous handler is kept so it can be restored before the assertions.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    auto* main = new frameless_test::RecordingWindow;
    main->resize(600, 400);
    main->winId();
    main->psInitFrameless();
    main->psInitSize();
    main->psFirstShow();
    frameless_test::settle();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(SetForegroundWindow(static_cast<HWND>(g_shadows.window(i)->winId()))) << i;
    for (int i = 0; i < 4; ++i)
        SendMessageW(static_cast<HWND>(g_shadows.window(i)->winId()), WM_ACTIVATE, WA_ACTIVE, 0);
    frameless_test::settle();
    qInstallMessageHandler(previous);
    // Any collected warning fails the test, with all of them joined in the message.
    EXPECT_TRUE(g_qtWarnings.isEmpty()) << g_qtWarnings.join("\n").toStdString();
    // The main window is unset before deletion, as in the test above.
    PsApplication::psSetMainWindow(nullptr);
    delete main;
    frameless_test::settle();
}

} // namespace
