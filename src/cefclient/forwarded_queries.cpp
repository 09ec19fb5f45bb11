#include "cefclient/forwarded_queries.h"

#include "cef_extras/qt_string.h"

#include <mutex>
#include <unordered_map>

namespace {

typedef std::unordered_multimap<const CefMessageRouterBrowserSide::Callback*, ForwardedQueries::Callback> Held;

struct Queries {
    std::mutex lock;
    Held held;
};

// Never destroyed: an unanswered query's callback stays until the process ends, and none is
// released while static objects go, after the browser runtime has shut down.
Queries& queries()
{
    static Queries* const q = new Queries;
    return *q;
}

} // namespace

void ForwardedQueries::hold(const Callback& callback)
{
    if (!callback)
        return;
    Queries& q = queries();
    std::lock_guard<std::mutex> lock(q.lock);
    q.held.emplace(callback.get(), callback);
}

bool ForwardedQueries::release(const Callback& callback)
{
    if (!callback)
        return false;
    Queries& q = queries();
    Held::node_type reference; // released as this returns, outside the lock
    std::lock_guard<std::mutex> lock(q.lock);
    const Held::iterator it = q.held.find(callback.get());
    if (it == q.held.end())
        return false;
    reference = q.held.extract(it);
    return true;
}

void replyQuerySuccess(const ForwardedQueries::Callback& callback, const QString& text)
{
    callback->Success(cef_extras::ToCefString(text));
    ForwardedQueries::release(callback);
}

void replyQueryFailure(const ForwardedQueries::Callback& callback, int code, const QString& text)
{
    callback->Failure(code, cef_extras::ToCefString(text));
    ForwardedQueries::release(callback);
}
