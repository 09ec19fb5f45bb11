// What the code below the application shell needs of the program above it. The device code, the
// browser bridge and the update code call these interfaces; the program implements them and hands
// them in here, so that no lower folder includes or links a higher one:
// - DeviceLookup: the main window's device list and page files, the macro output and the
//   application's input devices, for the device code;
// - DeviceEventSink: the device code's events, for the pages (the client handler's senders);
// - DeviceFilterHost: what the capture loop (DEVICE_FILTER) reads and hands over;
// - BridgeHost: the application's page roots and configuration and the main window's part in the
//   page requests, for the browser bridge;
// - UpdateHost: the main window's place and quit, for the update dialog.
//
// The program registers its own explicitly as it starts, before anything can call them: the event
// sink once the client handler exists (programMain), the others just before the main window is
// made (Application::startApp), which makes the first device binding, page view and dialog. Its
// objects resolve the main window, the application and the handler at each call; those may be
// absent (before they are made, and from their destruction on), and each operation says what it
// then answers. Tests register doubles, or the program's own, through the same functions.
//
// Registration: any thread; each setter answers the one it replaces (null when none was
// registered). A registered object lives until it is replaced and no call through it runs any
// more. The getters answer the registered one, null when none is; any thread.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>

struct InputDeviceList;
struct MacroTask;
class PopWidget;
class QPoint;
class QSize;
class QWidget;

class DeviceLookup {
public:
    // Version -> device object of the main window's device list; a copy, whole. Empty when the
    // list is empty and when there is no main window. Any thread.
    virtual QMap<QString, QJsonObject> devicesByVersion() const = 0;
    // Path -> text of the files in the main window's page-file cache. Empty when none is cached
    // and when there is no main window. Any thread.
    virtual QMap<QString, QString> pageFiles() const = 0;
    // Replaces the main window's device list with the one the vendor library reports now; nothing
    // without a main window. From the vendor library's thread and the GUI thread.
    virtual void refreshDevices() = 0;
    // Ends the macro output of the main window's worker; nothing without a main window. Any thread.
    virtual void stopMacroOutput() = 0;
    // Replaces the application's present keyboards and mice whole; nothing without the
    // application (also while there is no main window). From the vendor library's thread.
    virtual void setInputDevices(const InputDeviceList& devices) = 0;

protected:
    // Registering hands no ownership over.
    ~DeviceLookup() = default;
};

DeviceLookup* setDeviceLookup(DeviceLookup* lookup);
DeviceLookup* deviceLookup();

class DeviceEventSink {
public:
    // The vendor library's device event, with its code, for the main page; after the list is
    // refreshed. Nothing while there is no handler. From the vendor library's thread.
    virtual void devicesChanged(int code) = 0;
    // A data report of the first listed device: its first 8 bytes as 16 lower-case hex digits.
    // Nothing while there is no handler. From the vendor library's thread.
    virtual void deviceInput(const QString& hex) = 0;
    // One step recorded by the key-track hook (kind, value, scan code, extended flag). Nothing
    // while there is no handler. On the thread that runs the hook.
    virtual void macroItem(const QString& a, const QString& b, const QString& c, const QString& d) = 0;

protected:
    ~DeviceEventSink() = default;
};

DeviceEventSink* setDeviceEventSink(DeviceEventSink* sink);
DeviceEventSink* deviceEventSink();

// What the capture loop needs of the program: the page-file cache, the key-name table, the present
// input devices and the macro worker (the main window's and the application's in the program).
class DeviceFilterHost {
public:
    virtual ~DeviceFilterHost() = default;
    // The text of the file at path (relative to the program folder) through the page-file cache;
    // false when it cannot be read.
    virtual bool mappingText(const QString& path, QString* text) = 0;
    virtual QString hidCodeOfKey(const QString& key) = 0;
    virtual InputDeviceList inputDevices() = 0;
    // Any thread.
    virtual void runTask(const MacroTask& task, int keyState) = 0;
    virtual void stopOutput() = 0;
};

// Makes the host of a filter made without one. The program's makes the main window's and the
// application's, as they are when the filter is made; without a maker such a filter reads no
// file, knows no key name and no device, and hands nothing over.
typedef std::shared_ptr<DeviceFilterHost> (*DeviceFilterHostMaker)();
DeviceFilterHostMaker setDeviceFilterHostMaker(DeviceFilterHostMaker make);
DeviceFilterHostMaker deviceFilterHostMaker();

class BridgeHost {
public:
    // The page root and the image root below it, as the main window set them; either pointer may
    // be null. False, with neither written, while there is no application. Any thread.
    virtual bool pageRoots(QString* pageRoot, QString* imageRoot) const = 0;
    // The value of a key of conf.xml; "" when the key is missing and while there is no
    // application. Any thread.
    virtual QString confValue(const QString& key) const = 0;
    // Writes the main window's changed page files back; nothing without a main window. GUI thread.
    virtual void writeBackPageFiles() = 0;
    // Hides window to the tray and answers true when it is the main window; answers false, with
    // nothing done, for any other window and while there is no main window. GUI thread.
    virtual bool hideMainWindow(QWidget* window) = 0;
    // The popup became active: the main window's popup commands act on it from now on. Nothing
    // without a main window. GUI thread.
    virtual void popupActivated(PopWidget* popup) = 0;

protected:
    ~BridgeHost() = default;
};

BridgeHost* setBridgeHost(BridgeHost* host);
BridgeHost* bridgeHost();

class UpdateHost {
public:
    // The main window's position and size (QWidget::pos and size). False, with neither written,
    // while there is no main window. GUI thread.
    virtual bool mainWindowPlace(QPoint* pos, QSize* size) const = 0;
    // Ends the program once the updater has been started: the main window's quit, which writes
    // the page files back first, or without a main window the application's. GUI thread.
    virtual void quitForUpdater() = 0;

protected:
    ~UpdateHost() = default;
};

UpdateHost* setUpdateHost(UpdateHost* host);
UpdateHost* updateHost();
