// Doubles of the program's hosts of the browser bridge and of the update dialog (common/seams.h):
// they record what that code asks of the program. HostScope registers one for a scope.
#pragma once

#include "common/seams.h"

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace test_support {

// Registers host (null: none) in place of the registered one, and that one again at the end.
template <typename Host, Host* (*Set)(Host*)>
class HostScope {
public:
    explicit HostScope(Host* host)
        : m_replaced(Set(host))
    {
    }
    ~HostScope() { Set(m_replaced); }
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    Host* const m_replaced;
};
using BridgeHostScope = HostScope<BridgeHost, &setBridgeHost>;
using UpdateHostScope = HostScope<UpdateHost, &setUpdateHost>;

class RecordingBridgeHost : public BridgeHost {
public:
    bool pageRoots(QString* page, QString* image) const override
    {
        if (!hasRoots)
            return false;
        if (page)
            *page = pageRoot;
        if (image)
            *image = imageRoot;
        return true;
    }
    QString confValue(const QString& key) const override { return conf.value(key); }
    void writeBackPageFiles() override { calls << "write back"; }
    bool hideMainWindow(QWidget* window) override
    {
        const bool main = window && window == mainWindow;
        calls << (main ? "hide the main window" : "not the main window");
        return main;
    }
    void popupActivated(PopWidget* popup) override
    {
        calls << "popup activated";
        activated = popup;
    }

    // False: as while there is no application.
    bool hasRoots = true;
    QString pageRoot;
    QString imageRoot;
    QMap<QString, QString> conf;
    QWidget* mainWindow = nullptr;
    QStringList calls;
    PopWidget* activated = nullptr;
};

class RecordingUpdateHost : public UpdateHost {
public:
    bool mainWindowPlace(QPoint* pos, QSize* size) const override
    {
        if (place.isNull())
            return false;
        *pos = place.topLeft();
        *size = place.size();
        return true;
    }
    void quitForUpdater() override { ++quits; }

    // Null: no main window.
    QRect place;
    int quits = 0;
};

} // namespace test_support
