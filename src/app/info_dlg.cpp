/*
 * A fixed-size, frameless, see-through dialog that shows a single information page with a message
 * and an OK button. The OK button and the corner close button both reject the dialog. paintEvent
 * stretches a background pixmap over the whole dialog. For dragging, nativeEvent answers Windows
 * hit tests with HTCAPTION wherever no child other than the current page lies under the pointer,
 * so Windows itself moves the window. Mouse presses go to psDragByHitTest first and reach QDialog
 * only when it declines them.
 */
#include "app/info_dlg.h"
#include "app/pswindow.h"

#include "common/frameless_drag.h"
#include "resources/image_resources.h"

#include "windows.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

infoDlg::infoDlg(QWidget* parent)
    : QDialog(parent, Qt::WindowFlags())
{
    psInitImageResources();
    setObjectName(QStringLiteral("updateDlg"));
    setFixedSize(600, 380);
    setWindowFlags(Qt::FramelessWindowHint);
    // Together with the frameless hint, this lets the pixmap's transparent parts show what lies
    // behind the dialog.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/velmora/icon.png")));
    setContentsMargins(m_borderWidth, m_borderWidth, m_borderWidth, m_borderWidth);

    btn_closeSetuper = new QPushButton(this);
    btn_closeSetuper->setObjectName(QStringLiteral("btn_closeSetuper"));
    btn_closeSetuper->move(562, 20);
    btn_closeSetuper->setFixedSize(18, 18);
    connect(btn_closeSetuper, SIGNAL(clicked()), this, SLOT(on_btn_closeSetuper_clicked()));

    m_pages = new QStackedWidget(this);
    m_pages->move(10, 60);
    m_pages->setFixedSize(580, 310);
    m_pages->setContentsMargins(0, 0, 0, 0);

    pageInfo = new QFrame(m_pages);
    pageInfo->setObjectName(QStringLiteral("pageInfo"));
    pageInfo->setFixedSize(580, 310);
    pageInfo->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(pageInfo);

    lb_info = new QLabel(pageInfo);
    lb_info->setObjectName(QStringLiteral("lb_info"));
    lb_info->move(180, 70);
    lb_info->setText(QStringLiteral("   当前未检测到设备"));
    lb_info->adjustSize(); // wide enough for the text in the style sheet's font

    pb_ok = new QPushButton(pageInfo);
    pb_ok->setObjectName(QStringLiteral("pb_ok"));
    pb_ok->move(240, 190);
    pb_ok->setText(QStringLiteral("确定"));
    connect(pb_ok, SIGNAL(clicked()), this, SLOT(on_pb_ok_clicked()));
}

infoDlg::~infoDlg() = default;

void infoDlg::on_btn_closeSetuper_clicked() { reject(); }

void infoDlg::on_pb_ok_clicked() { reject(); }

void infoDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/image/background")));
}

bool infoDlg::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    const MSG* msg = psWindowsMessage(eventType, message);
    if (!msg || msg->message != WM_NCHITTEST)
        return false;
    // lParam holds screen coordinates, and subtracting the dialog's top-left makes them local: a
    // pointer at (700, 300) over a dialog at (500, 200) gives (200, 100).
    const QPoint p = QPoint(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)) - geometry().topLeft();
    QWidget* child = childAt(p);
    // Over the button or the label, childAt returns that widget and the hit test stays normal, so
    // clicks still reach it. Over an empty part of the page, or over no child at all, the area
    // acts as a caption.
    if (child && child != m_pages->currentWidget())
        return false;
    if (result)
        *result = HTCAPTION;
    return true;
}

// Presses that no child takes (a label passes them on) arrive here; the hit test at the point
// decides whether they drag.
void infoDlg::mousePressEvent(QMouseEvent* event)
{
    if (!psDragByHitTest(this, event))
        QDialog::mousePressEvent(event);
}
