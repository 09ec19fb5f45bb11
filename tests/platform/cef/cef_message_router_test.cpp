/*
 * Checks the message router's page-query path on a test host with no real engine. The fixture
 * opens a browser and script context, then calls the page's cefQuery global with a request object
 * that carries two recorded page functions. Each test answers, cancels or abandons the queries
 * that RecordingClient's recorder holds, sometimes from other threads. It then checks which
 * queries were canceled and which page functions the host saw called. After every step,
 * WaitForIdle lets the posted work run before anything is checked.
 */
#include "cef_test_browser.h"

#include "cef_extras/query_limits.h"

#include <gtest/gtest.h>

#include <thread>

using namespace test_support;
using cef_backend::ScriptValue;

namespace {

class CefMessageRouterTest : public ::testing::Test {
protected:
    // The runtime must start before a browser exists, and the ASSERTs end the test here if either
    // step fails. Both page functions are made once and used by every query, so pageCalls can tell
    // answers apart by function id.
    void SetUp() override
    {
        app = new RecordingApp(&log);
        client = new RecordingClient(&log);
        ASSERT_TRUE(cef_test::StartRuntime(app.get()));
        id = CreateTestBrowser(host, client.get());
        ASSERT_GT(id, 0);
        ctx = host.CreateContext(id);
        onSuccess = host.MakePageFunction("onSuccess");
        onFailure = host.MakePageFunction("onFailure");
    }
    void TearDown() override
    {
        // The runtime is stopped first; the client's Forget runs only after that.
        cef_test::StopRuntime();
        client->Forget();
    }

    // Builds the object form that cefQuery accepts. It returns the query id the script gets, or an
    // empty value, with the exception text written if the caller asked for it. Waiting for idle
    // lets the handler receive the query before callers read Held().
    ScriptValue query(const std::string& request, bool persistent = false, std::string* exception = nullptr)
    {
        ScriptValue arg = ScriptValue::MakeObject({{"request", ScriptValue::MakeString(request)},
                                                   {"persistent", ScriptValue::MakeBool(persistent)},
                                                   {"onSuccess", onSuccess},
                                                   {"onFailure", onFailure}});
        ScriptValue r = host.CallGlobal(id, ctx, "cefQuery", {arg}, exception);
        cef_test::WaitForIdle();
        return r;
    }

    // Page-function calls as (name, args).
    std::vector<std::pair<std::string, std::vector<ScriptValue>>> pageCalls()
    {
        std::vector<std::pair<std::string, std::vector<ScriptValue>>> out;
        // A call is labelled onSuccess only when its function id matches; every other call is
        // labelled onFailure.
        for (const auto& c : host.PageCalls(id))
            out.push_back({c.function_id == onSuccess.function_id ? "onSuccess" : "onFailure", c.args});
        return out;
    }

    EventLog log;
    cef_test::TestHost host;
    CefRefPtr<RecordingApp> app;
    CefRefPtr<RecordingClient> client;
    int id = 0;
    int64 ctx = 0;
    ScriptValue onSuccess, onFailure;
};

TEST_F(CefMessageRouterTest, QueryFunctionsAreExposedToThePage)
{
    const auto globals = host.Record(id).globals[ctx];
    EXPECT_NE(std::find(globals.begin(), globals.end(), "cefQuery"), globals.end());
    EXPECT_NE(std::find(globals.begin(), globals.end(), "cefQueryCancel"), globals.end());
}

TEST_F(CefMessageRouterTest, RoundTripWithTheAnswerFromAnotherThread)
{
    // Ids start at 1 and count up within the context, so the second query gets 2.
    EXPECT_EQ(query("hello"), ScriptValue::MakeInt(1));
    EXPECT_EQ(query("second"), ScriptValue::MakeInt(2)); // ids count per context
    auto queries = client->queries.Held();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].request, "hello");
    EXPECT_TRUE(log.Has("message:cefQueryMsg@UI"));
    // The answer comes from a thread that is joined before the wait, so the router has to carry it
    // back to the page itself.
    std::thread([cb = queries[0].callback] { cb->Success("world"); }).join();
    cef_test::WaitForIdle();
    auto calls = pageCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "onSuccess");
    EXPECT_EQ(calls[0].second, (std::vector<ScriptValue>{ScriptValue::MakeString("world")}));
    std::thread([cb = queries[1].callback] { cb->Failure(0, "no device"); }).join();
    cef_test::WaitForIdle();
    calls = pageCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, "onFailure");
    EXPECT_EQ(calls[1].second, (std::vector<ScriptValue>{ScriptValue::MakeInt(0), ScriptValue::MakeString("no device")}));
    // Both queries were answered once and neither was persistent, so nothing is left pending.
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(CefMessageRouterTest, SecondAnswerOfANonPersistentQueryIsIgnored)
{
    query("once");
    auto cb = client->queries.Held().at(0).callback;
    // The first Success ends a non-persistent query, so the later Success and Failure produce no
    // page call.
    cb->Success("first");
    cb->Success("second");
    cb->Failure(1, "late");
    cef_test::WaitForIdle();
    ASSERT_EQ(pageCalls().size(), 1u);
    EXPECT_EQ(pageCalls()[0].second[0], ScriptValue::MakeString("first"));
}

TEST_F(CefMessageRouterTest, AnswersRacingFromManyThreadsCompleteTheQueryOnce)
{
    // 20 queries, each answered by 4 threads: odd t fails and even t succeeds. That is 80 answers
    // racing, yet each query may complete only once, giving exactly 20 page calls.
    for (int round = 0; round < 20; ++round)
        query("race");
    std::vector<std::thread> threads;
    for (const auto& q : client->queries.Held()) {
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([cb = q.callback, t] {
                if (t % 2)
                    cb->Failure(t, "f");
                else
                    cb->Success("s");
            });
    }
    for (auto& t : threads)
        t.join();
    cef_test::WaitForIdle();
    EXPECT_EQ(host.PageCalls(id).size(), 20u); // one answer per query
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(CefMessageRouterTest, PersistentQueryAnswersUntilFailure)
{
    query("watch", true);
    auto q = client->queries.Held().at(0);
    EXPECT_TRUE(q.persistent);
    // A persistent query passes each Success to the page until a Failure ends it. "c" arrives
    // after "stop" and is dropped, which leaves a, b and the failure.
    q.callback->Success("a");
    q.callback->Success("b");
    q.callback->Failure(2, "stop");
    q.callback->Success("c");
    cef_test::WaitForIdle();
    const auto calls = pageCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].second[0], ScriptValue::MakeString("b"));
    EXPECT_EQ(calls[2].first, "onFailure");
}

// A response longer than reaches the page ends the query with a failure, a persistent one too.
TEST_F(CefMessageRouterTest, AResponseLongerThanReachesThePageIsAFailure)
{
    // A response of exactly kMaxQueryResponseLength characters arrives whole. One more character
    // turns into onFailure with code 0 and kQueryResponseTooLong and ends the query, so "late" and
    // the persistent query's "b" never arrive. That makes 4 calls: longest, failure, "a", failure.
    const size_t longest = cef_extras::kMaxQueryResponseLength;
    query("longest");
    query("longer");
    query("watch", true);
    const auto held = client->queries.Held();
    ASSERT_EQ(held.size(), 3u);
    held[0].callback->Success(CefString(std::u16string(longest, u'x')));
    held[1].callback->Success(CefString(std::u16string(longest + 1, u'x')));
    held[1].callback->Success("late");
    held[2].callback->Success("a");
    held[2].callback->Success(CefString(std::u16string(longest + 1, u'x')));
    held[2].callback->Success("b");
    cef_test::WaitForIdle();
    const auto calls = pageCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].first, "onSuccess");
    EXPECT_EQ(calls[0].second.at(0).s.length(), longest);
    const std::vector<ScriptValue> tooLong{ScriptValue::MakeInt(0),
                                           ScriptValue::MakeString(cef_extras::kQueryResponseTooLong)};
    EXPECT_EQ(calls[1].first, "onFailure");
    EXPECT_EQ(calls[1].second, tooLong);
    EXPECT_EQ(calls[2].second, std::vector<ScriptValue>{ScriptValue::MakeString("a")});
    EXPECT_EQ(calls[3].first, "onFailure");
    EXPECT_EQ(calls[3].second, tooLong);
    EXPECT_EQ(client->router->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(CefMessageRouterTest, UnhandledQueryFails)
{
    // The page gets onFailure with code -1.
    query("decline");
    const auto calls = pageCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "onFailure");
    EXPECT_EQ(calls[0].second[0], ScriptValue::MakeInt(-1));
}

TEST_F(CefMessageRouterTest, InvalidCallsThrowAndUseNoId)
{
    std::string exception;
    // A bare string instead of an object throws and returns an empty value, and so does a
    // non-string request. Neither uses an id, so the next valid query still gets 1.
    EXPECT_EQ(host.CallGlobal(id, ctx, "cefQuery", {ScriptValue::MakeString("x")}, &exception), ScriptValue());
    EXPECT_FALSE(exception.empty());
    exception.clear();
    host.CallGlobal(id, ctx, "cefQuery", {ScriptValue::MakeObject({{"request", ScriptValue::MakeInt(1)}})}, &exception);
    EXPECT_FALSE(exception.empty());
    EXPECT_EQ(query("valid"), ScriptValue::MakeInt(1));
}

TEST_F(CefMessageRouterTest, NavigationCancelsPendingQueriesAndLaterAnswersAreDropped)
{
    query("pending");
    auto q = client->queries.Held().at(0);
    int64 newCtx = 0;
    // Navigate returns false here but still yields a new context. The query from the old context
    // is canceled, and its late answer reaches no page.
    EXPECT_FALSE(host.Navigate(id, "velmora://settings/other.html", false, &newCtx));
    cef_test::WaitForIdle();
    EXPECT_EQ(client->queries.Canceled(), std::vector<int64>{q.id});
    q.callback->Success("too late");
    cef_test::WaitForIdle();
    EXPECT_TRUE(pageCalls().empty());
    EXPECT_NE(newCtx, ctx);
}

TEST_F(CefMessageRouterTest, ContextReleaseCancelsItsQueries)
{
    query("pending");
    auto q = client->queries.Held().at(0);
    // Releasing the context cancels the query made in it; an answer given afterwards is dropped.
    host.ReleaseContext(id, ctx);
    cef_test::WaitForIdle();
    EXPECT_EQ(client->queries.Canceled(), std::vector<int64>{q.id});
    q.callback->Success("too late");
    cef_test::WaitForIdle();
    EXPECT_TRUE(pageCalls().empty());
}

TEST_F(CefMessageRouterTest, PageCancelAndBrowserCloseCancel)
{
    query("a");
    query("b");
    auto qs = client->queries.Held();
    // Canceling id 1 returns true and cancels only the first query. Closing the browser then
    // cancels the other one, so the canceled list grows in that order.
    EXPECT_EQ(host.CallGlobal(id, ctx, "cefQueryCancel", {ScriptValue::MakeInt(1)}), ScriptValue::MakeBool(true));
    cef_test::WaitForIdle();
    EXPECT_EQ(client->queries.Canceled(), std::vector<int64>{qs[0].id});
    host.Browser(id)->GetHost()->CloseBrowser(false);
    cef_test::WaitForIdle();
    EXPECT_EQ(client->queries.Canceled(), (std::vector<int64>{qs[0].id, qs[1].id}));
}

TEST_F(CefMessageRouterTest, RendererTerminationCancels)
{
    query("a");
    // Terminating the renderer cancels its single pending query.
    host.TerminateRenderer(id);
    cef_test::WaitForIdle();
    EXPECT_EQ(client->queries.Canceled().size(), 1u);
}

TEST_F(CefMessageRouterTest, BrowsersWhoseContextsShareAnIdKeepTheirQueriesApart)
{
    // Context ids are chosen by the engine per browser: two browsers may use the same one.
    const int other = CreateTestBrowser(host, client.get());
    ASSERT_GT(other, 0);
    // Both browsers get context id 500. Each browser's first query still gets id 1, so queries are
    // kept apart per browser and context, not by context id alone.
    const int64 shared = 500;
    host.Core(id)->ContextCreated(shared, "velmora://settings/a.html");
    host.Core(other)->ContextCreated(shared, "velmora://settings/b.html");
    cef_test::WaitForIdle();
    auto ask = [&](int browser, const std::string& request) {
        return host.CallGlobal(browser, shared, "cefQuery",
                               {ScriptValue::MakeObject({{"request", ScriptValue::MakeString(request)},
                                                         {"onSuccess", onSuccess}})});
    };
    EXPECT_EQ(ask(id, "from a"), ScriptValue::MakeInt(1));
    EXPECT_EQ(ask(other, "from b"), ScriptValue::MakeInt(1));
    cef_test::WaitForIdle();
    const auto queries = client->queries.Held();
    ASSERT_EQ(queries.size(), 2u);
    queries[0].callback->Success("to a");
    queries[1].callback->Success("to b");
    cef_test::WaitForIdle();
    const auto callsA = host.PageCalls(id), callsB = host.PageCalls(other);
    ASSERT_EQ(callsA.size(), 1u);
    ASSERT_EQ(callsB.size(), 1u);
    EXPECT_EQ(callsA[0].args, std::vector<ScriptValue>{ScriptValue::MakeString("to a")});
    EXPECT_EQ(callsB[0].args, std::vector<ScriptValue>{ScriptValue::MakeString("to b")});

    // Releasing one browser's context cancels only its own query.
    ask(id, "pending a");
    ask(other, "pending b");
    cef_test::WaitForIdle();
    host.Core(other)->ContextReleased(shared);
    cef_test::WaitForIdle();
    // The last held query is "pending b"; releasing the other browser's context cancels only that
    // one.
    EXPECT_EQ(client->queries.Canceled(), std::vector<int64>{client->queries.Held().back().id});
}

TEST_F(CefMessageRouterTest, AnswerAfterTheRouterIsGoneIsHarmless)
{
    query("kept");
    CefRefPtr<CefMessageRouterBrowserSide::Callback> cb = client->queries.Held().at(0).callback;
    // The router goes away with the query still pending. Answering on another thread afterwards
    // must reach no page.
    client->router = nullptr; // destroyed with the query pending
    std::thread([cb] {
        cb->Success("nobody listens");
        cb->Failure(0, "nobody listens");
    }).join();
    cef_test::WaitForIdle();
    EXPECT_TRUE(pageCalls().empty());
}

TEST(CefMessageRouterLifetimeTest, ManualReferenceKeepsTheCallbackAcrossRouterDestruction)
{
    // The live-object count before the scope must equal the count after it, so everything created
    // inside must be freed.
    const int before = cef_test::LiveObjectCount();
    {
        EventLog log;
        cef_test::TestHost host;
        CefRefPtr<RecordingApp> app = new RecordingApp(&log);
        CefRefPtr<RecordingClient> client = new RecordingClient(&log);
        ASSERT_TRUE(cef_test::StartRuntime(app.get()));
        const int id = CreateTestBrowser(host, client.get());
        const int64 ctx = host.CreateContext(id);
        const ScriptValue ok = host.MakePageFunction();
        host.CallGlobal(id, ctx, "cefQuery",
                        {ScriptValue::MakeObject({{"request", ScriptValue::MakeString("q")}, {"onSuccess", ok}})});
        cef_test::WaitForIdle();
        ASSERT_EQ(client->queries.Held().size(), 1u);

        // The raw pointer plus the manual AddRef keep the callback alive once the recorder's and
        // the router's references are dropped.
        CefMessageRouterBrowserSide::Callback* raw = client->queries.Held()[0].callback.get();
        raw->AddRef();  // the forwarding handler's manual reference
        client->queries.Clear(); // drop every counted reference
        client->router->RemoveHandler(&client->queries); // cancels: the router drops its reference
        client->router = nullptr;
        cef_test::WaitForIdle();

        // The answer goes to a router that no longer exists, so no page call follows.
        std::thread([raw] { raw->Success("after the router"); }).join();
        cef_test::WaitForIdle();
        EXPECT_TRUE(host.PageCalls(id).empty());
        // Only the manual reference is left at this point, so the Release below deletes the
        // callback.
        EXPECT_TRUE(raw->HasOneRef());
        raw->Release(); // balances AddRef: the callback is deleted here
        // The runtime is stopped inside the scope so that its objects are counted as freed by the
        // check below.
        cef_test::StopRuntime();
        client->Forget();
    }
    EXPECT_EQ(cef_test::LiveObjectCount(), before);
}

} // namespace
