/*
 * Tests a frameless, translucent dialog: where its widgets sit and what they say, that both of its
 * buttons end it as rejected, and which of its points start a window drag. Each point is checked
 * twice, once by the native hit-test answer and once by a simulated drag. A second fixture builds
 * on the shadowed main-window fixture and loads the program's style sheet from resources. It then
 * compares grabbed pixels of the dialog and of the four shadow strips with their source pictures.
 */
#include "frameless_window.h"
#include "mouse_drag.h"
#include "test_app.h"
#include "wait.h"

#include "app/info_dlg.h"
#include "app/window_shadows.h"
#include "windows.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

// The style sheet lives in the program's library like the images.
static void initStyleResources() { Q_INIT_RESOURCE(qss); }

namespace {

using frameless_test::settle;
using frameless_test::ShadowedWindowTest;

class InfoDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication::get();
        dlg.reset(new infoDlg);
        dlg->move(100, 80);
        dlg->show();
        // The wait covers both the show and the move, so later position checks start from the
        // known place (100, 80).
        ASSERT_TRUE(test_support::waitFor([&] { return dlg->isVisible() && dlg->pos() == QPoint(100, 80); }));
    }
    void TearDown() override
    {
        // Resetting deletes the dialog; settle then lets deferred deletions and posted events from
        // it run before the next test.
        dlg.reset();
        settle();
    }
    template <class T>
    T* child(const char* name) const
    {
        // Finds a descendant of type T by object name, giving null when none matches.
        return dlg->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<infoDlg> dlg;
};

TEST_F(InfoDlgTest, Widgets)
{
    EXPECT_EQ(dlg->objectName(), QStringLiteral("updateDlg"));
    // Frameless and nothing else; a window without a parent is a window of its own.
    EXPECT_EQ(dlg->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    EXPECT_TRUE(dlg->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dlg->size(), QSize(600, 380));
    EXPECT_TRUE(dlg->windowIcon().pixmap(16, 16).isNull()); // its file is in no resource
    EXPECT_EQ(dlg->contentsMargins(), QMargins(10, 10, 10, 10));
    auto* stack = dlg->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->objectName().isEmpty());
    // The stack sits inside the 10-pixel margins and below the header: its right edge 10+580=590
    // and bottom 60+310=370 leave 10 pixels to the 600x380 dialog's edges.
    EXPECT_EQ(stack->geometry(), QRect(10, 60, 580, 310));
    EXPECT_EQ(stack->currentWidget(), child<QWidget>("pageInfo"));
    EXPECT_EQ(child<QPushButton>("btn_closeSetuper")->geometry(), QRect(562, 20, 18, 18));
    // Label and button positions are relative to the page, so in dialog coordinates the label's
    // corner is at (10+180, 60+70).
    EXPECT_EQ(child<QLabel>("lb_info")->pos(), QPoint(180, 70));
    EXPECT_EQ(child<QLabel>("lb_info")->text(), QStringLiteral("   当前未检测到设备"));
    EXPECT_EQ(child<QPushButton>("pb_ok")->pos(), QPoint(240, 190));
    EXPECT_EQ(child<QPushButton>("pb_ok")->text(), QStringLiteral("确定"));
}

TEST_F(InfoDlgTest, BothButtonsReject)
{
    for (const char* name : {"btn_closeSetuper", "pb_ok"}) {
        dlg->open();
        // Setting Accepted before each click means a Rejected result can only come from that
        // click.
        dlg->setResult(QDialog::Accepted);
        // A fresh spy each round counts only this round's click.
        QSignalSpy finished(dlg.get(), &QDialog::finished);
        QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton);
        ASSERT_EQ(finished.count(), 1) << name;
        EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Rejected)) << name;
        EXPECT_EQ(dlg->result(), int(QDialog::Rejected)) << name;
        EXPECT_FALSE(dlg->isVisible()) << name;
    }
}

// A press drags the dialog over its background and its page, but not over a button or the label,
// which passes its presses on to the dialog.
TEST_F(InfoDlgTest, WherePressingDrags)
{
    // Points are in dialog coordinates built from the page offset (10, 60) plus a child's
    // position; (589, 369) is the last pixel inside the stack, whose corner is at 590x370.
    struct Case {
        const char* label;
        QPoint at; // in the dialog
        bool drags;
    } cases[] = {
        {"shadow margin", {4, 4}, true},
        {"header", {300, 30}, true},
        {"empty page", {40, 100}, true},
        {"page's last pixel", {589, 369}, true},
        {"label", {10 + 180 + 20, 60 + 70 + 5}, false},
        {"OK button", {10 + 240 + 10, 60 + 190 + 10}, false},
        {"close button", {562 + 9, 20 + 9}, false},
    };
    const HWND hwnd = static_cast<HWND>(dlg->winId());
    for (const Case& c : cases) {
        const QPoint global = dlg->mapToGlobal(c.at);
        // WM_NCHITTEST takes screen coordinates packed into lParam, hence mapToGlobal; HTCAPTION
        // makes the window system treat a press there as a title-bar drag.
        EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y())),
            c.drags ? HTCAPTION : HTCLIENT)
            << c.label;

        const QPoint start = dlg->pos();
        test_support::dragWithLeftButton(dlg.get(), c.at, QPoint(30, 20));
        if (c.drags) {
            // A caption drag moves the window through the window system, so the new position is
            // waited for rather than read at once.
            EXPECT_TRUE(test_support::waitFor([&] { return dlg->pos() == start + QPoint(30, 20); }, 10000))
                << c.label;
        }
        // Letting remaining events run before the check also catches a move that arrives late for
        // a point that should not drag.
        settle();
        EXPECT_EQ(dlg->pos(), start + (c.drags ? QPoint(30, 20) : QPoint())) << c.label;
        if (!dlg->isVisible())
            dlg->show(); // the close button closed it
    }
}

// With the program's style sheet the translucent windows keep their own pictures: no solid
// background of the global rules covers the dialog's shadow or the shadow strips.
class StyledWindowsTest : public ShadowedWindowTest {
protected:
    void SetUp() override
    {
        ShadowedWindowTest::SetUp();
        // The style sheet is set after the main window and its strips exist, so it reaches widgets
        // that are already shown.
        initStyleResources();
        QFile style(QStringLiteral(":/qss/qssmain"));
        ASSERT_TRUE(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    }
    void TearDown() override
    {
        // Clearing the application-wide sheet keeps it out of later tests.
        qApp->setStyleSheet(QString());
        ShadowedWindowTest::TearDown();
    }
};

TEST_F(StyledWindowsTest, TranslucentWindowsKeepTheirPictures)
{
    infoDlg dlg;
    dlg.show();
    settle();
    const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage picture = QImage(QStringLiteral(":/image/background")).convertToFormat(QImage::Format_ARGB32);
    // The dialog's corners lie in its shadow margin and must stay fully transparent; (5, 190) in
    // the left margin is only partly covered.
    EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(shot.pixel(599, 379)), 0);
    EXPECT_LT(qAlpha(shot.pixel(5, 190)), 255);
    // Over the page and around the label the panel of the picture shows.
    for (const QPoint& p : {QPoint(40, 100), QPoint(300, 300), QPoint(589, 369), QPoint(10 + 180 + 1, 60 + 70 + 1)})
        EXPECT_EQ(shot.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();

    for (int i = 0; i < 4; ++i) {
        // The grab is converted to premultiplied ARGB so its raw pixel words can be compared
        // directly with the strip's bitmap; ASSERT stops at the first differing pixel.
        const QImage strip = g_shadows.window(i)->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage& bitmap = g_shadows.bitmap(i);
        for (int r = 0; r < strip.height(); ++r)
            for (int c = 0; c < strip.width(); ++c)
                ASSERT_EQ(reinterpret_cast<const QRgb*>(strip.constScanLine(r))[c],
                    reinterpret_cast<const QRgb*>(bitmap.constScanLine(r))[c])
                    << i << " at " << c << "," << r;
    }
}

} // namespace
