// The simulated vendor libraries in tests: their controls, device files, and a device list of the
// tests' own that lists the simulated devices.
#pragma once

#include "vq/vq_api.h"
#include "vqsim/vqsim.h"

#include "devices/device_functions.h"
#include "common/seams.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// The controls of the "libvq.dll" the program loads; members are null when it cannot be loaded.
inline const VqSim& vqsim() { return VqSim::instance(); }

// DeviceIds of the built-in mouse "M1.0" and keyboard "K1.0".
extern const char* const kMouseId;
extern const char* const kKeyboardId;

// Points the simulated library at a device file holding `text` and reloads it; an empty text
// restores the built-in mouse and keyboard. Ends the library's callback thread when destroyed.
class SimDevices {
public:
    explicit SimDevices(const QString& text = QString());
    ~SimDevices();
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// A device look-up in place of the main window's: the device list read from the simulated library
// as the main window reads it (through a DeviceFunctions of its own, so one more registration of
// the device-event callback), read again on every refresh an acting device event asks for. The
// input devices an event hands over are kept for the test to read; there are no page files, and a
// stop of the macro output does nothing. Any thread, as the look-up's callers.
class SimDeviceList : public DeviceLookup {
public:
    SimDeviceList();

    QMap<QString, QJsonObject> devicesByVersion() const override;
    QMap<QString, QString> pageFiles() const override { return QMap<QString, QString>(); }
    void refreshDevices() override;
    void stopMacroOutput() override {}
    void setInputDevices(const InputDeviceList& devices) override;

    // The list of the last acting event; empty before one.
    InputDeviceList inputDevices() const;

private:
    DeviceFunctions m_reader;
    // One refresh at a time; readers take only m_lock, held for the swap.
    QMutex m_refreshLock;
    mutable QMutex m_lock;
    QMap<QString, QJsonObject> m_devices;
    InputDeviceList m_inputDevices;
};

// The simulated devices and their list, which the device code finds registered while the fixture
// holds it open; each fixture ends them in its own order.
struct SimListedDevices {
    std::unique_ptr<SimDevices> sim;
    std::unique_ptr<SimDeviceList> list;

    ~SimListedDevices() { closeList(); }

    // The simulated library first, then its list; call with ASSERT_NO_FATAL_FAILURE.
    void open();
    // A list of the simulated library as it stands, registered in place of the look-up it replaces.
    void listDevices();
    // Puts the look-up it replaced back, lets the library's callbacks end, then deletes the list;
    // the simulated devices stay.
    void closeList();

private:
    DeviceLookup* m_replaced = nullptr;
};

// A property of a simulated device; empty where the library has none.
QByteArray simProp(const char* id, int index);
void setSimProp(const char* id, int index, const QByteArray& bytes);
// Bytes of a simulated device's memory; zeros outside it.
QByteArray simMemory(const char* id, int address, int length);
void setSimMemory(const char* id, int address, const QByteArray& bytes);

// The counters that the device-event callback's log lines show, in order, in the log at logPath.
std::vector<int> loggedEventCounters(const QString& logPath);

// Calls of one entry point in the call log, and the latest of them (all zero when none).
int simCalls(const char* name);
VqSimCall lastSimCall(const char* name);
