// The page commands, as a page sends them: the answer, the calls made and the reply callback's
// references, with recording doubles for the devices and the desktop and the runtime's test host
// for the browsers.
#include "http_test_server.h"
#include "recording_callback.h"
#include "row_name.h"
#include "wait.h"
#include "window_fixture.h"

#include "app/application.h"
#include "app/window.h"
#include "app/window_services.h"
#include "cefclient/forwarded_queries.h"
#include "cefclient/popwidget.h"
#include "cefclient/qcefwebview.h"
#include "devices/device_filter.h"
#include "update/file_download.h"
#include "win32sim/faults.h"
#include "win32sim/input_hooks.h"
#include "win32sim/keyboard_layout.h"
#include "win32sim/pointer.h"

#include "include/base/cef_logging.h"
#include "cef_extras/logging.h"
#include "window_test_peer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace {

using test_support::RecordingCallback;
using test_support::readFile;
using test_support::writeFile;

// What the doubles answer, and every call they receive.
struct Record {
    // Every call either double receives, as text of the form "name(args)", in the order made;
    // send() empties it before each query, so a row sees only what its own query caused.
    QStringList calls;
    // The one answer both doubles give: false makes device setters and openUrl fail and makes both
    // dialogs return an empty name, which the window treats as a cancelled dialog.
    bool result = true;
    QString reason; // what a failing device call gives as its reason
    // The name both dialogs return while result is true; the "_ChosenFile" rows expect exactly
    // this text after "S:".
    QString chosenFile = "/home/u/Documents/a.pfd";
};

// A device double that turns each call into text in the shared Record and answers with the
// record's result; the getters return fixed texts whatever result says.
class RecordingDevices : public DeviceServices {
public:
    // The Record is not owned; it is the fixture's own member, shared with the desktop double.
    explicit RecordingDevices(Record* r)
        : m_r(r)
    {
    }
    // With an empty Version the text is "resetDevice()", which the RestDevice_Refused row expects.
    bool resetDevice(const QString& v, QString* why) override { return add("resetDevice(" + v + ")", why); }
    // Fixed text, not tied to result: the ReadDevicesDpiVal row runs with result false and still
    // expects this JSON as a success answer.
    QByteArray readDpiValue(const QString& v, const QString& i) override
    {
        add("readDpiValue(" + v + "," + i + ")");
        return "{\"dpi\":[800,1600]}";
    }
    bool writeDeviceTask(const QString& v, const QString& d, const QString& i, const QString& t, const QString& tt,
                         const QString& tc, QString* why) override
    {
        // The six arguments are joined with commas, so fields the request leaves out show as empty
        // slots, as in "writeDeviceTask(M1.0,,,,,)".
        return add("writeDeviceTask(" + QStringList{v, d, i, t, tt, tc}.join(',') + ")", why);
    }
    bool writeRgbDevice(const QString& v, const QString& d, const QStringList& items, QString* why) override
    {
        // Items are joined with '|' inside brackets so a row can see where each item ends: an
        // empty list gives "[]" and an empty last item gives a trailing bar, as in "[a\\b|]".
        return add("writeRgbDevice(" + v + "," + d + ",[" + items.join('|') + "])", why);
    }
    // Fixed text whatever result says; the GetWindowsMouseConfig row runs with result false and
    // still expects success.
    QString windowsMouseConfig(const QString& v) override
    {
        add("windowsMouseConfig(" + v + ")");
        return "{\"speed\":10}";
    }
    QString windowsKeyboardConfig() override
    {
        add("windowsKeyboardConfig()");
        // A null text; the keyboard row expects the bare answer "S:", so the window sends an empty
        // text as a success.
        return QString();
    }
    // The number is printed as the window parsed it from "Num", so a row can check the conversion:
    // the text "x" arrives here as 0 and the text "7" as 7.
    bool setMouseAcceleration(int n, QString* why) override { return add(QString("setMouseAcceleration(%1)").arg(n), why); }
    bool setMouseSpeed(int n, QString* why) override { return add(QString("setMouseSpeed(%1)").arg(n), why); }
    bool setWheelScrollLines(int n, QString* why) override { return add(QString("setWheelScrollLines(%1)").arg(n), why); }
    bool setWheelScrollChars(int n, QString* why) override { return add(QString("setWheelScrollChars(%1)").arg(n), why); }
    bool setDoubleClickTime(int n, QString* why) override { return add(QString("setDoubleClickTime(%1)").arg(n), why); }
    bool startMouseTracks(QString* why) override { return add("startMouseTracks()", why); }
    // Stopping the recorder always succeeds here; only starting it can be refused.
    QString stopMouseTracks() override
    {
        add("stopMouseTracks()");
        // The fixed track text the mouseTracks stop row expects back verbatim after "S:".
        return "x:1,y:2Time:3;";
    }

private:
    // A failure gives the record's reason to a caller that asks for one.
    bool add(const QString& call, QString* why = nullptr)
    {
        // The call is recorded before the result is decided, so a refused call still appears in
        // the expected calls of the "_Refused" rows.
        m_r->calls << call;
        // The reason is written only on failure and only when the caller passed somewhere to put
        // it; the getters pass nothing, so they never produce a reason.
        if (!m_r->result && why)
            *why = m_r->reason;
        return m_r->result;
    }
    Record* m_r;
};

// A desktop double for the file dialogs and for opening addresses, recording into the same Record
// as the device double so both kinds of call share one ordered list.
class RecordingDesktop : public DesktopServices {
public:
    explicit RecordingDesktop(Record* r)
        : m_r(r)
    {
    }
    // Both dialogs share one recorder and differ only in the kind word "save" or "open".
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override
    {
        return dialog("save", parent, caption, dir, filter);
    }
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override
    {
        return dialog("open", parent, caption, dir, filter);
    }
    // The address is recorded as text and the record's result returned; the mail-address row shows
    // the window answers success even when this returns false.
    bool openUrl(const QUrl& url) override
    {
        m_r->calls << "openUrl(" + url.toString() + ")";
        return m_r->result;
    }

private:
    QString dialog(const char* kind, QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
    {
        // The parent is shown as "main" when it is the application's main window, otherwise
        // "other". The home folder is turned into "~" so expected texts hold on any machine, for
        // example "<home>/Documents" becomes "~/Documents".
        m_r->calls << QString("%1(%2,%3,%4,%5)")
                          .arg(kind, parent == appMainWindow() ? "main" : "other", caption,
                               QString(dir).replace(QDir::homePath(), "~"), filter);
        // An empty name on a false result is how a cancelled dialog looks to the window.
        return m_r->result ? m_r->chosenFile : QString();
    }
    Record* m_r;
};

// Public: the cases of the table reach into the fixture.
class PageCommandsTest : public test_support::WindowFixture {
public:
    // The quit flag must be set before the base fixture starts; the existing comment gives why.
    void SetUp() override
    {
        // The quit commands must not end the tests' own event loops: the quit counts as asked for.
        setQuitRequested();
        WindowFixture::SetUp();
        // Layout loads recorded by the simulation in earlier tests are dropped, so browserCalls
        // reports only this test's loads.
        win32sim::clearKeyboardLayoutLoads();
        // Opening the window makes the window the rows act on; the windowOpened override below is
        // where the recording doubles are put into it.
        openWindow();
    }
    void TearDown() override
    {
        // The window is closed before the held references are released, so nothing the window
        // still runs can answer a callback after its reference is given back.
        closeWindow();
        // Unanswered queries keep the reference held for their answer: given back here.
        for (const CefRefPtr<RecordingCallback>& cb : sent)
            ForwardedQueries::release(cb);
        // Clearing drops the test's own second reference to each callback.
        sent.clear();
        WindowFixture::TearDown();
    }
    // Both doubles point at the one record, so device calls and desktop calls land in a single
    // list in the order the window made them.
    void windowOpened() override
    {
        // The window takes ownership of the double through the unique_ptr.
        WindowTestPeer::setDeviceServices(*window, std::make_unique<RecordingDevices>(&record));
        WindowTestPeer::setDesktopServices(*window, std::make_unique<RecordingDesktop>(&record));
    }
    // Changes a page file below the program folder in the window's cache, as a page would.
    PageFileCache::Result modify(const QString& relativePath, const QString& text)
    {
        // path() makes the name absolute below the program folder; setup lambdas assert the
        // cache's result is Ok before the row runs.
        return WindowTestPeer::modifyCachedFile(*window, path(relativePath), text);
    }

    // What reached the main browser and the main view's own browser since the last call (loads,
    // history moves), the page events sent to the main browser, and keyboard layouts loaded.
    QStringList browserCalls()
    {
        // Pending browser work is run first, so loads and history moves started by the query are
        // already recorded when they are counted.
        cef_test::WaitForIdle();
        QStringList out;
        // The main browser from the page events, plus the main view's own browser when it exists;
        // both are checked because a command may act on either.
        std::vector<int> ids{events->browserId()};
        if (CefRefPtr<CefBrowser> own = window->webView()->GetBrowser())
            ids.push_back(own->GetIdentifier());
        for (int id : ids) {
            const cef_test::BrowserRecord r = events->host.Record(id);
            // A browser seen for the first time gets a zeroed entry, so its whole record is
            // reported on that first call.
            Seen& seen = seenOf[id];
            // Only loads past the count already reported are listed: with seen.loads 1 and three
            // recorded loads, loads[1] and loads[2] are output.
            for (size_t i = seen.loads; i < r.loads.size(); ++i)
                out << "load(" + QString::fromStdString(r.loads[i]) + ")";
            // Back and forward are running totals, so one "back" line is output per step added
            // since the last call.
            for (int i = seen.back; i < r.back; ++i)
                out << "back";
            for (int i = seen.forward; i < r.forward; ++i)
                out << "forward";
            // The totals are stored so the next call reports only what is newer.
            seen = {r.loads.size(), r.back, r.forward};
        }
        // Page events work the same way, through the index seenEvents into the full list.
        const QList<test_support::PageEvent> all = events->events();
        for (int i = seenEvents; i < all.size(); ++i) {
            QStringList args;
            // Each argument is turned to text and joined with commas, giving for example
            // "event(onBrowserMsg,hi)".
            for (const QVariant& a : all[i].args)
                args << a.toString();
            out << "event(" + all[i].name + "," + args.join(',') + ")";
        }
        // Layout loads are read and then cleared, rather than counted, so each call sees only the
        // loads made since the previous one.
        for (const win32sim::LayoutLoad& l : win32sim::keyboardLayoutLoads())
            out << QString("LoadKeyboardLayoutW(%1,%2)").arg(l.id).arg(l.flags);
        win32sim::clearKeyboardLayoutLoads();
        // Marks every event up to now as reported.
        seenEvents = all.size();
        return out;
    }

    // Sends the query as the query handler forwards it: with the reference held for its answer.
    CefRefPtr<RecordingCallback> send(const QString& request)
    {
        // The result is thrown away: this marks everything from setup and from earlier sends as
        // seen, so later browserCalls reports only what this query causes.
        browserCalls();
        // The doubles' calls made during setup are dropped for the same reason.
        record.calls.clear();
        CefRefPtr<RecordingCallback> callback = new RecordingCallback;
        // The reference the query handler keeps until it answers; othersRefs counts it, and an
        // answer must give it back.
        ForwardedQueries::hold(callback);
        // Kept so TearDown can release the reference of any query left unanswered.
        sent.push_back(callback);
        // Most commands answer before this returns, which is why rows read the answer at once; a
        // download answers later.
        window->onJsMessage(request, callback);
        return callback;
    }

    // Each answer becomes one line, "S:text" or "F:code:text", joined with line breaks, so a
    // second answer to one query shows up as an extra line and fails the comparison.
    static QString answerText(const CefRefPtr<RecordingCallback>& cb)
    {
        QStringList out;
        for (const RecordingCallback::Answer& a : cb->answers())
            out << (a.success ? "S:" + a.text : QString("F:%1:%2").arg(a.code).arg(a.text));
        return out.join('\n');
    }

    // The references the query handler's and others hold: all but the test's own two (the caller's
    // and the one kept in sent).
    static int othersRefs(const CefRefPtr<RecordingCallback>& cb) { return cb->refs() - 2; }

    // Shared by both doubles; rows set its result before setup and send.
    Record record;
    std::vector<CefRefPtr<RecordingCallback>> sent;
    // How much of one browser's record has already been reported.
    struct Seen {
        size_t loads = 0;
        int back = 0, forward = 0;
    };
    // Keyed by the browser identifier, since the main browser and the view's browser are counted
    // apart.
    std::map<int, Seen> seenOf;
    // Index of the first page event not yet reported.
    int seenEvents = 0;
};

// A settings file with one Key element; the matching row expects it back serialised anew, with "
// />" and a closing line break instead of the source's "/>".
const char kSettings[] = "<Configuration><Conf><Key Index=\"2\" Value=\"b\"/></Conf></Configuration>\n";
// A mapping file with one m element holding one t child, written below the program folder for the
// setVDevice and closeVDevice rows to load.
const char kMapping[] = "<conf><m flag=\"10\" scanCode=\"16\" playType=\"0\" playCount=\"1\">"
                        "<t task=\"MOUSE\" value=\"单击左键()\"/></m></conf>";

// One row of the command table; the fields after calls have defaults, so a row lists only as many
// as it needs, in this order.
struct Case {
    // The row's test name, given to gtest by RowName.
    const char* name;
    // The raw text sent to the window: mostly JSON, but the last rows send broken or non-object
    // text.
    const char* request;
    // nullptr: no answer; "S:text" or "F:code:text", where a closing "..." stands for any rest.
    const char* answer;
    // The doubles' calls followed by browserCalls lines, with the program folder shown as "<dir>";
    // an empty list means nothing may happen.
    QStringList calls;
    bool result = true; // what the doubles answer
    // Runs after record.result is set and before send, so whatever it causes is discarded by send
    // and not compared.
    std::function<void(PageCommandsTest&)> setup = nullptr;
    // Runs last, after the answer and the reference count have been checked.
    std::function<void(PageCommandsTest&)> check = nullptr;
};

// The pages' settings folder as the dialogs see it.
const QString kHome = "~/Documents";

std::vector<Case> commandCases()
{
    // Rows are aggregates filled by position: name, request, answer, calls, result, setup, check.
    return {
        // The colour text loses its brackets and outer quotes; doubled backslashes become one.
        {"WriteRGBDevice_ItemsLoseTheirBracketsAndQuotes",
         R"({"FuncName":"WriteRGBDevice","Version":"K1.0","DriverVersion":"K1.0","Data":"[\"Esc#FF0000\",\"F1#00FF00\"]"})",
         R"(S:Esc#FF0000","F1#00FF00)", {"writeRgbDevice(K1.0,K1.0,[Esc#FF0000|F1#00FF00])"}},
        {"WriteRGBDevice_DoubledBackslashesBecomeOne",
         R"({"FuncName":"WriteRGBDevice","Version":"K1.0","Data":"[\"a\\\\b\",\"\"]"})", R"(S:a\b",")",
         {"writeRgbDevice(K1.0,,[a\\b|])"}},
        {"WriteRGBDevice_EmptyList", R"({"FuncName":"WriteRGBDevice","Data":"[]"})", "S:", {"writeRgbDevice(,,[])"}},
        {"WriteRGBDevice_RefusedWrite",
         R"({"FuncName":"WriteRGBDevice","Version":"X","Data":"[\"Esc#FF0000\"]"})", "F:0:WriteRGBDevice failed",
         {"writeRgbDevice(X,,[Esc#FF0000])"}, false},
        {"LoginMain_LoadsThePageAndShowsTheWindowLater",
         R"({"FuncName":"LoginMain","Url":"velmora://settings/local/client/login.html","width":"640","height":"480"})",
         nullptr, {"load(velmora://settings/local/client/login.html)"}, true, nullptr,
         [](PageCommandsTest& t) {
             // The view's browser exists: the main browser loads the page.
             EXPECT_TRUE(t.window->isHidden());
             // Width and height come as texts; "640" and "480" set the window's size, its minimum
             // size and the view's size alike.
             EXPECT_EQ(t.window->size(), QSize(640, 480));
             EXPECT_EQ(t.window->minimumSize(), QSize(640, 480));
             EXPECT_EQ(t.window->webView()->size(), QSize(640, 480));
             // The requested address becomes both the handler's view key and its startup address.
             EXPECT_EQ(g_handler->GetViewKey(), "velmora://settings/local/client/login.html");
             EXPECT_EQ(g_handler->GetStartupURL(), "velmora://settings/local/client/login.html");
             // Asserted so the next lines never dereference a missing timer.
             ASSERT_TRUE(t.window->loginTimer());
             EXPECT_TRUE(t.window->loginTimer()->isActive());
             EXPECT_TRUE(t.window->loginTimer()->isSingleShot());
             EXPECT_EQ(t.window->loginTimer()->parent(), t.window);
             // A one-second single-shot timer parented to the window; until it fires the window
             // stays hidden, as checked above.
             EXPECT_EQ(t.window->loginTimer()->interval(), 1000);
             // Calling the slot directly shows what the timer's firing does without waiting the
             // second.
             t.window->LoginWindow();
             EXPECT_TRUE(t.window->isVisible());
         }},
        {"LoginMain_EmptySizeDoesNothing",
         R"({"FuncName":"LoginMain","Url":"u","width":"640","height":""})", nullptr, {}, true, nullptr,
         [](PageCommandsTest& t) { EXPECT_FALSE(t.window->loginTimer()); }},
        {"GetDevicesList_TheVersions", R"({"FuncName":"GetDevicesList"})", R"(S:["K1.0","M1.0"])", {}},
        {"GetDevicesList_NoDeviceNoAnswer", R"({"FuncName":"GetDevicesList"})", nullptr, {}, true,
         [](PageCommandsTest& t) {
             // The old simulated devices are destroyed before the new ones are made, so the two
             // never exist at once.
             t.sim.reset();
             // A single device whose id matches nothing the window lists, so the window has no
             // version to report and GetDevicesList gives no answer.
             t.sim = std::make_unique<SimDevices>("Version=X\nDeviceId=USB\\NOTHING\nDevicePath=p\nUsagePage=0xFFA0\n");
             // The window reads its device list again, now from the new simulation.
             t.window->refreshDeviceList();
         }},
        {"RestDevice_Resets",
         R"({"FuncName":"RestDevice","Version":"M1.0"})", "S:RestDevice success", {"resetDevice(M1.0)"}},
        {"RestDevice_Refused", R"({"FuncName":"RestDevice"})", "F:0:RestDevice failed", {"resetDevice()"}, false},
        {"ReadDevicesDpiVal_TheDevicesText",
         R"({"FuncName":"ReadDevicesDpiVal","Version":"M1.0","DpiIndex":2})", R"(S:{"dpi":[800,1600]})",
         {"readDpiValue(M1.0,2)"}, false},
        {"WriteDevice_Writes",
         R"({"FuncName":"WriteDevice","Version":"M1.0","DriverVersion":"M1.0","Index":"3","Task":"左键","TaskType":"MouseFunction","TaskCount":"1"})",
         "S:writeDevices success!", {"writeDeviceTask(M1.0,M1.0,3,左键,MouseFunction,1)"}},
        {"WriteDevice_Refused", R"({"FuncName":"WriteDevice","Version":"M1.0"})", "F:0:writeDevices failed!",
         {"writeDeviceTask(M1.0,,,,,)"}, false},
        // Pages below the program folder only.
        {"loadurl_PageBelowTheProgramFolder",
         R"({"FuncName":"loadurl","url":"/template/a.html?x=1"})", nullptr, {"load(file://<dir>/template/a.html?x=1)"}},
        {"loadurl_PageOutsideIsNotLoaded", R"({"FuncName":"loadurl","url":"/../etc/passwd"})", nullptr, {}},
        {"loadurl_NoUrlNoAnswer", R"({"FuncName":"loadurl"})", nullptr, {}},
        {"ReadFileToStr_MatchingNodes", R"({"FuncName":"ReadFileToStr","FilePath":"Resources/s.xml","Xpath":"//Key"})",
         "S:<Key Index=\"2\" Value=\"b\" />\n", {}, true,
         [](PageCommandsTest& t) { ASSERT_TRUE(writeFile(t.path("Resources/s.xml"), kSettings)); }},
        {"ReadFileToStr_NoMatchIsEmpty",
         R"({"FuncName":"ReadFileToStr","FilePath":"Resources/s.xml","Xpath":"//None"})", "S:", {}, true,
         [](PageCommandsTest& t) { ASSERT_TRUE(writeFile(t.path("Resources/s.xml"), kSettings)); }},
        {"ReadFileToStr_BadXPath", R"({"FuncName":"ReadFileToStr","FilePath":"Resources/s.xml","Xpath":"//Key["})",
         "F:0:queryProfile load xml file failed!", {}, true,
         [](PageCommandsTest& t) { ASSERT_TRUE(writeFile(t.path("Resources/s.xml"), kSettings)); }},
        {"ReadFileToStr_MissingFile", R"({"FuncName":"ReadFileToStr","FilePath":"Resources/none.xml","Xpath":"/"})",
         "F:0:queryProfile load xml file failed!", {}},
        {"ReadFileToStr_FileOutsideIsNotRead",
         R"({"FuncName":"ReadFileToStr","FilePath":"../outside.xml","Xpath":"//Key"})",
         "F:0:queryProfile load xml file failed!", {}, true,
         [](PageCommandsTest& t) { ASSERT_TRUE(writeFile(t.path("../outside.xml"), kSettings)); },
         [](PageCommandsTest& t) {
             // A refused read leaves nothing in the window's file cache.
             EXPECT_TRUE(t.window->cachedFiles().isEmpty());
             // The file lies above the program folder, so the row removes it itself.
             QFile::remove(t.path("../outside.xml"));
         }},
        {"ReadFileToStr_NoPathNoAnswer", R"({"FuncName":"ReadFileToStr","Xpath":"//Key"})", nullptr, {}},
        {"ModifyFileFromStr_ChangesTheCacheNotTheFile",
         R"({"FuncName":"ModifyFileFromStr","FilePath":"Resources/s.xml","ContentStr":"<a/>"})",
         "S:ModifyFileFromStr success", {}, true,
         [](PageCommandsTest& t) { ASSERT_TRUE(writeFile(t.path("Resources/s.xml"), kSettings)); },
         [](PageCommandsTest& t) {
             // The cache holds the new text serialised anew with an XML declaration, keyed by the
             // file's absolute path.
             EXPECT_EQ(t.window->cachedFiles().value(t.path("Resources/s.xml")), "<?xml version=\"1.0\"?>\n<a />\n");
             // The file on disk still holds its old bytes; only savexml or closing writes the
             // cache out.
             EXPECT_EQ(readFile(t.path("Resources/s.xml")), QByteArray(kSettings));
         }},
        {"ModifyFileFromStr_NoXmlChangesNothing",
         R"({"FuncName":"ModifyFileFromStr","FilePath":"Resources/s.xml","ContentStr":"<a>"})",
         "F:0:ModifyFileFromStr failed", {}, true,
         [](PageCommandsTest& t) { ASSERT_TRUE(writeFile(t.path("Resources/s.xml"), kSettings)); },
         [](PageCommandsTest& t) { EXPECT_TRUE(t.window->cachedFiles().isEmpty()); }},
        {"ModifyFileFromStr_NoPath",
         R"({"FuncName":"ModifyFileFromStr","ContentStr":"<a/>"})",
         "F:0:ModifyFileFromStr failed", {}},
        {"ModifyFileFromStr_FileOutsideIsNotMade",
         R"({"FuncName":"ModifyFileFromStr","FilePath":"../../made.xml","ContentStr":"<a/>"})",
         "F:0:ModifyFileFromStr failed", {}, true, nullptr,
         [](PageCommandsTest& t) { EXPECT_FALSE(QFile::exists(t.path("../../made.xml"))); }},
        {"mouseTracks_Starts",
         R"({"FuncName":"mouseTracks","status":"开始"})", "S:mouseTracks success", {"startMouseTracks()"}},
        {"mouseTracks_StartRefused",
         R"({"FuncName":"mouseTracks","status":"开始"})", "F:0:mouseTracks failed", {"startMouseTracks()"}, false},
        {"mouseTracks_StopGivesTheTracks",
         R"({"FuncName":"mouseTracks","status":"停止"})", "S:x:1,y:2Time:3;", {"stopMouseTracks()"}},
        {"mouseTracks_UnknownStatusNoAnswer", R"({"FuncName":"mouseTracks","status":"stop"})", nullptr, {}},
        {"mouseTracks_NoStatusNoAnswer", R"({"FuncName":"mouseTracks"})", nullptr, {}},
        {"goback_MovesBack", R"({"FuncName":"goback"})", "S:goback", {"back"}},
        {"goforward_MovesForward", R"({"FuncName":"goforward"})", "S:goforward", {"forward"}},
        {"savexml_NothingCachedNoAnswer", R"({"FuncName":"savexml"})", nullptr, {}},
        {"savexml_WritesTheCachedFiles", R"({"FuncName":"savexml"})", "S:save xml success", {}, true,
         [](PageCommandsTest& t) {
             ASSERT_TRUE(writeFile(t.path("Resources/s.xml"), kSettings));
             // Putting the file into the cache gives savexml something to write; with an empty
             // cache it does not answer at all.
             t.window->cacheFile(t.path("Resources/s.xml"));
         }},
        {"savexml_FolderGone", R"({"FuncName":"savexml"})", "F:0:save xml failed", {}, true,
         [](PageCommandsTest& t) {
             // A folder is made and a file below it changed in the cache, then the folder is
             // removed, so writing the cache out fails.
             ASSERT_TRUE(QDir(t.programDir()).mkdir("gone"));
             ASSERT_EQ(t.modify("gone/a.xml", "<a/>"), PageFileCache::Result::Ok);
             ASSERT_TRUE(QDir(t.path("gone")).removeRecursively());
         }},
        // Pointer settings: "Num" is a number or a numeric text.
        {"modifyMouseAcce_Sets",
         R"({"FuncName":"modifyMouseAcce","Num":1})", "S:modifyMouseAccel success", {"setMouseAcceleration(1)"}},
        {"modifyMouseAcce_NumericTextRefused",
         R"({"FuncName":"modifyMouseAcce","Num":"7"})", "F:0:modifyMouseAccel failed", {"setMouseAcceleration(7)"},
         false},
        {"modifyMouseAcce_NoNumberNoAnswer", R"({"FuncName":"modifyMouseAcce"})", nullptr, {}},
        {"ModifyWindowAcceleratedSpeed_Sets",
         R"({"FuncName":"ModifyWindowAcceleratedSpeed","Num":10})", "S:ModifyWindowAcceleratedSpeed success",
         {"setMouseSpeed(10)"}},
        {"ModifyWindowAcceleratedSpeed_Refused",
         R"({"FuncName":"ModifyWindowAcceleratedSpeed","Num":0})", "F:0:ModifyWindowAcceleratedSpeed failed",
         {"setMouseSpeed(0)"}, false},
        {"ModifyWindowAcceleratedSpeed_NoNumberNoAnswer",
         R"({"FuncName":"ModifyWindowAcceleratedSpeed"})", nullptr, {}},
        {"modifyMouseAccel_StartsTheRecorderSilently",
         R"({"FuncName":"modifyMouseAccel"})", nullptr, {"startMouseTracks()"}},
        {"ModifyMouseScrollLines_Sets",
         R"({"FuncName":"ModifyMouseScrollLines","Num":3})", "S:ModifyMouseScrollLines success",
         {"setWheelScrollLines(3)"}},
        {"ModifyMouseScrollLines_Refused",
         R"({"FuncName":"ModifyMouseScrollLines","Num":3})", "F:0:ModifyMouseScrollLines failed",
         {"setWheelScrollLines(3)"}, false},
        {"ModifyMouseScrollLines_NoNumberNoAnswer", R"({"FuncName":"ModifyMouseScrollLines"})", nullptr, {}},
        {"modifyMouseScrollLinesX_TextThatIsNoNumberIsZero",
         R"({"FuncName":"modifyMouseScrollLinesX","Num":"x"})", "S:modifyMouseScrollLinesX success",
         {"setWheelScrollChars(0)"}},
        {"modifyMouseScrollLinesX_Refused",
         R"({"FuncName":"modifyMouseScrollLinesX","Num":4})", "F:0:modifyMouseScrollLinesX failed",
         {"setWheelScrollChars(4)"}, false},
        {"modifyMouseScrollLinesX_NoNumberNoAnswer", R"({"FuncName":"modifyMouseScrollLinesX"})", nullptr, {}},
        {"modifyMouseDoubleClick_Sets",
         R"({"FuncName":"modifyMouseDoubleClick","Num":5})", "S:modifyMouseDoubleClick success",
         {"setDoubleClickTime(5)"}},
        {"modifyMouseDoubleClick_Refused",
         R"({"FuncName":"modifyMouseDoubleClick","Num":12})", "F:0:modifyMouseDoubleClick failed",
         {"setDoubleClickTime(12)"}, false},
        {"modifyMouseDoubleClick_NoNumberNoAnswer", R"({"FuncName":"modifyMouseDoubleClick"})", nullptr, {}},
        {"GetWindowsMouseConfig_TheSettingsText",
         R"({"FuncName":"GetWindowsMouseConfig","Version":"M1.0"})", R"(S:{"speed":10})",
         {"windowsMouseConfig(M1.0)"}, false},
        {"GetWindowsKeyboreadConfig_TheSettingsText",
         R"({"FuncName":"GetWindowsKeyboreadConfig"})", "S:", {"windowsKeyboardConfig()"}},
        // conf.xml is read again for CloseX.
        {"CloseX_NoCloseFuncKeepsTheWindow", R"({"FuncName":"CloseX"})", "S:modify conf sucess", {}, true,
         [](PageCommandsTest& t) {
             // The window is shown first, so that it is still visible afterwards shows CloseX left
             // it as it was.
             t.window->show();
             // A conf.xml with no CloseFunc attribute.
             t.writeConf("<client/>");
         },
         [](PageCommandsTest& t) { EXPECT_TRUE(t.window->isVisible()); }},
        // Without a tray to come back from (as on this platform) the window is minimised, not hidden.
        {"CloseX_MinimisesWithoutATrayAndWritesTheFiles", R"({"FuncName":"CloseX"})", "S:modify conf sucess", {}, true,
         [](PageCommandsTest& t) {
             t.window->show();
             t.writeConf("<client/>");
             // Asks for the tray on close, which this platform cannot give.
             ASSERT_TRUE(writeFile(t.path("Resources/conf.xml"), "<root><client CloseFunc=\"tray\"/></root>"));
             // Two changes to one file: only the later text must reach the disk.
             ASSERT_EQ(t.modify("Resources/new.xml", "<a/>"), PageFileCache::Result::Ok);
             ASSERT_EQ(t.modify("Resources/new.xml", "<b/>"), PageFileCache::Result::Ok);
         },
         [](PageCommandsTest& t) {
             // The row's premise: with a tray available the window would be hidden instead.
             ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
             EXPECT_TRUE(t.window->isVisible());
             EXPECT_TRUE(t.window->isMinimized());
             // The second change, serialised anew, is what CloseX wrote.
             EXPECT_EQ(readFile(t.path("Resources/new.xml")), QByteArray("<?xml version=\"1.0\"?>\n<b />\n"));
         }},
        {"CloseX_CloseappQuitsAndWritesTheFiles", R"({"FuncName":"CloseX"})", "S:modify conf sucess", {}, true,
         [](PageCommandsTest& t) {
             t.window->show();
             // Asks for the program to quit on close.
             ASSERT_TRUE(writeFile(t.path("Resources/conf.xml"), "<root><client CloseFunc=\"Closeapp\"/></root>"));
             ASSERT_EQ(t.modify("Resources/new.xml", "<a/>"), PageFileCache::Result::Ok);
             ASSERT_EQ(t.modify("Resources/new.xml", "<c/>"), PageFileCache::Result::Ok);
         },
         [](PageCommandsTest& t) {
             EXPECT_TRUE(t.window->isVisible());
             // The later of the two changes was written before the quit.
             EXPECT_EQ(readFile(t.path("Resources/new.xml")), QByteArray("<?xml version=\"1.0\"?>\n<c />\n"));
         }},
        {"CloseApp_QuitsAndWritesTheFiles", R"({"FuncName":"CloseApp"})", "S:modify conf sucess", {}, true,
         [](PageCommandsTest& t) {
             ASSERT_EQ(t.modify("Resources/new.xml", "<a/>"), PageFileCache::Result::Ok);
             // CloseApp needs no conf setting; the second text must be the one written.
             ASSERT_EQ(t.modify("Resources/new.xml", "<d/>"), PageFileCache::Result::Ok);
         },
         [](PageCommandsTest& t) {
             EXPECT_EQ(readFile(t.path("Resources/new.xml")), QByteArray("<?xml version=\"1.0\"?>\n<d />\n"));
         }},
        {"saveFileDialog_ChosenFile", R"({"FuncName":"saveFileDialog"})", "S:/home/u/Documents/a.pfd",
         {"save(main,保存为," + kHome + ",pfd文件(*.pfd))"}},
        {"saveFileDialog_Cancelled",
         R"({"FuncName":"saveFileDialog"})", "F:0:doesn't select file", {"save(main,保存为," + kHome + ",pfd文件(*.pfd))"},
         false},
        {"OpenFileDialog_ChosenFile",
         R"({"FuncName":"OpenFileDialog"})", "S:/home/u/Documents/a.pfd", {"open(main,打开," + kHome + ",*)"}},
        {"OpenFileDialog_Cancelled",
         R"({"FuncName":"OpenFileDialog"})", "F:0:doesn't select file", {"open(main,打开," + kHome + ",*)"}, false},
        {"openFileDialogEx_ChosenFile",
         R"({"FuncName":"openFileDialogEx"})", "S:/home/u/Documents/a.pfd", {"open(main,打开,,)"}},
        {"openFileDialogEx_CancelledNoAnswer",
         R"({"FuncName":"openFileDialogEx"})", nullptr, {"open(main,打开,,)"}, false},
        // The desktop gets web and mail addresses only; its own result is not reported.
        {"OpenUrl_WebAddress", R"({"FuncName":"OpenUrl","url":"https://example.com/a?b=1"})", "S:open successed",
         {"openUrl(https://example.com/a?b=1)"}},
        {"OpenUrl_MailAddressWhateverTheDesktopSays",
         R"({"FuncName":"OpenUrl","url":"mailto:a@example.com"})", "S:open successed",
         {"openUrl(mailto:a@example.com)"}, false},
        {"OpenUrl_FileAddressRefused", R"({"FuncName":"OpenUrl","url":"file:///etc/passwd"})", "F:0:open failed", {}},
        {"OpenUrl_PathRefused", R"({"FuncName":"OpenUrl","url":"/usr/bin/xterm"})", "F:0:open failed", {}},
        {"OpenUrl_NoUrlNoAnswer", R"({"FuncName":"OpenUrl"})", nullptr, {}},
        {"DownloadFile_FinishedFileAtOnce",
         R"({"FuncName":"DownloadFile","downloadUrl":"http://h/f/a.bin?x=1","relativePath":"dl/"})",
         "S:<dir>/dl/a.bin", {}, true, [](PageCommandsTest& t) { ASSERT_TRUE(writeFile(t.path("dl/a.bin"), "x")); }},
        {"DownloadFile_NoFileName", R"({"FuncName":"DownloadFile","downloadUrl":"http://h/f/","relativePath":"dl/"})",
         "F:0:url file is not captured", {}},
        {"DownloadFile_NoWebAddress",
         R"({"FuncName":"DownloadFile","downloadUrl":"ftp://h/a.bin","relativePath":"dl/"})", "F:0:downloadFaild", {}},
        {"DownloadFile_FolderOutside",
         R"({"FuncName":"DownloadFile","downloadUrl":"http://h/a.bin","relativePath":"../"})", "F:0:downloadFaild", {}},
        {"DownloadFile_NoFolderNoAnswer", R"({"FuncName":"DownloadFile","downloadUrl":"http://h/a.bin"})", nullptr, {}},
        {"OpenView_NoHeightNoPopup",
         R"({"FuncName":"OpenView","Url":"velmora://settings/local/client/pop.html","width":400})", nullptr, {}, true,
         nullptr, [](PageCommandsTest& t) { EXPECT_TRUE(t.window->popups().isEmpty()); }},
        {"CloseView_NoPopupTheMainViewListens", R"({"FuncName":"CloseView"})", nullptr, {}, true, nullptr,
         [](PageCommandsTest& t) {
             // With no popup to close, the handler's listener stays the main view.
             EXPECT_EQ(g_handler->GetListener(), static_cast<ClientHandler::Listener*>(t.window->webView()));
         }},
        // The browser registered under the key gets the message.
        {"SendMsgToMainBrowser_ReachesTheBrowserOfTheKey",
         R"({"FuncName":"SendMsgToMainBrowser","url":"about:blank","msg":"hi"})", "S:SendMsgToMainBrowser success",
         {"event(onBrowserMsg,hi)"}, true,
         [](PageCommandsTest& t) {
             // The handler's view key and the main browser's address are both set to the row's
             // address, and a finished load registers the browser under it.
             g_handler->SetViewKey("about:blank");
             t.events->host.SetAddress(t.events->browserId(), "about:blank");
             t.events->host.LoadEnd(t.events->browserId());
             // Lets that registration settle before the query is sent.
             cef_test::WaitForIdle();
         }},
        {"SendMsgToMainBrowser_NoBrowserOfTheKey",
         R"({"FuncName":"SendMsgToMainBrowser","url":"nobody","msg":"hi"})", "S:SendMsgToMainBrowser success", {}},
        {"SendMsgToMainBrowser_NoUrlNoAnswer", R"({"FuncName":"SendMsgToMainBrowser","msg":"hi"})", nullptr, {}},
        {"SetIME_LoadsTheLayout", R"({"FuncName":"SetIME"})", "S:SetIME success!", {"LoadKeyboardLayoutW(0x0409,257)"}},
        // Without the capture thread both fail; an empty argument gives no answer.
        {"setVDevice_NoCaptureThread",
         R"({"FuncName":"setVDevice","virtualXmlPath":"map.xml","deviceId":"HID\\X"})", "F:0:setVDevice failed!", {}},
        {"setVDevice_EmptyPathNoAnswer",
         R"({"FuncName":"setVDevice","virtualXmlPath":"","deviceId":"HID\\X"})", nullptr, {}},
        {"setVDevice_ActivatesTheDevice",
         R"({"FuncName":"setVDevice","virtualXmlPath":"map.xml","deviceId":"HID\\X"})", "S:setVDevice success!", {},
         true,
         [](PageCommandsTest& t) {
             // The mapping file must exist below the program folder, and the device filter must be
             // started, or setVDevice fails as the rows without a capture thread show.
             ASSERT_TRUE(writeFile(t.path("map.xml"), kMapping));
             // Starting the filter gives the window the capture thread that setVDevice needs.
             t.window->startDeviceFilter();
         },
         [](PageCommandsTest& t) { EXPECT_EQ(t.window->deviceFilter()->configuredDevices(), QStringList{"HID\\X"}); }},
        // Without a device id nothing is activated.
        {"setVDevice_NoDeviceId",
         R"({"FuncName":"setVDevice","virtualXmlPath":"map.xml","deviceId":""})", "F:0:setVDevice failed!", {}, true,
         [](PageCommandsTest& t) {
             // Same setup as the success row, so the only cause of failure is the empty device id.
             ASSERT_TRUE(writeFile(t.path("map.xml"), kMapping));
             t.window->startDeviceFilter();
         },
         [](PageCommandsTest& t) { EXPECT_TRUE(t.window->deviceFilter()->configuredDevices().isEmpty()); }},
        {"setVDevice_FileOutside",
         R"({"FuncName":"setVDevice","virtualXmlPath":"../map.xml","deviceId":"HID\\X"})", "F:0:setVDevice failed!", {},
         true,
         [](PageCommandsTest& t) {
             // The mapping file is put above the program folder, where setVDevice must not read it
             // even though it loads.
             ASSERT_TRUE(writeFile(t.path("../map.xml"), kMapping));
             t.window->startDeviceFilter();
         },
         [](PageCommandsTest& t) {
             EXPECT_TRUE(t.window->deviceFilter()->configuredDevices().isEmpty());
             // Removed by hand because it lies outside the program folder.
             QFile::remove(t.path("../map.xml"));
         }},
        {"closeVDevice_NoCaptureThread",
         R"({"FuncName":"closeVDevice","deviceId":"HID\\X"})", "F:0:closeVDevice failed!", {}},
        {"closeVDevice_EmptyIdNoAnswer", R"({"FuncName":"closeVDevice","deviceId":""})", nullptr, {}},
        {"closeVDevice_EndsTheDevice",
         R"({"FuncName":"closeVDevice","deviceId":"HID\\X"})", "S:closeVDevice success!", {}, true,
         [](PageCommandsTest& t) {
             ASSERT_TRUE(writeFile(t.path("map.xml"), kMapping));
             t.window->startDeviceFilter();
             // The device is configured first, so closeVDevice has something to end.
             ASSERT_TRUE(t.window->deviceFilter()->loadConfig("map.xml", "HID\\X"));
         },
         [](PageCommandsTest& t) { EXPECT_TRUE(t.window->deviceFilter()->configuredDevices().isEmpty()); }},
        {"closeVDevice_UnknownDevice",
         R"({"FuncName":"closeVDevice","deviceId":"HID\\Y"})", "F:0:closeVDevice failed!", {}, true,
         [](PageCommandsTest& t) { t.window->startDeviceFilter(); }},
        // Nothing plays without the virtual device.
        {"playActions_NothingPlaysWithoutTheVirtualDevice",
         R"x({"FuncName":"playActions","actionList":"按下(A)弹起(A)"})x", nullptr, {}, true, nullptr,
         [](PageCommandsTest& t) { EXPECT_FALSE(t.window->taskThread()); }},
        // Names are compared exactly; unknown names and malformed requests are not answered.
        {"getDevicesList_NameInOtherCase", R"({"FuncName":"getDevicesList"})", nullptr, {}},
        {"GOBACK_NameInOtherCase", R"({"FuncName":"GOBACK"})", nullptr, {}},
        {"savexml_NameWithASpace", R"({"FuncName":"savexml "})", nullptr, {}},
        {"NoSuchCommand_Unknown", R"({"FuncName":"NoSuchCommand"})", nullptr, {}},
        {"funcname_KeyInOtherCase", R"({"funcname":"goback"})", nullptr, {}},
        {"goback_JsonArray", R"(["goback"])", nullptr, {}},
        {"goback_BrokenJson", R"({"FuncName":"goback")", nullptr, {}},
        {"goback_PlainText", "goback", nullptr, {}},
    };
}

// The test class for the command table, one instance per row.
class PageCommandRowTest : public PageCommandsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PageCommandRowTest, AnswersWithItsTextsAndCalls)
{
    const Case& c = GetParam();
    // Set before setup, so the doubles already give the row's answer if setup calls them.
    record.result = c.result;
    if (c.setup)
        c.setup(*this);
    CefRefPtr<RecordingCallback> cb = send(QString::fromUtf8(c.request));
    // The doubles' calls come first, then the browser effects, whatever order they happened in.
    QStringList calls = record.calls + browserCalls();
    // The machine's program folder is written as "<dir>" so rows stay independent of where the
    // tests run.
    calls.replaceInStrings(programDir(), "<dir>");
    EXPECT_EQ(calls.join('\n').toStdString(), QStringList(c.calls).join('\n').toStdString());
    // The answer goes the other way: "<dir>" in the row is replaced by the real folder; a row with
    // no answer expects an empty text.
    QString expected = c.answer ? QString::fromUtf8(c.answer).replace("<dir>", programDir()) : QString();
    const QString answer = answerText(cb);
    // A closing "..." means the rest may be anything but must exist: "F:0:x..." matches "F:0:xy"
    // but not "F:0:x".
    if (expected.endsWith("...")) {
        expected.chop(3);
        EXPECT_TRUE(answer.startsWith(expected) && answer.size() > expected.size()) << answer.toStdString();
    } else {
        EXPECT_EQ(answer.toStdString(), expected.toStdString());
    }
    // An answer releases the one reference the query handler added; without one it stays.
    EXPECT_EQ(othersRefs(cb), c.answer ? 0 : 1);
    // Checks that need the window after the query.
    if (c.check)
        c.check(*this);
}

// Each row becomes its own test, named after its name field.
INSTANTIATE_TEST_SUITE_P(Commands, PageCommandRowTest, ::testing::ValuesIn(commandCases()), test_support::RowName());

// Every failure answer of the page commands: code 0 and the command's fixed text, whole, which the
// pages compare with. A reason the command knows goes to the log as one line after that text.
struct FailureCase {
    // The row's test name.
    const char* name;
    const char* request; // "<url>": an address of the test server, which answers 404
    // The failure text expected after "F:0:".
    const char* text;
    const char* logged; // the reason after the text in the log, "..." at its end for any rest; nullptr: none
    // Runs before the query, after the shared settings file is written.
    std::function<void(PageCommandsTest&)> setup = nullptr;
};

// Every row runs with all doubles failing and the reason "no device M1.0 is attached", so rows
// that reach a double must log that reason and the others log their own reason or none.
const FailureCase kFailures[] = {
    {"WriteRGBDevice", R"({"FuncName":"WriteRGBDevice","Version":"M1.0","Data":"[\"Esc#FF0000\"]"})",
     "WriteRGBDevice failed", "no device M1.0 is attached"},
    {"RestDevice", R"({"FuncName":"RestDevice","Version":"M1.0"})", "RestDevice failed", "no device M1.0 is attached"},
    {"WriteDevice", R"({"FuncName":"WriteDevice","Version":"M1.0","Index":"3","Task":"左键","TaskType":"MouseFunction"})",
     "writeDevices failed!", "no device M1.0 is attached"},
    {"ReadFileToStr", R"({"FuncName":"ReadFileToStr","FilePath":"Resources/none.xml","Xpath":"/"})",
     "queryProfile load xml file failed!", nullptr},
    {"ModifyFileFromStr_NoXml", R"({"FuncName":"ModifyFileFromStr","FilePath":"Resources/s.xml","ContentStr":"<a>"})",
     "ModifyFileFromStr failed", "the text is no XML document"},
    {"ModifyFileFromStr_Outside", R"({"FuncName":"ModifyFileFromStr","FilePath":"../made.xml","ContentStr":"<a/>"})",
     "ModifyFileFromStr failed", "the path names no file below the program folder"},
    {"mouseTracks", R"({"FuncName":"mouseTracks","status":"开始"})", "mouseTracks failed", "no device M1.0 is attached"},
    {"savexml", R"({"FuncName":"savexml"})", "save xml failed", "the file a.xml could not be written: ...",
     [](PageCommandsTest& t) {
         // Makes savexml fail on a folder that no longer exists, as in the command table.
         ASSERT_TRUE(QDir(t.programDir()).mkdir("gone"));
         ASSERT_EQ(t.modify("gone/a.xml", "<a/>"), PageFileCache::Result::Ok);
         ASSERT_TRUE(QDir(t.path("gone")).removeRecursively());
     }},
    {"modifyMouseAcce", R"({"FuncName":"modifyMouseAcce","Num":1})", "modifyMouseAccel failed",
     "no device M1.0 is attached"},
    {"ModifyWindowAcceleratedSpeed", R"({"FuncName":"ModifyWindowAcceleratedSpeed","Num":10})",
     "ModifyWindowAcceleratedSpeed failed", "no device M1.0 is attached"},
    {"ModifyMouseScrollLines", R"({"FuncName":"ModifyMouseScrollLines","Num":3})", "ModifyMouseScrollLines failed",
     "no device M1.0 is attached"},
    {"modifyMouseScrollLinesX", R"({"FuncName":"modifyMouseScrollLinesX","Num":4})", "modifyMouseScrollLinesX failed",
     "no device M1.0 is attached"},
    {"modifyMouseDoubleClick", R"({"FuncName":"modifyMouseDoubleClick","Num":5})", "modifyMouseDoubleClick failed",
     "no device M1.0 is attached"},
    {"saveFileDialog", R"({"FuncName":"saveFileDialog"})", "doesn't select file", nullptr},
    {"OpenFileDialog", R"({"FuncName":"OpenFileDialog"})", "doesn't select file", nullptr},
    {"OpenUrl", R"({"FuncName":"OpenUrl","url":"file:///etc/passwd"})", "open failed", nullptr},
    {"DownloadFile_NoFileName", R"({"FuncName":"DownloadFile","downloadUrl":"http://h/f/","relativePath":"dl/"})",
     "url file is not captured", nullptr},
    {"DownloadFile_NoWebAddress", R"({"FuncName":"DownloadFile","downloadUrl":"ftp://h/a.bin","relativePath":"dl/"})",
     "downloadFaild", nullptr},
    {"DownloadFile_NotThere", R"({"FuncName":"DownloadFile","downloadUrl":"<url>","relativePath":"dl/"})",
     "downloadFaild", nullptr},
    {"setVDevice", R"({"FuncName":"setVDevice","virtualXmlPath":"map.xml","deviceId":"HID\\X"})", "setVDevice failed!",
     nullptr},
    {"closeVDevice", R"({"FuncName":"closeVDevice","deviceId":"HID\\X"})", "closeVDevice failed!", nullptr},
};

// gtest prints a failing row with this; only the name is printed.
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

// The test class for the failure table, one instance per row.
class FailureTest : public PageCommandsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, AnswersTheFixedTextAndLogsTheReason)
{
    const FailureCase& c = GetParam();
    // Every double fails, and each that takes a reason gets this one.
    record.result = false;
    record.reason = "no device M1.0 is attached";
    // The settings file exists, so the rows that name it find a file to work on.
    ASSERT_TRUE(writeFile(path("Resources/s.xml"), kSettings));
    if (c.setup)
        c.setup(*this);
    test_support::HttpTestServer server;
    // The server answers 404 on this path; the row's "<url>" is replaced by its address.
    server.route("/f/a.bin", test_support::HttpReply::status(404));
    QTemporaryDir dir;
    const QString log = dir.filePath("app.log");
    // The log goes to a temporary file, at info level, for the time of the query.
    cef_logging::SetLogDestination(log.toStdString(), LOGSEVERITY_INFO);
    CefRefPtr<RecordingCallback> cb = send(QString::fromUtf8(c.request).replace("<url>", server.url("/f/a.bin")));
    // A download answers once it has ended.
    test_support::waitFor([&] { return !cb->answers().empty(); }, 20000);
    // The log is turned back only after the answer arrived, so a download's reason, written when
    // it ends, is inside the file.
    cef_logging::SetLogDestination(std::string(), LOGSEVERITY_INFO);
    // Always code 0 and the whole fixed text, which the pages compare with.
    EXPECT_EQ(answerText(cb).toStdString(), std::string("F:0:") + c.text);
    // Answered, so the handler's reference has been given back.
    EXPECT_EQ(othersRefs(cb), 0);

    // The lines of the log that give a reason after the text.
    const QString marker = "] " + QString::fromUtf8(c.text) + ": ";
    // Only the lines holding "] <text>: " count; for example a line ending "] RestDevice failed:
    // no device M1.0 is attached".
    const QStringList reasons = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts).filter(marker);
    // A row with no reason must produce no such line at all.
    if (!c.logged) {
        EXPECT_TRUE(reasons.isEmpty()) << reasons.join('\n').toStdString();
        return;
    }
    // Exactly one reason line; on failure the whole log is printed.
    ASSERT_EQ(reasons.size(), 1) << readFile(log).constData();
    // The reason is everything after the marker on that line.
    const QString reason = reasons.first().mid(reasons.first().indexOf(marker) + marker.size());
    QString logged = QString::fromUtf8(c.logged);
    // The same closing "..." rule as the command table: a prefix, then at least one more
    // character.
    if (logged.endsWith("...")) {
        logged.chop(3);
        EXPECT_TRUE(reason.startsWith(logged) && reason.size() > logged.size()) << reason.toStdString();
    } else {
        EXPECT_EQ(reason.toStdString(), logged.toStdString());
    }
}

// Each failure row becomes its own test.
INSTANTIATE_TEST_SUITE_P(Commands, FailureTest, ::testing::ValuesIn(kFailures), test_support::RowName());

// A reason of any size, with line breaks, is one line of the log within its bound.
TEST_F(PageCommandsTest, AReasonOfAnySizeIsOneBoundedLogLine)
{
    record.result = false;
    // A line break and then 1 << 20, that is 1048576, 'r' characters, well past any one log line's
    // bound.
    record.reason = "first line\nsecond line " + QString(1 << 20, 'r');
    QTemporaryDir dir;
    const QString log = dir.filePath("app.log");
    cef_logging::SetLogDestination(log.toStdString(), LOGSEVERITY_INFO);
    CefRefPtr<RecordingCallback> cb = send(R"({"FuncName":"RestDevice","Version":"M1.0"})");
    // The destination is turned back right after, since RestDevice answers at once.
    cef_logging::SetLogDestination(std::string(), LOGSEVERITY_INFO);
    EXPECT_EQ(answerText(cb).toStdString(), "F:0:RestDevice failed");
    const QByteArray written = readFile(log);
    // A single line break in the whole file: the break inside the reason must not end the line.
    EXPECT_EQ(written.count('\n'), 1);
    // The line is cut to the logger's bound whatever the reason's size.
    EXPECT_LE(size_t(written.size()), cef_logging::kMaxLogLineBytes);
    // The inner break is written as the two characters backslash and n, and the text up to the cut
    // survives.
    EXPECT_TRUE(written.contains("RestDevice failed: first line\\nsecond line rrr")) << written.left(200).constData();
}

// Names that pass a plain check of the text but lead outside the program folder once the file system
// cuts them at a NUL character or the browser reads them as an address.
struct EscapeCase {
    const char* name;
    // "<back>": a NUL, then back into the program folder by its own name, "<self>".
    const char* request;
    const char* answer; // nullptr: none
    // The expected calls joined with line breaks; an empty text means no call and no browser
    // effect.
    const char* calls;
};

// Each row names a place outside the program folder, where the test puts outside.xml and
// outside.html, and must leave no trace there or in the window.
const EscapeCase kEscapes[] = {
    {"ReadFileToStr_CutAtNul", R"({"FuncName":"ReadFileToStr","FilePath":"../outside.xml<back>Resources/s.xml","Xpath":"//Key"})",
     "F:0:queryProfile load xml file failed!", ""},
    {"ModifyFileFromStr_CutAtNul", R"({"FuncName":"ModifyFileFromStr","FilePath":"../made.xml<back>made.xml","ContentStr":"<a/>"})",
     "F:0:ModifyFileFromStr failed", ""},
    {"setVDevice_CutAtNul", R"({"FuncName":"setVDevice","virtualXmlPath":"../outside.xml<back>map.xml","deviceId":"HID\\X"})",
     "F:0:setVDevice failed!", ""},
    {"DownloadFile_CutAtNul", R"({"FuncName":"DownloadFile","downloadUrl":"http://h/outside.xml","relativePath":"..<back>"})",
     "F:0:downloadFaild", ""},
    // The browser decodes escapes, takes a backslash for a slash, and the address is the folder's
    // path with the text appended.
    {"loadurl_EscapedDots", R"({"FuncName":"loadurl","url":"/template/%2e%2e/%2E%2E/outside.html"})", nullptr, ""},
    {"loadurl_Backslashes", R"({"FuncName":"loadurl","url":"/template\\..\\..\\outside.html"})", nullptr, ""},
    {"loadurl_LeadingBackslash", R"({"FuncName":"loadurl","url":"\\..\\outside.html"})", nullptr, ""},
    {"loadurl_EscapedNul", R"({"FuncName":"loadurl","url":"/../outside.html%00/../<self>/a.html"})", nullptr, ""},
    {"loadurl_NoLeadingSlash", R"({"FuncName":"loadurl","url":"-outside.html"})", nullptr, ""},
    // Inside the folder these forms still load, as they are written.
    {"loadurl_EscapesInsideLoadAsWritten", R"({"FuncName":"loadurl","url":"/template/%61.html#%2e%2e/x"})", nullptr,
     "load(file://<dir>/template/%61.html#%2e%2e/x)"},
    {"loadurl_BackslashInsideLoadsAsWritten", R"({"FuncName":"loadurl","url":"/template/a/..\\b.html"})", nullptr,
     "load(file://<dir>/template/a/..\\b.html)"},
};

// The test class for the escape rows, one instance per row.
class EscapeTest : public PageCommandsTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, NamesReadOtherwiseByTheFileSystemOrTheBrowserStayInTheProgramFolder)
{
    const EscapeCase& c = GetParam();
    // The program folder's own name, to come back into it after the cut.
    const QString self = QFileInfo(programDir()).fileName();
    // The JSON escape for NUL, written as six characters and turned into a real NUL when the
    // request is parsed. With the program folder "/t/p", "../outside.xml<back>Resources/s.xml"
    // reads as text like "/t/p/Resources/s.xml", but cut at the NUL it is "../outside.xml".
    const QString back = QString("\\u0000/../") + self + "/";
    // The outside files a row might reach, and the inside files a plain check of the text would
    // see.
    ASSERT_TRUE(writeFile(path("../outside.xml"), kSettings));
    ASSERT_TRUE(writeFile(path("../outside.html"), "outside"));
    ASSERT_TRUE(writeFile(path("Resources/s.xml"), kSettings));
    ASSERT_TRUE(writeFile(path("map.xml"), kMapping));
    // The filter is started so setVDevice would succeed if a name got through; its empty device
    // list below then means something.
    window->startDeviceFilter();
    // "<self>" is replaced too, for the loadurl row that climbs back after an escaped NUL.
    CefRefPtr<RecordingCallback> cb = send(QString::fromUtf8(c.request).replace("<back>", back).replace("<self>", self));
    QStringList calls = record.calls + browserCalls();
    calls.replaceInStrings(programDir(), "<dir>");
    // Most rows expect no call at all; the last two expect a load as written.
    EXPECT_EQ(calls.join('\n').toStdString(), c.calls);
    EXPECT_EQ(answerText(cb).toStdString(), c.answer ? c.answer : "");
    // Nothing may be read into or written to the cache, nothing configured, nothing made outside,
    // and no download started.
    EXPECT_TRUE(window->cachedFiles().isEmpty());
    EXPECT_TRUE(window->deviceFilter()->configuredDevices().isEmpty());
    EXPECT_FALSE(QFile::exists(path("../made.xml")));
    EXPECT_TRUE(window->downloads().isEmpty());
    // The outside files are removed by hand, as they lie above the program folder.
    QFile::remove(path("../outside.xml"));
    QFile::remove(path("../outside.html"));
}

// Each escape row becomes its own test.
INSTANTIATE_TEST_SUITE_P(Names, EscapeTest, ::testing::ValuesIn(kEscapes), test_support::RowName());

TEST_F(PageCommandsTest, DownloadAnswersWithTheFileOnceItIsWhole)
{
    test_support::HttpTestServer server;
    // 150000 bytes, served whole by the test server.
    const QByteArray bytes = QByteArray(150000, 'd');
    server.route("/f/a.bin", test_support::HttpReply::resource(bytes));
    // What an earlier attempt left is no finished file: it is resumed.
    ASSERT_TRUE(writeFile(path("dl/a.bin.part"), bytes.left(102400)));
    // The query part "?x=1" must not become part of the file name, which stays a.bin.
    const QString url = server.url("/f/a.bin?x=1");
    const QString request = QString(R"({"FuncName":"DownloadFile","downloadUrl":"%1","relativePath":"dl/"})").arg(url);
    CefRefPtr<RecordingCallback> cb = send(request);
    // While the download runs the query has no answer.
    EXPECT_TRUE(cb->answers().empty());
    // One download object, owned by the window, carrying the address, the folder and the query's
    // own callback.
    ASSERT_EQ(window->downloads().size(), 1);
    wrapFileDownload* download = window->downloads().first();
    EXPECT_EQ(download->parent(), window);
    EXPECT_EQ(download->url, url);
    EXPECT_EQ(download->relativeDir, "dl/");
    EXPECT_EQ(download->callback.get(), cb.get());

    // Waits for the answer sent once the download ended.
    ASSERT_TRUE(test_support::waitFor([&] { return !cb->answers().empty(); }));
    EXPECT_EQ(answerText(cb), "S:" + path("dl/a.bin"));
    EXPECT_EQ(othersRefs(cb), 0);
    // The kept part and the fetched rest together give the whole file.
    EXPECT_TRUE(readFile(path("dl/a.bin")) == bytes);
    ASSERT_EQ(server.requests().size(), 1);
    // Exactly one request, starting where the part file ends.
    EXPECT_EQ(server.requests().first().header("Range"), QByteArray("bytes=102400-"));

    // Once whole, the file is the answer at once.
    CefRefPtr<RecordingCallback> again = send(request);
    EXPECT_EQ(answerText(again), "S:" + path("dl/a.bin"));
    EXPECT_EQ(window->downloads().size(), 1);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(PageCommandsTest, ClosingTheWindowEndsARunningDownload)
{
    test_support::HttpTestServer server;
    // The server never answers, so the download is still running when the window closes.
    server.route("/f/a.bin", test_support::HttpReply::hangs());
    CefRefPtr<RecordingCallback> cb = send(
        QString(R"({"FuncName":"DownloadFile","downloadUrl":"%1","relativePath":"dl/"})").arg(server.url("/f/a.bin")));
    // Waits until the download has actually asked the server.
    ASSERT_TRUE(server.waitForRequests(1));
    // The query handler's and the download's.
    EXPECT_EQ(othersRefs(cb), 2);
    // Closing the window must end the download and answer its query.
    closeWindow();
    EXPECT_EQ(answerText(cb), "F:0:downloadFaild");
    // Both the handler's and the download's references are given back.
    EXPECT_EQ(othersRefs(cb), 0);
}

TEST_F(PageCommandsTest, PopupViewsOpenOncePerAddressAndTheLastActivatedCloses)
{
    const QString a = "velmora://settings/local/client/a.html", b = "velmora://settings/local/client/b.html";
    // Width is sent as a number and height as a text; no OpenView answers.
    auto open = [&](const QString& url, int w, int h) {
        CefRefPtr<RecordingCallback> cb =
            send(QString(R"({"FuncName":"OpenView","Url":"%1","width":%2,"height":"%3"})").arg(url).arg(w).arg(h));
        EXPECT_TRUE(cb->answers().empty());
    };
    open(a, 400, 300);
    // Asserted before the popup is used below.
    ASSERT_TRUE(window->popups().value(a));
    PopWidget* popupA = window->popups().value(a);
    EXPECT_EQ(popupA->size(), QSize(400, 300));
    EXPECT_EQ(popupA->parentWidget(), window);
    EXPECT_TRUE(popupA->isVisible());
    // A frameless dialog parented to the main window.
    EXPECT_EQ(popupA->windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
    // The new popup's view receives the handler's queries, and the popup's address is the view
    // key.
    EXPECT_EQ(g_handler->GetListener(), static_cast<ClientHandler::Listener*>(popupA->webView()));
    EXPECT_EQ(g_handler->GetViewKey(), a);
    cef_test::WaitForIdle();
    // After idle the handler's main window is the popup's native window.
    EXPECT_EQ(g_handler->GetMainWindowHandle(), static_cast<HWND>(popupA->winId()));

    // The same address again only changes the view key.
    g_handler->SetViewKey("other");
    open(a, 800, 600);
    EXPECT_EQ(window->popups().size(), 1);
    EXPECT_EQ(window->popups().value(a), popupA);
    // The second open keeps the first size; 800 by 600 is ignored.
    EXPECT_EQ(popupA->size(), QSize(400, 300));
    EXPECT_EQ(g_handler->GetViewKey(), a);

    // The popup's page queries reach the dispatcher through its view.
    CefRefPtr<RecordingCallback> viaPopup = new RecordingCallback;
    ForwardedQueries::hold(viaPopup);
    sent.push_back(viaPopup);
    // A query sent from the popup's view reaches the same dispatcher as the main view's.
    emit popupA->webView()->jsMessage(R"({"FuncName":"goback"})", viaPopup);
    EXPECT_EQ(answerText(viaPopup), "S:goback");

    open(b, 300, 200);
    PopWidget* popupB = window->popups().value(b);
    ASSERT_TRUE(popupB);
    // Guarded pointers, to see below which popup was deleted.
    QPointer<PopWidget> watchA(popupA), watchB(popupB);

    // CloseView closes the popup activated last, not the one that asked.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(popupA, &activate);
    EXPECT_EQ(window->activePopup(), popupA);
    cef_test::WaitForIdle();
    // CloseView gives no answer; it closes popupA, the last activated, and not popupB.
    CefRefPtr<RecordingCallback> cb = send(R"({"FuncName":"CloseView"})");
    EXPECT_TRUE(cb->answers().empty());
    EXPECT_EQ(window->popups().keys(), QStringList{b});
    EXPECT_FALSE(window->activePopup());
    // The listener and the handler's window go back to the main view and the main window.
    EXPECT_EQ(g_handler->GetListener(), static_cast<ClientHandler::Listener*>(window->webView()));
    cef_test::WaitForIdle();
    EXPECT_EQ(g_handler->GetMainWindowHandle(), static_cast<HWND>(window->winId()));
    // Runs the pending deletions, so the closed popup is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watchA.isNull());
    EXPECT_FALSE(watchB.isNull());

    // With no popup activated, CloseView only gives the main view the queries back.
    cb = send(R"({"FuncName":"CloseView"})");
    EXPECT_EQ(window->popups().keys(), QStringList{b});
    // A closed address opens again.
    open(a, 400, 300);
    EXPECT_EQ(window->popups().size(), 2);
}

TEST_F(PageCommandsTest, GeometryWordsActOnTheWindowOfThePageThatAsked)
{
    // A small minimum size, so the 700 by 500 geometry is kept as set.
    window->setMinimumSize(100, 100);
    window->show();
    window->setGeometry(100, 100, 700, 500);
    const QRect normal = window->geometry();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The handler's window handle chooses which window the geometry words act on.
    g_handler->SetMainWindowHandle(static_cast<HWND>(window->winId()));
    cef_test::WaitForIdle();

    struct Case {
        const char* request;
        QRect geometry;
        const char* calls;
    } cases[] = {
        // Nothing saved yet: the window stays.
        {"restoreWindow", normal, ""},
        {"maxsizeWindow", work, ""},
        {"restoreWindow", normal, ""},
        {R"({"FuncName":"maxsizeWindow"})", work, ""},
        {R"({"FuncName":"restoreWindow","x":1})", normal, ""},
        // The words as a command's argument make no geometry request: the command runs.
        {R"({"FuncName":"OpenUrl","url":"https://h/maxsizeWindow"})", normal, "openUrl(https://h/maxsizeWindow)"},
        {"xx maxsizeWindow restoreWindow", work, ""},
        {"maxsizeWindow", work, ""},
        // The second maximise saved the work area: the restore keeps it.
        {"restoreWindow", work, ""},
    };
    // Cases run in order on shared state: a maximise saves the geometry it leaves, and a restore
    // goes back to the saved one. The second "maxsizeWindow" in a row saves the work area itself,
    // so the last restore stays there.
    for (const Case& c : cases) {
        CefRefPtr<RecordingCallback> cb = send(c.request);
        EXPECT_EQ(window->geometry(), c.geometry) << c.request;
        EXPECT_EQ(record.calls.join('\n'), c.calls) << c.request;
        // Only the OpenUrl request answers; bare words, with or without JSON, answer nothing.
        if (!QString(c.request).contains("OpenUrl")) {
            EXPECT_TRUE(cb->answers().empty()) << c.request;
        }
    }

    // Each window keeps its own geometry: a popup is never restored to the main window's.
    window->setGeometry(normal);
    // A second top-level window, not parented to the main one.
    auto* other = new QWidget(nullptr, Qt::Window);
    other->setGeometry(50, 60, 300, 200);
    other->show();
    const QRect otherNormal = other->geometry();
    // Points the handler at another window and lets that settle.
    auto target = [](QWidget* w) {
        g_handler->SetMainWindowHandle(static_cast<HWND>(w->winId()));
        cef_test::WaitForIdle();
    };
    // Still aimed at the main window: its normal geometry is saved here.
    send("maxsizeWindow");
    target(other);
    // Nothing saved for the other window yet, so it stays.
    send("restoreWindow"); // nothing saved for this one
    EXPECT_EQ(other->geometry(), otherNormal);
    send("maxsizeWindow");
    EXPECT_EQ(other->geometry(), work);
    // The other window and the main window each keep their own saved geometry.
    EXPECT_EQ(window->savedGeometry(other), otherNormal);
    EXPECT_EQ(window->savedGeometry(window), normal);
    send("restoreWindow");
    EXPECT_EQ(other->geometry(), otherNormal);
    target(window);
    send("restoreWindow");
    EXPECT_EQ(window->geometry(), normal);
    // A window's entry goes with it.
    const QWidget* gone = other;
    // Deleting the widget drops its entry from the saved geometries.
    delete other;
    EXPECT_TRUE(window->savedGeometry(gone).isNull());

    // No window of the handle: nothing happens.
    g_handler->SetMainWindowHandle(0);
    cef_test::WaitForIdle();
    send("maxsizeWindow");
    EXPECT_EQ(window->geometry(), normal);
}

TEST_F(PageCommandsTest, TheWindowsOwnServicesReachTheSystemAndTheDevices)
{
    // The window's own device services, against the simulated system and devices.
    WindowTestPeer::setDeviceServices(*window, std::make_unique<WindowDeviceServices>(window));
    // Starts the pointer settings from the simulation's defaults.
    win32sim_resetPointerSettings();
    struct Case {
        const char* request;
        const char* answer;
        const char* logged; // the reason logged after a failure's text
    } cases[] = {
        {R"({"FuncName":"modifyMouseAcce","Num":2})", "S:modifyMouseAccel success", nullptr},
        {R"({"FuncName":"modifyMouseAcce","Num":4})", "F:0:modifyMouseAccel failed", "the value 4 is out of range (0 to 3)"},
        {R"({"FuncName":"ModifyWindowAcceleratedSpeed","Num":"15"})", "S:ModifyWindowAcceleratedSpeed success", nullptr},
        {R"({"FuncName":"ModifyMouseScrollLines","Num":7})", "S:ModifyMouseScrollLines success", nullptr},
        {R"({"FuncName":"modifyMouseScrollLinesX","Num":5})", "S:modifyMouseScrollLinesX success", nullptr},
        {R"({"FuncName":"modifyMouseDoubleClick","Num":3})", "S:modifyMouseDoubleClick success", nullptr},
        {R"({"FuncName":"modifyMouseDoubleClick","Num":12})", "F:0:modifyMouseDoubleClick failed",
         "the value 12 is out of range (0 to 11)"},
        {R"({"FuncName":"RestDevice","Version":"M1.0"})", "S:RestDevice success", nullptr},
        // The devices' own reasons.
        {R"({"FuncName":"RestDevice","Version":"X1.0"})", "F:0:RestDevice failed", "no device X1.0 is attached"},
        {R"({"FuncName":"WriteDevice","Version":"M1.0","DriverVersion":"Z","Index":"40","Task":"0x04","TaskType":"MultiMedia"})",
         "F:0:writeDevices failed!", R"(there is no description of driver "Z")"},
        {R"({"FuncName":"WriteRGBDevice","Version":"X1.0","DriverVersion":"K1.0","Data":"[\"Esc#FF0000\"]"})",
         "F:0:WriteRGBDevice failed", "no device X1.0 is attached"},
    };
    // Empties the simulated device's call list, so the counts below are this test's.
    vqsim().clearCalls();
    QTemporaryDir dir;
    const QString log = dir.filePath("app.log");
    for (const Case& c : cases) {
        // Each case logs to the file only while its query runs.
        cef_logging::SetLogDestination(log.toStdString(), LOGSEVERITY_INFO);
        EXPECT_EQ(answerText(send(c.request)).toStdString(), c.answer) << c.request;
        cef_logging::SetLogDestination(std::string(), LOGSEVERITY_INFO);
        const QString written = QString::fromUtf8(readFile(log));
        if (c.logged) {
            // mid(4) drops "F:0:", giving for example "] modifyMouseAccel failed: the value 4 is
            // out of range (0 to 3)\n".
            EXPECT_TRUE(written.contains("] " + QString(c.answer).mid(4) + ": " + QString::fromUtf8(c.logged) + "\n"))
                << written.toStdString();
        }
        // The file is removed, so the next case reads only its own lines.
        QFile::remove(log);
    }
    // Only accepted values stay: the refused acceleration 4 and double-click 12 left the values
    // set by 2 and 3.
    const Win32PointerSettings p = win32sim_pointerSettings();
    EXPECT_EQ(p.mouse[0], 4);
    EXPECT_EQ(p.mouse[1], 6);
    EXPECT_EQ(p.mouse[2], 2);
    EXPECT_EQ(p.speed, 15);
    EXPECT_EQ(p.wheelLines, 7u);
    EXPECT_EQ(p.wheelChars, 5u);
    EXPECT_EQ(p.doubleClickTime, 760u);
    // One reset reached the device, for the mouse id; the reset of the absent X1.0 never did.
    EXPECT_EQ(simCalls("vqReset"), 1);
    EXPECT_STREQ(lastSimCall("vqReset").id, kMouseId);
    // Leaves the pointer settings as the next test expects to find them.
    win32sim_resetPointerSettings();

    // The recorder: two clicks anywhere between its start and its stop.
    EXPECT_EQ(answerText(send(R"({"FuncName":"mouseTracks","status":"开始"})")).toStdString(), "S:mouseTracks success");
    // Two clicks, each a press and a release at one point, between the recorder's start and stop.
    for (POINT pt : {POINT{12, 34}, POINT{560, 78}}) {
        win32sim::injectMouseEvent(WM_LBUTTONDOWN, pt);
        win32sim::injectMouseEvent(WM_LBUTTONUP, pt);
    }
    const QString tracks = answerText(send(R"({"FuncName":"mouseTracks","status":"停止"})"));
    // One "x:…,y:…Time:…;" entry per click with the click's coordinates; the times may be any
    // digits.
    EXPECT_TRUE(QRegularExpression("^S:x:12,y:34Time:\\d+;x:560,y:78Time:\\d+;$").match(tracks).hasMatch())
        << tracks.toStdString();
    // Stopping removes the low-level mouse hook.
    EXPECT_EQ(win32sim::installedHooks(WH_MOUSE_LL), 0);
    // "modifyMouseAccel" starts it too, and answers nothing.
    EXPECT_TRUE(answerText(send(R"({"FuncName":"modifyMouseAccel"})")).isEmpty());
    EXPECT_EQ(win32sim::installedHooks(WH_MOUSE_LL), 1);
    // No clicks between that start and this stop, so the tracks are empty.
    EXPECT_EQ(answerText(send(R"({"FuncName":"mouseTracks","status":"停止"})")).toStdString(), "S:");
    // A hook that cannot be installed.
    win32sim::failNextCall("SetWindowsHookExW", ERROR_NO_SYSTEM_RESOURCES);
    cef_logging::SetLogDestination(log.toStdString(), LOGSEVERITY_INFO);
    EXPECT_EQ(answerText(send(R"({"FuncName":"mouseTracks","status":"开始"})")).toStdString(), "F:0:mouseTracks failed");
    cef_logging::SetLogDestination(std::string(), LOGSEVERITY_INFO);
    // The failure's reason is logged after the fixed text.
    EXPECT_TRUE(readFile(log).contains("] mouseTracks failed: the mouse hook could not be installed\n"));
}

} // namespace
