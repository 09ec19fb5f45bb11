/*
 * Sets up the simulated vendor library for tests. SimDevices writes the device text into its own
 * temporary folder, points VQSIM_DEVICES at it and resets a loaded library. SimDeviceList keeps a
 * copy of the device list, read through its own DeviceFunctions. SimListedDevices opens both and
 * registers the list as the device look-up until closeList puts the replaced one back. The free
 * functions reach device properties, memory and the call log through vqsim(), or scan a log file.
 */
#include "vqsim_devices.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>

const char* const kMouseId = "HID\\VID_1A2C&PID_0E24&MI_01\\7&1A2B3C4D&0&0000";
const char* const kKeyboardId = "HID\\VID_1A2C&PID_0E30&MI_01\\7&2C3D4E5F&0&0000";

SimDevices::SimDevices(const QString& text)
{
    if (text.isEmpty()) {
        unsetenv("VQSIM_DEVICES");
    } else {
        const QString path = m_dir.filePath(QStringLiteral("devices.txt"));
        test_support::writeFile(path, text.toUtf8());
        setenv("VQSIM_DEVICES", QFile::encodeName(path).constData(), 1);
    }
    unsetenv("VQSIM_STATE");
    if (vqsim().loaded())
        vqsim().reset();
}

SimDevices::~SimDevices()
{
    if (vqsim().loaded())
        vqsim().shutdown();
    unsetenv("VQSIM_DEVICES");
}

SimDeviceList::SimDeviceList() { refreshDevices(); }

QMap<QString, QJsonObject> SimDeviceList::devicesByVersion() const
{
    QMutexLocker lock(&m_lock);
    return m_devices;
}

void SimDeviceList::refreshDevices()
{
    // The slow read runs outside m_lock, so readers of devicesByVersion are not held up;
    // m_refreshLock stops two refreshes from swapping out of order.
    QMutexLocker refresh(&m_refreshLock);
    QMap<QString, QJsonObject> fresh = m_reader.deviceList();
    QMutexLocker lock(&m_lock);
    // The old map moves into fresh and is freed after m_lock is released, since lock is destroyed
    // first.
    m_devices.swap(fresh);
}

void SimDeviceList::setInputDevices(const InputDeviceList& devices)
{
    QMutexLocker lock(&m_lock);
    m_inputDevices = devices;
}

InputDeviceList SimDeviceList::inputDevices() const
{
    QMutexLocker lock(&m_lock);
    return m_inputDevices;
}

void SimListedDevices::open()
{
    ASSERT_TRUE(vqsim().loaded());
    sim = std::make_unique<SimDevices>();
    listDevices();
}

void SimListedDevices::listDevices()
{
    // An earlier list is unregistered first, so m_replaced keeps the look-up from before this
    // fixture's lists.
    closeList();
    list = std::make_unique<SimDeviceList>();
    m_replaced = setDeviceLookup(list.get());
}

void SimListedDevices::closeList()
{
    // A second call, or one before listDevices, does nothing, so the destructor may follow an
    // explicit closeList.
    if (!list)
        return;
    setDeviceLookup(m_replaced);
    m_replaced = nullptr;
    // A callback that found the list before it was replaced may still be using it.
    EXPECT_TRUE(vqsim().waitIdle(5000));
    list.reset();
}

QByteArray simProp(const char* id, int index)
{
    uint8_t buf[VQ_BLOCK_SIZE] = {};
    const int n = vqsim().getProp(id, index, buf, sizeof buf);
    // A negative count from getProp gives an empty array.
    return n < 0 ? QByteArray() : QByteArray(reinterpret_cast<const char*>(buf), n);
}

void setSimProp(const char* id, int index, const QByteArray& bytes)
{
    vqsim().setProp(id, index, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

QByteArray simMemory(const char* id, int address, int length)
{
    // Zero-filled first, so any byte the library leaves unwritten reads as zero.
    QByteArray out(length, '\0');
    vqsim().getMemory(id, address, reinterpret_cast<uint8_t*>(out.data()), length);
    return out;
}

void setSimMemory(const char* id, int address, const QByteArray& bytes)
{
    vqsim().setMemory(id, address, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

std::vector<int> loggedEventCounters(const QString& logPath)
{
    std::vector<int> out;
    // A line holding "device event:12" after the run of '=' adds 12.
    const QRegularExpression re(QStringLiteral("==================device event:(\\d+)"));
    for (const QByteArray& line : test_support::readFile(logPath).split('\n')) {
        QRegularExpressionMatch m = re.match(QString::fromUtf8(line));
        if (m.hasMatch())
            out.push_back(m.captured(1).toInt());
    }
    return out;
}

int simCalls(const char* name)
{
    int n = 0;
    VqSimCall call;
    // Scanning stops at the first index for which callAt does not return 0.
    for (int i = 0; vqsim().callAt(i, &call) == 0; ++i)
        if (std::strcmp(call.name, name) == 0)
            ++n;
    return n;
}

VqSimCall lastSimCall(const char* name)
{
    // Value-initialised, so with no match every field is zero; each later match overwrites it, so
    // the latest wins.
    VqSimCall found{};
    VqSimCall call;
    for (int i = 0; vqsim().callAt(i, &call) == 0; ++i)
        if (std::strcmp(call.name, name) == 0)
            found = call;
    return found;
}
