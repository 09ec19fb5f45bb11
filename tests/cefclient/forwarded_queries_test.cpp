// The reference a forwarded query's callback keeps from its forward to its answer: held by
// ForwardedQueries whoever else lets go, given back once by the answer, never twice.
#include "app/window.h"
#include "cefclient/forwarded_queries.h"

#include "recording_callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using test_support::RecordingCallback;

// Counts the callbacks of this kind that were destroyed.
class CountedCallback : public RecordingCallback {
public:
    explicit CountedCallback(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
    ~CountedCallback() override { ++*destroyed_; }

private:
    std::atomic<int>* destroyed_;
};

TEST(ForwardedQueriesTest, AnUnansweredQueryKeepsItsCallbackUntilItsAnswer)
{
    std::atomic<int> destroyed{0};
    CefRefPtr<RecordingCallback> callback = new CountedCallback(&destroyed);
    RecordingCallback* const raw = callback.get();
    ForwardedQueries::hold(callback);
    callback = nullptr; // the event, the view and the router have all let go
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(raw->refs(), 1);

    // A late answer still reaches the callback and gives the reference back.
    Window::replySuccess(raw, "late");
    EXPECT_EQ(destroyed, 1);
}

TEST(ForwardedQueriesTest, EachHeldReferenceIsGivenBackOnce)
{
    CefRefPtr<RecordingCallback> callback = new RecordingCallback;
    EXPECT_FALSE(ForwardedQueries::release(callback)) << "never forwarded";
    EXPECT_EQ(callback->refs(), 1);

    ForwardedQueries::hold(callback);
    EXPECT_EQ(callback->refs(), 2);
    Window::replyFailure(callback, 0, "first");
    EXPECT_EQ(callback->refs(), 1);
    // A second answer (which the router drops) gives nothing more back.
    Window::replySuccess(callback, "second");
    EXPECT_EQ(callback->refs(), 1);
    EXPECT_EQ(callback->answers().size(), 2u);

    // The same callback forwarded twice holds two references, and two answers give both back.
    ForwardedQueries::hold(callback);
    ForwardedQueries::hold(callback);
    EXPECT_EQ(callback->refs(), 3);
    EXPECT_TRUE(ForwardedQueries::release(callback));
    EXPECT_TRUE(ForwardedQueries::release(callback));
    EXPECT_FALSE(ForwardedQueries::release(callback));
    EXPECT_EQ(callback->refs(), 1);

    ForwardedQueries::hold(nullptr); // nothing to hold
    EXPECT_FALSE(ForwardedQueries::release(nullptr));
}

// Queries are forwarded on the runtime's UI thread and answered on the GUI thread or by downloads.
TEST(ForwardedQueriesTest, QueriesForwardedAndAnsweredOnManyThreadsAllComeBack)
{
    const int kThreads = 4, kQueries = 500;
    std::vector<CefRefPtr<RecordingCallback>> callbacks;
    for (int i = 0; i < kThreads * kQueries; ++i)
        callbacks.push_back(new RecordingCallback);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&callbacks, t] {
            for (int i = t * kQueries; i < (t + 1) * kQueries; ++i)
                ForwardedQueries::hold(callbacks[size_t(i)]);
            for (int i = t * kQueries; i < (t + 1) * kQueries; ++i)
                EXPECT_TRUE(ForwardedQueries::release(callbacks[size_t(i)]));
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const CefRefPtr<RecordingCallback>& c : callbacks)
        EXPECT_TRUE(c->HasOneRef());
}

} // namespace
