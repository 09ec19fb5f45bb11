// The key-mapping files, the per-stroke decision and the capture loop over the simulated filter
// driver, with a host that records what the loop hands over instead of the main window.
#include "row_name.h"
#include "test_app.h"
#include "wait.h"

#include "devices/device_filter.h"

#include "win32sim/device_tree.h"
#include "win32sim/faults.h"
#include "win32sim/filter_driver.h"
#include "win32sim/handles.h"
#include "win32sim/process.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace {

using test_support::waitFor;
using win32sim::FilterMouseRecord;

const char kMouseId[] = "HID\\VID_1A2C&PID_0E24&REV_0100&MI_00";
const int kMouse = 11, kVirtualMouse = 12;

// A small lookup table that turns key names into HID codes; a name not in it gives an empty
// string. The HotKey row shows that mappingActions upper-cases names and drops keys that have no
// code: "ctrl+Shift+nope+a" becomes E0,E1,04.
QString codeOf(const QString& key)
{
    static const QMap<QString, QString> codes{{"A", "04"}, {"B", "05"}, {"CTRL", "E0"}, {"SHIFT", "E1"}};
    return codes.value(key);
}

// Writes each action as "kind:value" and joins them with spaces, so {{"mouse","4"}} gives
// "mouse:4" and an empty list gives "".
QString actionsText(const QList<MacroAction>& actions)
{
    QStringList out;
    for (const MacroAction& a : actions)
        out << a.first + ":" + a.second;
    return out.join(' ');
}

// Writes each entry as "scan/flag ptN pcN actions" and joins entries with "; ". An entry with no
// actions ends in a space, as in "1/1 pt0 pc0 ".
QString mapText(const DeviceKeyMap& map)
{
    QStringList out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out << QString("%1/%2 pt%3 pc%4 %5")
                   .arg(it.key().first)
                   .arg(it.key().second)
                   .arg(it->playType)
                   .arg(it->playCount)
                   .arg(actionsText(it->actions));
    return out.join("; ");
}

// ---- The mapping file

struct ActionCase {
    const char* name;
    const char* task;
    const char* value;
    const char* actions;
};

// Makes gtest print only the row name rather than the raw struct bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class MappingActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(MappingActions, EachTaskKindGivesItsActions)
{
    const ActionCase& c = GetParam();
    // mappingActions gets the task kind, its value and the code lookup. Its actions are compared
    // as text, so the order and the empty values count.
    EXPECT_EQ(actionsText(mappingActions(QString::fromUtf8(c.task), QString::fromUtf8(c.value), codeOf)).toStdString(),
              c.actions);
}

// The Macro row yields three actions from its first three steps: spaces inside the brackets are
// trimmed and "a" is looked up as A (04). A MOUSE value without brackets still yields a mouse
// action with an empty value, while an unknown kind with an empty value yields none.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MappingActions,
    ::testing::Values(
        // Steps trimmed; no code, no delay, a step without or starting with "(" and other verbs dropped.
        ActionCase{"Macro", "MACRO", " 按下 ( a ) 延迟(50)弹起(A)延迟( )按下(Q)(x)y移动(1)", "down:04 delayTime:50 up:04"},
        ActionCase{"MacroWithoutBrackets", "MACRO", "按下A弹起A", ""},
        ActionCase{"MacroHasNoMouseVerbs", "MACRO", "左键按下(1)左键弹起(1)", ""},
        ActionCase{"HotKeySkipsUnknownKeys", "HOTKEY", "ctrl+Shift+nope+a", "hotKey:E0,E1,04"},
        ActionCase{"ShortcutKeepsItsPath", "SHORTCUT", "C:/Tools/My App.exe", "shortcut:C:/Tools/My App.exe"},
        ActionCase{"TextKeepsItsCase", "TEXT", "Hello World", "text:Hello World"},
        ActionCase{"MouseLeft", "MOUSE", "单击左键()", "mouse:1"},
        ActionCase{"MouseRight", "MOUSE", "单击右键()", "mouse:2"},
        ActionCase{"MouseMiddle", "MOUSE", "单击中键()", "mouse:4"},
        ActionCase{"MouseForward", "MOUSE", "单击前进键()", "mouse:10"},
        ActionCase{"MouseBack", "MOUSE", "单击后退键()", "mouse:8"},
        ActionCase{"MouseOther", "MOUSE", "单击左键", "mouse:"},
        ActionCase{"Key", "KEYBROAD", "b", "keybroad:05"},
        ActionCase{"MouseMovePlaysNothing", "MOUSEMOVE", "10,10", ""},
        ActionCase{"OtherKind", "LIGHT", "On", "LIGHT:On"},
        ActionCase{"OtherKindWithoutValue", "LIGHT", "", ""}), test_support::RowName());

// ok is the expected return of parseKeyMapping; map is the expected mapText of the map after the
// call.
struct FileCase {
    const char* name;
    const char* text;
    bool ok;
    const char* map;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class MappingFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(MappingFiles, ParseIntoKeysAndTasks)
{
    const FileCase& c = GetParam();
    DeviceKeyMap map;
    map.insert(DeviceKey(1, 1), MacroTask()); // replaced only on success
    // The failing rows expect the seeded "1/1 pt0 pc0 " to survive, and the passing rows expect it
    // gone, so a success replaces the whole map rather than merging into it.
    EXPECT_EQ(parseKeyMapping(QString::fromUtf8(c.text), codeOf, &map), c.ok);
    EXPECT_EQ(mapText(map).toStdString(), c.map);
}

// In the Mappings row, scanCode 16 with flag 10 appears twice, and the later element's playType 0
// and value win. <b> has no child and is skipped. In <c> the text "x" is ignored and the <u> task
// after the first child is unused. The failing rows show that the root must be conf and must hold
// at least one child element, whereas NotANumber turns unreadable flag and scanCode values, and
// missing playType and playCount, into 0.
INSTANTIATE_TEST_SUITE_P(
    Files, MappingFiles,
    ::testing::Values(
        // Task kinds in any case; the first child element; a later mapping of a key replaces an
        // earlier one; a mapping without a child element is skipped.
        FileCase{"Mappings",
                 "<conf><a flag=\"10\" scanCode=\"16\" playType=\"1\" playCount=\"3\"><t task=\"mouse\" "
                 "value=\"单击中键()\"/></a><b flag=\"0\" scanCode=\"30\"/><c flag=\"1\" scanCode=\"30\" playType=\"2\" "
                 "playCount=\"2\">x<t task=\"Text\" value=\"Hi\"/><u task=\"TEXT\" value=\"no\"/></c><a flag=\"10\" "
                 "scanCode=\"16\" playType=\"0\" playCount=\"1\"><t task=\"MOUSE\" value=\"单击右键()\"/></a></conf>",
                 true, "16/10 pt0 pc1 mouse:2; 30/1 pt2 pc2 text:Hi"},
        FileCase{"MacroKindInLowerCase",
                 "<conf><m flag=\"10\" scanCode=\"4\" playType=\"0\" playCount=\"1\"><t task=\"macro\" "
                 "value=\"按下(a)弹起(a)\"/></m></conf>",
                 true, "4/10 pt0 pc1 down:04 up:04"},
        FileCase{"NotANumber", "<conf><m flag=\"x\" scanCode=\"-4\"><t task=\"TEXT\" value=\"v\"/></m></conf>", true,
                 "0/0 pt0 pc0 text:v"},
        FileCase{"OnlyChildrenWithoutTasks", "<conf><m flag=\"10\" scanCode=\"16\"/></conf>", true, ""},
        FileCase{"Empty", "", false, "1/1 pt0 pc0 "},
        FileCase{"NoChild", "<conf/>", false, "1/1 pt0 pc0 "},
        FileCase{"OnlyText", "<conf>text</conf>", false, "1/1 pt0 pc0 "},
        FileCase{"Broken", "<conf><m flag=\"10\" scanCode=\"16\"><t task=\"TEXT\"", false, "1/1 pt0 pc0 "},
        FileCase{"OtherRoot", "<map><m flag=\"10\" scanCode=\"16\"><t task=\"TEXT\" value=\"v\"/></m></map>", false,
                 "1/1 pt0 pc0 "}), test_support::RowName());

TEST(HardwareIds, TheFirstIdStopsAtItsZeroAndAtTheBuffer)
{
    // The characters are two bytes each, low byte first. 'A','B' and then a zero character end the
    // first id before 'C'.
    const uint8_t twoIds[] = {'A', 0, 'B', 0, 0, 0, 'C', 0};
    const uint8_t unterminated[] = {'A', 0, 'B', 0, 'C', 0, 'D', 0};
    EXPECT_EQ(firstHardwareId(twoIds, 8, 8), "AB");
    EXPECT_EQ(firstHardwareId(unterminated, 8, 8), "ABCD");
    EXPECT_EQ(firstHardwareId(unterminated, 1000, 8), "ABCD"); // a count past the buffer
    // A count of 5 bytes covers A and B and half of C; the half character is dropped, giving "AB".
    EXPECT_EQ(firstHardwareId(unterminated, 5, 8), "AB");
    EXPECT_EQ(firstHardwareId(unterminated, 0, 8), "");
}

// ---- The decision per stroke

MacroTask task(int playType, const char* mouse = "4")
{
    // Every test task has playCount 2 and one mouse action. Rows tell tasks apart by playType and
    // by the mouse value.
    MacroTask t;
    t.playType = playType;
    t.playCount = 2;
    t.actions = {{"mouse", mouse}};
    return t;
}

const DeviceKeyMap& buttonMap()
{
    // Mouse keys are (press bit, 10): 16 middle, 4 right, 64 fourth and 1 left. Keyboard keys are
    // (scan code, 1 if extended): 30 for A and 0x1D for the extended key. playType 0 runs on press
    // and on release, 1 runs on press and stops on release, and 2 runs only on release.
    static const DeviceKeyMap map{{{16, 10}, task(0)},       {{4, 10}, task(1)}, {{64, 10}, task(2)},
                                  {{1, 10}, task(0, "1")},   {{30, 0}, task(0)}, {{0x1D, 1}, task(1)}};
    return map;
}

// Keys that are no press bit: they catch nothing.
const DeviceKeyMap& oddMap()
{
    // Zero and the release bits 2, 8 and 32: the rows show that a press is looked up only by its
    // own bit and a release only by half of its bit.
    static const DeviceKeyMap map{{{0, 10}, task(0)}, {{2, 10}, task(0)}, {{8, 10}, task(0)}, {{32, 10}, task(0)}};
    return map;
}

// code is the scan code for keyboard rows and 0 for mouse rows. state holds the button flags, or
// the key flags (1 release, 2 extended). keyState is checked only when the effect is RunTask.
struct DecisionCase {
    const char* name;
    const DeviceKeyMap* map;
    bool keyboard;
    uint16_t code, state;
    QList<DeviceKey> heldBefore;
    bool deliver;
    StrokeDecision::Effect effect;
    int keyState;
    QList<DeviceKey> heldAfter;
    bool heldEnded = false; // the held keys' tasks were ended when their mapping was dropped
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class Decisions : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decisions, SwallowOnlyMappedPressesAndTheirReleases)
{
    const DecisionCase& c = GetParam();
    QList<HeldKey> held;
    // Held entries always carry the task their press started under buttonMap, even in rows whose
    // map is kNoMap, to model a mapping dropped while the key is held.
    for (const DeviceKey& k : c.heldBefore)
        held.append({k, buttonMap().value(k), c.heldEnded});
    // decideStroke changes nothing it is given; the new held list comes back in d.held.
    const StrokeDecision d = decideStroke(*c.map, c.keyboard, c.code, c.state, held);
    EXPECT_EQ(d.deliver, c.deliver);
    EXPECT_EQ(d.effect, c.effect);
    QList<DeviceKey> after;
    for (const HeldKey& h : d.held)
        after << h.key;
    EXPECT_EQ(after, c.heldAfter);
    if (d.effect == StrokeDecision::RunTask) {
        EXPECT_EQ(d.keyState, c.keyState);
        // The task its press started.
        const DeviceKey key = c.keyboard ? DeviceKey(c.code, (c.state & 2) ? 1 : 0)
                                         : DeviceKey((d.kind == StrokeDecision::Press) ? c.state : c.state / 2, 10);
        // The key is rebuilt as decideStroke must have found it: a mouse press by its bit and a
        // release by half of it, so 0x20 gives 16, and a key by its scan code and extended bit.
        // The started task must be that key's mapping.
        EXPECT_EQ(d.task.playType, buttonMap().value(key).playType);
        EXPECT_EQ(d.task.actions, buttonMap().value(key).actions);
    }
}

// An empty map, for rows whose device mapping has been dropped while keys are held.
const DeviceKeyMap kNoMap;
using E = StrokeDecision;
const DeviceKey kMiddle(16, 10), kRight(4, 10), kFourth(64, 10), kKeyA(30, 0), kCtrlR(0x1D, 1);

// A playType-0 press is swallowed and runs with keyState 0, and its release runs with 1. Pressing
// a held key again is swallowed with no effect. The left button, strokes with two bits or none,
// unmapped buttons and releases of keys not held all go on. A task marked ended swallows its
// release and its repeated press without any effect.
INSTANTIATE_TEST_SUITE_P(
    Strokes, Decisions,
    ::testing::Values(
        DecisionCase{"MiddlePressStartsItsTask", &buttonMap(), false, 0, 0x10, {}, false, E::RunTask, 0, {kMiddle}},
        DecisionCase{"MiddlePressedAgainIsSwallowedOnly", &buttonMap(), false, 0, 0x10, {kMiddle}, false, E::Nothing, 0,
                     {kMiddle}},
        DecisionCase{"MiddleReleaseFoundThroughItsHalf", &buttonMap(), false, 0, 0x20, {kMiddle}, false, E::RunTask, 1,
                     {}},
        DecisionCase{"ReleaseWhosePressWentOnGoesOn", &buttonMap(), false, 0, 0x20, {}, true, E::Nothing, 0, {}},
        DecisionCase{"RepeatingTaskStartsOnThePress", &buttonMap(), false, 0, 0x4, {kMiddle}, false, E::RunTask, 0,
                     {kMiddle, kRight}},
        DecisionCase{"RepeatingTaskStopsOnTheRelease", &buttonMap(), false, 0, 0x8, {kMiddle, kRight}, false,
                     E::StopOutput, 0, {kMiddle}},
        DecisionCase{"PlayOnReleaseDoesNothingOnThePress", &buttonMap(), false, 0, 0x40, {}, false, E::Nothing, 0,
                     {kFourth}},
        DecisionCase{"PlayOnReleasePlaysOnTheRelease", &buttonMap(), false, 0, 0x80, {kFourth}, false, E::RunTask, 1, {}},
        DecisionCase{"UnmappedButtonGoesOn", &buttonMap(), false, 0, 0x100, {}, true, E::Nothing, 0, {}},
        DecisionCase{"LeftPressGoesOnEvenMapped", &buttonMap(), false, 0, 0x1, {}, true, E::Nothing, 0, {}},
        DecisionCase{"LeftReleaseGoesOn", &buttonMap(), false, 0, 0x2, {}, true, E::Nothing, 0, {}},
        DecisionCase{"TwoButtonsInOneStrokeGoOn", &buttonMap(), false, 0, 0x14, {}, true, E::Nothing, 0, {}},
        DecisionCase{"NoButtonGoesOn", &buttonMap(), false, 0, 0, {}, true, E::Nothing, 0, {}},
        DecisionCase{"KeyedZeroCatchesNoLeftPress", &oddMap(), false, 0, 0x1, {}, true, E::Nothing, 0, {}},
        DecisionCase{"KeyedTwoCatchesNoRightPress", &oddMap(), false, 0, 0x4, {}, true, E::Nothing, 0, {}},
        DecisionCase{"KeyedEightCatchesNoRightRelease", &oddMap(), false, 0, 0x8, {}, true, E::Nothing, 0, {}},
        DecisionCase{"KeyedThirtyTwoCatchesNoFourthPress", &oddMap(), false, 0, 0x40, {}, true, E::Nothing, 0, {}},
        DecisionCase{"KeyedThirtyTwoCatchesNoMiddleRelease", &oddMap(), false, 0, 0x20, {}, true, E::Nothing, 0, {}},
        DecisionCase{"ReleaseAfterItsMappingWentStopsTheTask", &kNoMap, false, 0, 0x20, {kMiddle}, false,
                     E::StopOutput, 0, {}},
        DecisionCase{"PressAfterTheMappingWentGoesOn", &kNoMap, false, 0, 0x4, {kMiddle}, true, E::Nothing, 0,
                     {kMiddle}},
        DecisionCase{"ReleaseOfATaskEndedWithItsMappingIsOnlySwallowed", &kNoMap, false, 0, 0x20, {kMiddle}, false,
                     E::Nothing, 0, {}, true},
        DecisionCase{"ReleaseOfAnEndedTaskPlaysNoReleaseUnderANewMapping", &buttonMap(), false, 0, 0x20, {kMiddle},
                     false, E::Nothing, 0, {}, true},
        DecisionCase{"PressAgainOfAnEndedTaskStartsNothing", &buttonMap(), false, 0, 0x10, {kMiddle}, false,
                     E::Nothing, 0, {kMiddle}, true},
        DecisionCase{"KeyPress", &buttonMap(), true, 30, 0x0, {}, false, E::RunTask, 0, {kKeyA}},
        DecisionCase{"KeyRelease", &buttonMap(), true, 30, 0x1, {kKeyA}, false, E::RunTask, 1, {}},
        DecisionCase{"ExtendedKeyPress", &buttonMap(), true, 0x1D, 0x2, {}, false, E::RunTask, 0, {kCtrlR}},
        DecisionCase{"ExtendedKeyRelease", &buttonMap(), true, 0x1D, 0x3, {kCtrlR}, false, E::StopOutput, 0, {}},
        DecisionCase{"PlainKeyIsNotTheExtendedOne", &buttonMap(), true, 0x1D, 0x0, {}, true, E::Nothing, 0, {}},
        DecisionCase{"KeyReleaseNotHeldGoesOn", &buttonMap(), true, 30, 0x1, {}, true, E::Nothing, 0, {}}),
    test_support::RowName());

// ---- The loop

// Records what the loop hands over; its files and present devices are the test's.
class RecordingHost : public DeviceFilterHost {
public:
    // A path not in files gives false, which loadConfig reports as failure (the missing.xml row).
    bool mappingText(const QString& path, QString* text) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (!files.contains(path))
            return false;
        *text = files.value(path);
        return true;
    }
    // Uses the same table as the parse tests, so mappings loaded through the host give the same
    // action strings.
    QString hidCodeOfKey(const QString& key) override { return codeOf(key); }
    InputDeviceList inputDevices() override
    {
        // Every member access takes lock, because the loop's thread hands over runs and stops
        // while the test thread reads calls() and changes files and devices.
        std::lock_guard<std::mutex> g(lock);
        return devices;
    }
    void runTask(const MacroTask& task, int keyState) override
    {
        // onRun is copied under the lock and called after it is released, so a hook that calls
        // back into the filter does not run while lock is held.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> g(lock);
            // Records, for example, "run(pt0,ks1,mouse:4)" for a playType-0 release.
            handed << QString("run(pt%1,ks%2,%3)").arg(task.playType).arg(keyState).arg(actionsText(task.actions));
            hook = onRun;
        }
        if (hook)
            hook();
    }
    void stopOutput() override
    {
        std::lock_guard<std::mutex> g(lock);
        handed << "stop";
    }
    QStringList calls()
    {
        std::lock_guard<std::mutex> g(lock);
        return handed;
    }
    void addDevice(const QString& hardwareId)
    {
        std::lock_guard<std::mutex> g(lock);
        // Adds the record and its id to keys together, so the two lists stay in step.
        InputDeviceRecord r;
        r.hardwareId = hardwareId;
        devices.devices << r;
        devices.keys << hardwareId;
    }

    std::mutex lock;
    QMap<QString, QString> files;
    InputDeviceList devices;
    QStringList handed;
    std::function<void()> onRun;
};

QString mapping(int scanCode, int playType, const char* value = "单击中键()")
{
    // A one-entry file mapping a mouse key (flag 10) with playCount 2. mapping(16, 0) parses to
    // "16/10 pt0 pc2 mouse:4".
    return QString("<conf><m flag=\"10\" scanCode=\"%1\" playType=\"%2\" playCount=\"2\"><t task=\"MOUSE\" value=\"%3\"/>"
                   "</m></conf>")
        .arg(scanCode)
        .arg(playType)
        .arg(QString::fromUtf8(value));
}

FilterMouseRecord stroke(uint16_t buttons)
{
    // Only buttonFlags changes between strokes. The other fields are distinct nonzero values, so
    // comparing delivered strokes shows that the loop passes every field on unchanged.
    FilterMouseRecord r;
    r.buttonFlags = buttons;
    r.flags = 0x1;
    r.buttonData = 0x1234;
    r.lastX = -77;
    r.lastY = 99;
    r.extraInformation = 0xFEEDF00D;
    return r;
}

class CaptureLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts handles and heap blocks before any filter exists, so that TearDown can check the
        // loop left neither behind. map.xml maps the middle press at playType 0.
        TestApplication::get();
        win32sim::resetDeviceTree();
        win32sim::resetProcess();
        handles = win32sim::openHandleCount();
        blocks = win32sim::liveHeapBlocks();
        host->addDevice(kMouseId);
        host->addDevice("HID\\ZORVA&COL02");
        host->files["map.xml"] = mapping(16, 0);
    }
    void TearDown() override
    {
        // The loop is stopped and its thread waited on before the filter is deleted and before the
        // leak counts are compared.
        if (filter) {
            filter->requestStop();
            EXPECT_TRUE(ended());
            delete filter;
            // The thread object is kept: its end is ordered by a lock inside Qt that the thread
            // checker cannot see.
        }
        EXPECT_EQ(win32sim::openHandleCount(), handles);
        EXPECT_EQ(win32sim::liveHeapBlocks(), blocks);
        win32sim::resetDeviceTree();
        win32sim::resetProcess();
    }
    // Starts the loop and waits until it has set the mice's filter.
    void start(bool waitForFilter = true)
    {
        // The mapping is loaded before the thread starts, so it is in place for the first stroke.
        // The wait is for kMouse to carry the filter value the loop sets on mice.
        thread = new QThread;
        filter = new DEVICE_FILTER(thread, host);
        ASSERT_TRUE(filter->loadConfig("map.xml", kMouseId));
        thread->start();
        if (waitForFilter) {
            ASSERT_TRUE(waitFor([] { return win32sim::filterOf(kMouse) == 0x3FF; }));
        }
    }
    bool ended(int ms = 20000)
    {
        // quit then wait; the result is false if the thread has not ended within ms.
        thread->quit();
        return thread->wait(ulong(ms));
    }
    // Injects the stroke and waits until the loop has taken it.
    void inject(int device, const FilterMouseRecord& r)
    {
        // An empty queue means the loop has taken the stroke, not that its hand-over is recorded;
        // handedOver polls for that.
        ASSERT_EQ(win32sim::injectMouseStroke(device, r), win32sim::StrokeRoute::Queued);
        ASSERT_TRUE(waitFor([&] { return win32sim::queuedStrokes(device) == 0; }));
    }
    bool handedOver(const QStringList& calls)
    {
        // Waits until the recorded calls equal the list exactly, in order.
        return waitFor([&] { return host->calls() == calls; });
    }

    // Shared with the filter, which calls into it from its thread.
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    QThread* thread = nullptr;
    DEVICE_FILTER* filter = nullptr;
    int handles = 0, blocks = 0;
};

TEST_F(CaptureLoopTest, AMappedButtonIsSwallowedAndOtherStrokesGoOnAsTheyCame)
{
    start();
    // Device 1 is a keyboard.
    EXPECT_EQ(win32sim::filterOf(1), 0); // keyboards keep no filter
    // Starting the loop raises the process priority once.
    EXPECT_EQ(win32sim::priorityClassCalls(), std::vector<DWORD>{HIGH_PRIORITY_CLASS});
    inject(kMouse, stroke(0x10));
    inject(kMouse, stroke(0x20));
    // The middle press and release each run the playType-0 task, with keyState 0 and 1, and
    // neither stroke is delivered.
    EXPECT_TRUE(handedOver({"run(pt0,ks0,mouse:4)", "run(pt0,ks1,mouse:4)"}));
    // Unmapped buttons, and the virtual device's own even with the same mapping, go on unchanged.
    ASSERT_TRUE(filter->loadConfig("map.xml", "HID\\ZORVA&COL02"));
    inject(kMouse, stroke(0x4));
    inject(kVirtualMouse, stroke(0x10));
    inject(kVirtualMouse, stroke(0x20));
    ASSERT_TRUE(waitFor([] { return win32sim::deliveredStrokes().size() == 3; }));
    const std::vector<win32sim::DeliveredStroke> d = win32sim::deliveredStrokes();
    EXPECT_EQ(d[0].device, kMouse);
    EXPECT_TRUE(d[0].written);
    EXPECT_EQ(d[0].mouse, stroke(0x4));
    EXPECT_EQ(d[1].device, kVirtualMouse);
    EXPECT_EQ(d[1].mouse, stroke(0x10));
    EXPECT_EQ(d[2].mouse, stroke(0x20));
    // None of the three delivered strokes caused a hand-over.
    EXPECT_EQ(host->calls().size(), 2);

    // After the mapping is dropped the button goes on.
    EXPECT_TRUE(filter->removeDeviceConfig(kMouseId));
    inject(kMouse, stroke(0x10));
    ASSERT_TRUE(waitFor([] { return win32sim::deliveredStrokes().size() == 4; }));
    EXPECT_EQ(win32sim::deliveredStrokes().back().mouse, stroke(0x10));

    // The end restores the priority.
    filter->requestStop();
    ASSERT_TRUE(ended());
    EXPECT_EQ(win32sim::priorityClassCalls(), (std::vector<DWORD>{HIGH_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS}));
    EXPECT_EQ(win32sim::filterOf(kMouse), 0);
}

TEST_F(CaptureLoopTest, AStopEndsALoopWaitingForAStroke)
{
    start();
    QElapsedTimer timer;
    timer.start();
    // The stop comes from another thread while the loop waits with no stroke queued. Ending well
    // under 5 s shows the stop wakes the wait.
    std::thread([this] { filter->requestStop(); }).join();
    ASSERT_TRUE(ended());
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(win32sim::priorityClassCalls(), (std::vector<DWORD>{HIGH_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS}));
}

TEST_F(CaptureLoopTest, TheStrokeTakenWithTheStopGoesOnAndHeldTasksEnd)
{
    // The stop arrives while the press is handed over, the next stroke just behind it.
    host->onRun = [this] {
        filter->requestStop();
        EXPECT_EQ(win32sim::injectMouseStroke(kMouse, stroke(0x20)), win32sim::StrokeRoute::Queued);
    };
    start();
    ASSERT_EQ(win32sim::injectMouseStroke(kMouse, stroke(0x10)), win32sim::StrokeRoute::Queued);
    ASSERT_TRUE(ended());
    const std::vector<win32sim::DeliveredStroke> d = win32sim::deliveredStrokes();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].mouse, stroke(0x20));
    // The release is delivered rather than swallowed. The held task is ended with "stop" when the
    // loop ends, not by a release run.
    EXPECT_EQ(host->calls(), (QStringList{"run(pt0,ks0,mouse:4)", "stop"}));
}

TEST_F(CaptureLoopTest, DroppingTheMappingOfAHeldButtonStopsItsTaskAtOnce)
{
    // playType 1, so the press starts a task that only a stop ends.
    host->files["map.xml"] = mapping(16, 1);
    start();
    inject(kMouse, stroke(0x10));
    ASSERT_TRUE(handedOver({"run(pt1,ks0,mouse:4)"}));
    EXPECT_TRUE(filter->removeDeviceConfig(kMouseId));
    // Checked without waiting: removeDeviceConfig stops the held task before it returns.
    EXPECT_EQ(host->calls(), (QStringList{"run(pt1,ks0,mouse:4)", "stop"}));
    // Its release is swallowed as its press was, and stops nothing more.
    inject(kMouse, stroke(0x20));
    // The release has emptied the held list, so this load and removal hand over no second stop.
    EXPECT_TRUE(filter->loadConfig("map.xml", kMouseId)); // nothing held: nothing to stop
    filter->removeDeviceConfig(kMouseId);
    EXPECT_EQ(host->calls(), (QStringList{"run(pt1,ks0,mouse:4)", "stop"}));
    inject(kMouse, stroke(0x10));
    ASSERT_TRUE(waitFor([] { return win32sim::deliveredStrokes().size() == 1; }));
    EXPECT_EQ(win32sim::deliveredStrokes()[0].mouse, stroke(0x10));
}

TEST_F(CaptureLoopTest, HeldButtonsAreKeptPerDevice)
{
    // Adds a second mouse to the simulated tree; 13 is the filter device the simulator gives it.
    win32sim::addDevices("[device]\nClass=Mouse\nInstanceId=HID\\VID_3000&PID_0001\\1\nHardwareId=HID\\VID_3000&PID_0001\n");
    const int second = win32sim::filterDeviceOf("HID\\VID_3000&PID_0001\\1");
    ASSERT_EQ(second, 13);
    host->addDevice("HID\\VID_3000&PID_0001");
    start();
    ASSERT_TRUE(filter->loadConfig("map.xml", "HID\\VID_3000&PID_0001"));
    inject(kMouse, stroke(0x10));
    inject(second, stroke(0x10));
    inject(second, stroke(0x20));
    inject(kMouse, stroke(0x20));
    // Four runs show that each device keeps its own held list. With a shared list, the second
    // middle press would be swallowed with no effect, as in MiddlePressedAgainIsSwallowedOnly.
    EXPECT_TRUE(handedOver(
        {"run(pt0,ks0,mouse:4)", "run(pt0,ks0,mouse:4)", "run(pt0,ks1,mouse:4)", "run(pt0,ks1,mouse:4)"}));
    EXPECT_TRUE(win32sim::deliveredStrokes().empty());
}

TEST_F(CaptureLoopTest, WithoutTheDriverTheLoopEndsAtOnceAndLeavesThePriority)
{
    // With the driver absent, the loop ends before it raises the priority, so nothing is restored
    // either.
    win32sim::setFilterDriverInstalled(false);
    start(false);
    ASSERT_TRUE(ended());
    EXPECT_TRUE(win32sim::priorityClassCalls().empty());
}

TEST_F(CaptureLoopTest, AFailingWaitEndsTheLoop)
{
    // The loop's first wait fails. The loop ends and still restores normal priority.
    win32sim::failNextCall("WaitForMultipleObjects", ERROR_INVALID_HANDLE);
    start(false);
    ASSERT_TRUE(ended());
    EXPECT_EQ(win32sim::priorityClassCalls(), (std::vector<DWORD>{HIGH_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS}));
}

// ---- Activating mappings

TEST_F(CaptureLoopTest, AMappingAppliesToThePresentDeviceWithItsHardwareId)
{
    // The thread is not started until the end, so every call here runs with no loop running.
    thread = new QThread;
    filter = new DEVICE_FILTER(thread, host);
    host->files["bad.xml"] = "<conf><m";
    host->files["none.xml"] = "<conf><m flag=\"10\" scanCode=\"16\"/></conf>";
    ASSERT_TRUE(filter->loadConfig("map.xml", kMouseId));
    ASSERT_TRUE(filter->loadConfig("map.xml", "HID\\ZORVA&COL02"));
    // An id that is not present is accepted and listed but gets no mapping (checked below).
    ASSERT_TRUE(filter->loadConfig("map.xml", "HID\\VID_FFFF&PID_0001")); // not present
    EXPECT_EQ(filter->configuredDevices(), (QStringList{kMouseId, "HID\\ZORVA&COL02", "HID\\VID_FFFF&PID_0001"}));
    const QString expected = "16/10 pt0 pc2 mouse:4";
    EXPECT_EQ(mapText(filter->mappingForDevice(kMouseId)), expected);
    // Up to the first zero, in any letter case.
    EXPECT_EQ(mapText(filter->mappingForDevice(QString(kMouseId).toLower() + QChar(0) + "HID_DEVICE")), expected);
    // A device listed with lower-case letters, as collection ids often are, is found by an id in
    // either case; its mapping is activated under the id as listed.
    const QString listedLower = "HID\\VID_1a2c&PID_0e4f&Col02";
    host->addDevice(listedLower);
    ASSERT_TRUE(filter->loadConfig("map.xml", listedLower));
    // The mapping is found by the id exactly as listed and by its upper-case form.
    EXPECT_EQ(mapText(filter->mappingForDevice(listedLower)), expected);
    EXPECT_EQ(mapText(filter->mappingForDevice(listedLower.toUpper())), expected);
    EXPECT_TRUE(filter->removeDeviceConfig(listedLower));
    // The virtual device's id stays configured yet gets no mapping, in line with the loop passing
    // its strokes on.
    EXPECT_TRUE(filter->mappingForDevice("HID\\ZORVA&COL02").isEmpty());
    EXPECT_TRUE(filter->mappingForDevice("HID\\VID_FFFF&PID_0001").isEmpty());
    EXPECT_TRUE(filter->mappingForDevice("").isEmpty());

    // A file that cannot be read or parsed keeps the working mapping.
    EXPECT_FALSE(filter->loadConfig("bad.xml", kMouseId));
    EXPECT_FALSE(filter->loadConfig("missing.xml", kMouseId));
    EXPECT_EQ(mapText(filter->mappingForDevice(kMouseId)), expected);
    // An empty path reports success and changes nothing.
    EXPECT_TRUE(filter->loadConfig("", kMouseId));
    EXPECT_EQ(mapText(filter->mappingForDevice(kMouseId)), expected);
    // No device id: nothing added.
    EXPECT_FALSE(filter->loadConfig("map.xml", ""));
    EXPECT_EQ(filter->configuredDevices().size(), 3);
    // A file without mappings leaves the device none.
    EXPECT_TRUE(filter->loadConfig("none.xml", kMouseId));
    EXPECT_TRUE(filter->mappingForDevice(kMouseId).isEmpty());
    // Once its mapping is empty, removing the device reports false, and by the end only the absent
    // id remains in configuredDevices.
    EXPECT_FALSE(filter->removeDeviceConfig(kMouseId));
    EXPECT_TRUE(filter->removeDeviceConfig("HID\\ZORVA&COL02"));
    EXPECT_FALSE(filter->removeDeviceConfig(""));
    EXPECT_EQ(filter->configuredDevices(), QStringList{"HID\\VID_FFFF&PID_0001"});
    // The thread is started so that TearDown has a running loop to stop and wait for.
    thread->start();
}

} // namespace
