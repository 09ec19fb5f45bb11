/*
 * A frameless, translucent modal dialog offering the newer release: a version label over a stacked
 * widget whose first page holds the release notes and buttons to postpone or start. The
 * constructor reads g_updateVersion and g_updateDescription, so they must be set before it;
 * setInfo supplies the answer object and firmware version that ExecUpdater hands to
 * updaterArguments. Starting launches the updater, asks the host to quit and accepts; a refused
 * launch switches to a failure page built on first use. nativeEvent answers WM_NCHITTEST through
 * hitTest, so bare areas drag the window and, when resizable, edges resize it.
 */
#include "update/update_dialog.h"

#include "common/frameless_drag.h"
#include "common/seams.h"
#include "common/top_level_window.h"
#include "resources/image_resources.h"
#include "update/updater.h"

#include "include/base/cef_logging.h"

#include <QDebug>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

updateDlg::updateDlg(QWidget* parent)
    : QDialog(parent)
{
    psInitImageResources();
    setObjectName(QStringLiteral("updateDlg"));
    setFixedSize(375, 304);
    setWindowFlags(Qt::FramelessWindowHint);
    // With a translucent background, what paintEvent leaves transparent stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/velmora/icon.png")));

    closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("btn_closeSetuper"));
    closeButton->move(350, 5);
    closeButton->setFixedSize(15, 15);

    versionLabel = new QLabel(this);
    versionLabel->setObjectName(QStringLiteral("lb_text"));
    versionLabel->setGeometry(10, 110, 140, 20);
    versionLabel->setText(g_updateVersion);
    versionLabel->setAlignment(Qt::AlignCenter);

    // The stack is created after the label and would cover it; the raise below puts the label back
    // on top.
    stackedWidget = new QStackedWidget(this);
    stackedWidget->move(10, 50);
    stackedWidget->setFixedSize(355, 284);
    stackedWidget->setContentsMargins(0, 0, 0, 0);

    firstPage = new QFrame(stackedWidget);
    firstPage->setObjectName(QStringLiteral("pageFirst"));
    firstPage->setFixedSize(580, 310);
    firstPage->setContentsMargins(0, 0, 0, 0);

    auto* notes = new QTextEdit(firstPage);
    notes->setObjectName(QStringLiteral("textEdit"));
    notes->move(2, 100);
    notes->setFixedSize(345, 100);
    notes->setReadOnly(true);
    notes->setPlainText(g_updateDescription);
    // Must follow setPlainText: the cursor selects all existing paragraphs and gives each a
    // 10-pixel bottom margin.
    QTextCursor everything(notes->document());
    everything.select(QTextCursor::Document);
    QTextBlockFormat paragraph;
    paragraph.setBottomMargin(10);
    everything.mergeBlockFormat(paragraph);

    cancelButton = new QPushButton(QStringLiteral("下次提醒"), firstPage);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->move(155, 210);
    startButton = new QPushButton(QStringLiteral("开始升级"), firstPage);
    startButton->setObjectName(QStringLiteral("uninstallButton"));
    startButton->move(260, 210);

    stackedWidget->addWidget(firstPage);
    // The label lies over the page; it stays a widget of its own for the hit test.
    versionLabel->raise();

    // Close and cancel both reject, so exec ends without a launch.
    connect(closeButton, &QPushButton::clicked, this, &updateDlg::on_btn_closeSetuper_clicked);
    connect(cancelButton, &QPushButton::clicked, this, &updateDlg::on_btn_closeSetuper_clicked);
    connect(startButton, &QPushButton::clicked, this, &updateDlg::ExecUpdater);
}

updateDlg::~updateDlg() = default;

void updateDlg::setInfo(const QJsonObject& ret, const QString& version)
{
    this->ret = ret;
    this->version = version;
}

// Shows the label again, which the failure page hides.
void updateDlg::showFirstPage()
{
    stackedWidget->setCurrentWidget(firstPage);
    versionLabel->show();
}

void updateDlg::on_btn_closeSetuper_clicked() { reject(); }

void updateDlg::on_pb_ok_clicked() { reject(); }

void updateDlg::ExecUpdater()
{
    // Not silent, so --SilentUpgrade is left out; the log shows the items unquoted while the
    // launch quotes them.
    const QStringList items = updaterArguments(ret, version, false);
    qDebug() << version;
    LOG(INFO) << "Application Info: executing " << updaterProgramPath().toStdString() << " "
              << updaterArgumentText(items).toStdString();
    // A refused launch keeps the program running and the dialog open on the failure page; only a
    // started updater leads to the host's quit.
    if (!shellStarted(launchUpdater(items))) {
        showLaunchFailure();
        return;
    }
    if (UpdateHost* host = updateHost())
        host->quitForUpdater();
    // The quit ends the modal run too; this also closes the dialog when a quit was requested before.
    accept();
}

void updateDlg::showLaunchFailure()
{
    // Built on first use; later calls only switch to it.
    if (!failurePage) {
        failurePage = new QFrame(stackedWidget);
        failurePage->setObjectName(QStringLiteral("failurePage"));
        failureLabel = new QLabel(QStringLiteral("升级程序无法启动，没有进行升级。程序将继续运行，请稍后再试。"), failurePage);
        failureLabel->setObjectName(QStringLiteral("failureText"));
        failureLabel->setGeometry(20, 100, 315, 80);
        failureLabel->setAlignment(Qt::AlignCenter);
        failureLabel->setWordWrap(true);
        failureCloseButton = new QPushButton(QStringLiteral("关闭"), failurePage);
        failureCloseButton->setObjectName(QStringLiteral("failureCloseButton"));
        failureCloseButton->move(155, 210);
        connect(failureCloseButton, &QPushButton::clicked, this, &updateDlg::on_btn_closeSetuper_clicked);
        stackedWidget->addWidget(failurePage);
    }
    // The version label lies over the stack and would show on top of the failure text.
    versionLabel->hide();
    stackedWidget->setCurrentWidget(failurePage);
    failureCloseButton->setFocus();
}

void updateDlg::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The pixmap is loaded on every paint and stretched over the whole dialog; downloadLook picks
    // which of two backgrounds.
    painter.drawPixmap(rect(), QPixmap(downloadLook ? QStringLiteral(":/image/bg_downlode") : QStringLiteral(":/image/bg_update")));
}

// Points over a child other than the current page return false so that child gets the mouse; the
// page and bare background answer HTCAPTION and drag. When resizable and not maximized, a band of
// borderWidth pixels, open at both ends, gives edge codes, and corners are checked last so they
// win: with borderWidth 5 and width 375, x=3 is left, x=372 right, x=0 neither; x=3, y=2 gives
// HTTOPLEFT.
bool updateDlg::hitTest(const QPoint& point, LRESULT* answer) const
{
    const QWidget* child = childAt(point);
    if (child && child != stackedWidget->currentWidget())
        return false;
    LRESULT code = HTCAPTION;
    if (resizable && !isMaximized()) {
        const int b = borderWidth, w = width(), h = height(), x = point.x(), y = point.y();
        const bool left = 0 < x && x < b, right = w - b < x && x < w;
        const bool top = 0 < y && y < b, bottom = h - b < y && y < h;
        if (left)
            code = HTLEFT;
        if (right)
            code = HTRIGHT;
        if (top)
            code = HTTOP;
        if (bottom)
            code = HTBOTTOM;
        if (left && top)
            code = HTTOPLEFT;
        if (right && top)
            code = HTTOPRIGHT;
        if (left && bottom)
            code = HTBOTTOMLEFT;
        if (right && bottom)
            code = HTBOTTOMRIGHT;
    }
    *answer = code;
    return true;
}

bool updateDlg::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    const MSG* msg = psWindowsMessage(eventType, message);
    if (!msg || msg->message != WM_NCHITTEST)
        return false;
    // The message carries signed screen coordinates; subtracting pos() makes them widget-local for
    // childAt.
    const QPoint point = QPoint(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)) - pos();
    LRESULT answer = 0;
    if (!hitTest(point, &answer))
        return false;
    // A null result still counts as handled; the code is just not stored.
    if (result)
        *result = long(answer);
    return true;
}

// Presses that no child takes arrive here; the hit test at the point decides whether they drag.
void updateDlg::mousePressEvent(QMouseEvent* event)
{
    if (!psDragByHitTest(this, event))
        QDialog::mousePressEvent(event);
}
