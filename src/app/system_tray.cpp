/*
 * Builds the tray icon and its two-item menu, and turns each item's trigger into the icon's own
 * showWidget or closeApp signal, which the main window connects to; hideToTray chooses between
 * hiding and minimising.
 */
#include "app/system_tray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QWidget>

void hideToTray(QWidget* window)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        window->hide();
    else
        window->showMinimized();
}

SystemTray::SystemTray(QObject* parent)
    : QSystemTrayIcon(parent)
{
    initMenu();
    initConnections();
}

SystemTray::~SystemTray()
{
    // The menu has no parent and is deleted here; the actions have the icon as parent, and
    // deleting them here takes them out of its children first.
    delete m_menu;
    delete m_openAction;
    delete m_quitAction;
}

void SystemTray::initMenu()
{
    setIcon(QIcon(QStringLiteral(":/image/tray")));
    m_menu = new QMenu;
    setContextMenu(m_menu);
    setVisible(true);
    m_openAction = new QAction(this);
    m_quitAction = new QAction(this);
    m_openAction->setText(QStringLiteral("打开客户端"));
    m_quitAction->setText(QStringLiteral("退出"));
    m_menu->addAction(m_openAction);
    m_menu->addSeparator();
    m_menu->addAction(m_quitAction);
    setContextMenu(m_menu);
}

void SystemTray::initConnections()
{
    // Each slot only re-emits, so outside code connects to the icon's two signals and never to the
    // actions.
    connect(m_openAction, &QAction::triggered, this, &SystemTray::doshowWidget);
    connect(m_quitAction, &QAction::triggered, this, &SystemTray::docloseApp);
}

void SystemTray::doshowWidget() { emit showWidget(); }

void SystemTray::docloseApp() { emit closeApp(); }
