// The notification-area icon with its menu: "打开客户端" shows the main window, "退出" ends the program.
#pragma once

#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

// Hides the window to the tray where the desktop has one; on a desktop without one (many Linux
// desktops) it is minimised instead, so that the task bar still brings it back.
void hideToTray(QWidget* window);

class SystemTray : public QSystemTrayIcon {
    Q_OBJECT
public:
    explicit SystemTray(QObject* parent = nullptr);
    ~SystemTray() override;

signals:
    void showWidget();
    void closeApp();

public slots:
    void doshowWidget();
    void docloseApp();

private:
    void initMenu();
    void initConnections();

    // The menu has no parent: the icon alone owns it.
    QMenu* m_menu = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_quitAction = nullptr;
};
