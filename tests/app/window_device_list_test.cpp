// The main window's device list on the simulated vendor library: the window's registrations of the
// device-event callback, the refresh an acting event makes, and what readers of the list see
// meanwhile.
#include "vqsim_devices.h"
#include "wait.h"
#include "window_fixture.h"

#include "win32sim/device_tree.h"

#include "include/base/cef_logging.h"
#include "cef_extras/logging.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const int kWaitMs = 5000;

class WindowDeviceListTest : public test_support::WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
        ASSERT_TRUE(vqsim().loaded());
        logPath = logDir.filePath(QStringLiteral("app.log"));
        cef_logging::SetLogDestination(logPath.toStdString(), LOGSEVERITY_INFO);
    }
    void TearDown() override
    {
        vqsim().waitIdle(kWaitMs);
        vqsim().shutdown();
        cef_logging::SetLogDestination(std::string(), LOGSEVERITY_INFO);
        WindowFixture::TearDown();
        app->setInputDevices(InputDeviceList());
    }

    int devicesChangedCount(int code = -1) const
    {
        int n = 0;
        for (const test_support::PageEvent& e : events->events())
            n += e.name == QLatin1String("devicesChanged") && (code < 0 || e.args.value(0).toInt() == code);
        return n;
    }

    std::vector<int> loggedCounters() const { return loggedEventCounters(logPath); }

    QTemporaryDir logDir;
    QString logPath;
};

// Its two device objects, its list reader and the two of its description handler.
TEST_F(WindowDeviceListTest, TheWindowsFiveRegistrationsActOncePerEvent)
{
    openWindow();
    ASSERT_EQ(vqsim().eventRegistrations(), 5);

    for (int code : {2, 1, 77})
        vqsim().emitEvent(code);
    ASSERT_TRUE(vqsim().waitIdle(kWaitMs));

    EXPECT_EQ(devicesChangedCount(), 3);
    EXPECT_EQ(devicesChangedCount(2), 1);
    EXPECT_EQ(devicesChangedCount(1), 1);
    EXPECT_EQ(devicesChangedCount(77), 1); // codes pass unchanged
    std::vector<int> counters = loggedCounters();
    ASSERT_EQ(counters.size(), 15u);
    for (size_t i = 1; i < counters.size(); ++i)
        EXPECT_EQ(counters[i], (counters[i - 1] + 1) % 5);
}

TEST_F(WindowDeviceListTest, AnActingEventRefreshesTheWindowsDeviceList)
{
    openWindow();
    EXPECT_EQ(window->deviceMap().keys(), (QStringList{"K1.0", "M1.0"}));
    vqsim().addDevice("Version=M2.0\nDeviceId=HID\\VID_1A2C&PID_0E40\\1\nDevicePath=p\nUsagePage=0xFFA0\n");
    ASSERT_TRUE(vqsim().waitIdle(kWaitMs));
    EXPECT_EQ(window->deviceMap().keys(), (QStringList{"K1.0", "M1.0", "M2.0"}));
    EXPECT_EQ(devicesChangedCount(2), 1);

    vqsim().removeDevice(kKeyboardId);
    ASSERT_TRUE(vqsim().waitIdle(kWaitMs));
    EXPECT_EQ(window->deviceMap().keys(), (QStringList{"M1.0", "M2.0"}));
    EXPECT_EQ(devicesChangedCount(1), 1);
}

// An acting event rebuilds the list, then tells the page, then reads the input devices anew. The
// handler's lock holds the event at the page's door: meanwhile a reader gets the new list at once,
// and the application's input devices are still the old ones.
TEST_F(WindowDeviceListTest, TheListIsRebuiltBeforeThePageIsToldAndTheInputDevicesAfter)
{
    win32sim::resetDeviceTree();
    openWindow();
    app->setInputDevices(InputDeviceList());
    win32sim::addDevices("[device]\nClass=USB\nInstanceId=USB\\VID_1A2C&PID_0E40\\M3\n"
                         "Interface=USB,\\\\?\\usb#vid_1a2c&pid_0e40#m3#{a5dcbf10-6530-11d2-901f-00c04fb951ed}\n"
                         "[device]\nClass=Mouse\nInstanceId=HID\\VID_1A2C&PID_0E40&MI_00\\7&9&0&0000\n"
                         "HardwareId=HID\\VID_1A2C&PID_0E40&MI_00\n");
    const CefRefPtr<ClientHandler> handler = events->handler();
    const int toldBefore = devicesChangedCount();
    std::atomic<bool> stop{false}, listed{false};
    handler->Lock();
    vqsim().addDevice("Version=M2.0\nDeviceId=HID\\VID_1A2C&PID_0E40&MI_01\\1\nDevicePath=p\nUsagePage=0xFFA0\n");
    // On a thread of its own: a reader that waited for the event would never let go.
    std::thread reader([&] {
        while (!stop && !listed)
            listed = window->deviceMap().contains(QStringLiteral("M2.0"));
    });
    const bool listedWhileHeld = test_support::waitFor([&] { return listed.load(); }, kWaitMs);
    const int toldWhileHeld = devicesChangedCount() - toldBefore;
    const int inputDevicesWhileHeld = app->inputDevices().devices.size();
    handler->Unlock();
    stop = true;
    reader.join();
    EXPECT_TRUE(listedWhileHeld);
    EXPECT_EQ(toldWhileHeld, 0);
    EXPECT_EQ(inputDevicesWhileHeld, 0);

    ASSERT_TRUE(vqsim().waitIdle(kWaitMs));
    EXPECT_EQ(devicesChangedCount(2), 1);
    EXPECT_EQ(app->inputDevices().keys, (QStringList{"1A2C0E24", "1A2C0E30", "1A2C0E40"}));
    win32sim::resetDeviceTree();
}

TEST_F(WindowDeviceListTest, ReadersSeeTheOldOrTheNewListWhole)
{
    openWindow();
    const char* entry = "Version=M2.0\nDeviceId=HID\\VID_1A2C&PID_0E40\\1\nDevicePath=p\n";
    for (int i = 0; i < 20; ++i) {
        vqsim().addDevice(entry);
        vqsim().removeDevice("HID\\VID_1A2C&PID_0E40\\1");
    }
    int reads = 0;
    do {
        const DeviceMap map = window->deviceMap();
        ASSERT_TRUE(map.size() == 2 || map.size() == 3) << map.size();
        for (const QJsonObject& device : map)
            ASSERT_EQ(device.size(), 7);
        ++reads;
    } while (!vqsim().waitIdle(0) && reads < 1000000);
    ASSERT_TRUE(vqsim().waitIdle(kWaitMs));
    EXPECT_EQ(window->deviceMap().keys(), (QStringList{"K1.0", "M1.0"}));
    EXPECT_EQ(devicesChangedCount(), 40);
}

} // namespace
