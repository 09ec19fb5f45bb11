// The page events from end to end on the test host: every sender of the handler reaches the function
// the page registered under the event's name through the renderer's page bridge, and every name the
// pages register is one the bridge delivers.
#include "row_name.h"
#include "test_app.h"

#include "cefclient/client_app.h"
#include "cefclient/client_handler.h"
#include "cefclient/page_event_names.h"

#include "cef_test/cef_test_host.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using cef_backend::ScriptValue;

const char kPage[] = "velmora://settings/local/client/main/index.html";

// The program's client handler and its application, whose renderer side is the page bridge, with a
// main browser showing kPage. Public: the rows of the sender table reach into it.
class PageProtocolTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(cef_test::StartRuntime(new ClientApp));
        handler = new ClientHandler();
        g_handler = handler;
        handler->SetViewKey(kPage);
        CefBrowserHost::CreateBrowser(CefWindowInfo(), handler.get(), kPage, CefBrowserSettings());
        cef_test::WaitForIdle();
        main = host.LastBrowserId();
        ASSERT_EQ(handler->GetBrowserId(), main);
        host.SetAddress(main, kPage);
        host.LoadEnd(main); // registers the browser under its address for messages between pages
        context = host.CreateContext(main, kPage);
        cef_test::WaitForIdle();
    }
    void TearDown() override
    {
        for (int id : host.BrowserIds())
            if (!host.Record(id).closed)
                host.DestroyView(id);
        cef_test::WaitForIdle();
        cef_test::StopRuntime();
        if (g_handler == handler)
            g_handler = nullptr;
    }

    // The page registers a function under name, as its script would with setMessageCallback.
    void Register(const std::string& name)
    {
        const ScriptValue function = host.MakePageFunction(name);
        host.CallGlobal(main, context, "setMessageCallback", {ScriptValue::MakeString(name), function});
        functions.emplace(name, function.function_id);
    }
    // The names of the registered functions the page bridge called since the last look.
    std::vector<std::string> Called()
    {
        cef_test::WaitForIdle();
        const std::vector<cef_test::PageCall> calls = host.PageCalls(main);
        std::vector<std::string> names;
        for (size_t i = seenCalls; i < calls.size(); ++i)
            for (const auto& f : functions)
                if (f.second == calls[i].function_id)
                    names.push_back(f.first);
        seenCalls = calls.size();
        return names;
    }
    // The names of the events sent to the main browser's renderer since the last look.
    std::vector<std::string> Sent()
    {
        cef_test::WaitForIdle();
        const std::vector<cef_test::ProcessMessageRecord> messages = host.MessagesTo(main, PID_RENDERER);
        std::vector<std::string> names;
        for (size_t i = seenMessages; i < messages.size(); ++i)
            names.push_back(messages[i].name);
        seenMessages = messages.size();
        return names;
    }

    TestApplication* application = TestApplication::get();
    cef_test::TestHost host;
    CefRefPtr<ClientHandler> handler;
    int main = 0;
    int64 context = 0;
    std::map<std::string, int64> functions;
    size_t seenCalls = 0;
    size_t seenMessages = 0;
};

struct Sender {
    const char* name;
    const char* event; // the event it sends
    std::function<void(PageProtocolTest&)> send;
};

void PrintTo(const Sender& row, std::ostream* os) { *os << row.name; }

// Every way the native side raises a page event. A new event needs its row here (the test below
// fails until it has one).
const std::vector<Sender>& senders()
{
    static const std::vector<Sender> rows = {
        {"DeviceEvent", "devicesChanged", [](PageProtocolTest& t) { t.handler->SendDevicesChanged(2); }},
        {"KeyReport", "keyDown", [](PageProtocolTest& t) { t.handler->SendDeviceInput("0105000000000000"); }},
        {"PointerReport", "mouseMove", [](PageProtocolTest& t) { t.handler->SendDeviceInput("0108000000000000"); }},
        {"LoadingState", "navStateChanged", [](PageProtocolTest& t) { t.host.LoadingState(t.main, false, true, false); }},
        {"MessageBetweenPages", "onBrowserMsg", [](PageProtocolTest& t) { t.handler->SendBrowserMessage("hi", kPage); }},
        {"LoadError", "onBrowserMsg",
         [](PageProtocolTest& t) { t.host.LoadError(t.main, ERR_FAILED, "velmora://settings/x.html", "failed"); }},
        {"MacroItem", "macroItem", [](PageProtocolTest& t) { t.handler->SendMacroItem("a", "b", "c", "d"); }},
        {"CurrentProperty", "currentPropChanged", [](PageProtocolTest& t) { t.handler->SendCurrentPropChanged(1, 2); }},
        {"VirtualDevice", "onSwitchVirtualDevice", [](PageProtocolTest& t) { t.handler->SendSwitchVirtualDevice(); }},
    };
    return rows;
}

class Senders : public PageProtocolTest, public ::testing::WithParamInterface<Sender> {};

TEST_P(Senders, EachEventSentReachesThePagesFunctionForItsName)
{
    for (const char* name : page_events::kNames)
        Register(name);
    const Sender& s = GetParam();
    s.send(*this);
    EXPECT_EQ(Sent(), std::vector<std::string>{s.event});
    EXPECT_EQ(Called(), std::vector<std::string>{s.event}) << "the page bridge drops what the handler sends";
}

INSTANTIATE_TEST_SUITE_P(Events, Senders, ::testing::ValuesIn(senders()), test_support::RowName());

// Closes the loop: a name declared for a new event needs a sender row above, where its delivery is
// checked. No sender raises "onDeviceData"; pages may still register it.
TEST(PageEventNames, EveryDeclaredEventButOnDeviceDataHasASender)
{
    std::set<std::string> sent{"onDeviceData"};
    for (const Sender& s : senders())
        sent.insert(s.event);
    const std::set<std::string> declared(std::begin(page_events::kNames), std::end(page_events::kNames));
    EXPECT_EQ(sent, declared);
    EXPECT_EQ(declared.size(), std::size(page_events::kNames)) << "a name declared twice";
}

// The event names the bundled pages register (Bridge.on or setMessageCallback with a quoted name),
// with the file each comes from; `unnamed` gets the registrations whose name is not a literal.
std::multimap<std::string, QString> pageRegistrations(std::vector<QString>* unnamed)
{
    static const QRegularExpression call(R"((Bridge\.on|setMessageCallback)\s*\(\s*(?:(["'])([^"'\\]*)\2)?)");
    std::multimap<std::string, QString> names;
    QDirIterator files(TM_PAGES_DIR, {"*.js", "*.html"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch found = m.next();
            // The bridge's own wrapper passes the name it is given on.
            if (found.captured(2).isEmpty() && !(found.captured(1) == "setMessageCallback" &&
                                                 path.endsWith("common/bridge.js")))
                unnamed->push_back(path + ": " + found.captured(0));
            else if (!found.captured(2).isEmpty())
                names.emplace(found.captured(3).toStdString(), path);
        }
    }
    return names;
}

TEST_F(PageProtocolTest, EveryEventThePagesRegisterIsOneThePageBridgeDelivers)
{
    std::vector<QString> unnamed;
    const std::multimap<std::string, QString> registered = pageRegistrations(&unnamed);
    ASSERT_FALSE(registered.empty()) << "no registration found in " << TM_PAGES_DIR;
    for (const QString& u : unnamed)
        ADD_FAILURE() << "an event registered without its name in quotes: " << u.toStdString();
    for (const auto& r : registered) {
        SCOPED_TRACE(r.first + " in " + r.second.toStdString());
        if (!functions.count(r.first))
            Register(r.first);
        host.Browser(main)->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create(r.first));
        EXPECT_EQ(Called(), std::vector<std::string>{r.first}) << "never delivered to the page";
    }
}

} // namespace
