// Both sides of the query router. Wire format between them (process messages):
//   renderer -> browser "<query>Msg":  [context id (string), request id, request, persistent]
//   renderer -> browser "<cancel>Msg": [context id (string), request id (-1: every request of the context)]
//   browser -> renderer "<query>Msg":  [context id, request id, true, response] or
//                                      [context id, request id, false, error code, error message]
#include "include/wrapper/cef_message_router.h"

#include "cef_internal.h"
#include "cef_extras/query_limits.h"
#include "include/base/cef_logging.h"

#include <algorithm>
#include <list>
#include <map>

using namespace cef_internal;

namespace {

// The process-message names of a router configuration.
struct MessageNames {
    // Both names are the configured page function names with Msg appended, e.g. a query function
    // named q travels as qMsg; each side builds them from the same config, so they match.
    explicit MessageNames(const CefMessageRouterConfig& c)
        : query(c.js_query_function.ToString16() + u"Msg"), cancel(c.js_cancel_function.ToString16() + u"Msg")
    {
    }
    const CefString query;
    const CefString cancel;
};

// ---------------------------------------------------------------- browser side

struct BrowserState;

// Handed to the handler that takes a query. It holds only a weak pointer to the router state, so a
// callback kept after the router is gone answers nothing; done_ is atomic because post accepts
// answers from any thread.
class CallbackImpl : public CefMessageRouterBrowserSide::Callback {
public:
    CallbackImpl(std::weak_ptr<BrowserState> state, int64 queryId, bool persistent)
        : state_(std::move(state)), queryId_(queryId), persistent_(persistent)
    {
    }

    void Success(const CefString& response) override
    {
        // E.g. a response of 8,388,609 units becomes a failure with code 0; exchange sets done_,
        // so even a persistent query ends here.
        if (response.length() > cef_extras::kMaxQueryResponseLength) {
            // The page would never see it: the query ends with a failure instead.
            if (done_.exchange(true))
                return;
            LOG(WARNING) << "a query response of " << response.length() << " characters is longer than the "
                         << cef_extras::kMaxQueryResponseLength << " that reach the page: answered as a failure";
            post(false, CefString(), 0, cef_extras::kQueryResponseTooLong);
            return;
        }
        // A persistent query takes successes until something final; a non-persistent one keeps
        // only its first answer.
        if (persistent_ ? done_.load() : done_.exchange(true))
            return;
        post(true, response, 0, CefString());
    }
    void Failure(int error_code, const CefString& error_message) override
    {
        // A failure is always the last answer, persistent or not.
        if (done_.exchange(true))
            return;
        post(false, CefString(), error_code, error_message);
    }
    // Set when the query is cancelled or unhandled, so later answers stop here without reaching
    // the state.
    void Detach() { done_ = true; }

private:
    void post(bool success, const CefString& response, int code, const CefString& message);

    std::weak_ptr<BrowserState> state_;
    const int64 queryId_;
    const bool persistent_;
    std::atomic<bool> done_{false};
    ObjectCounter counter_;
    IMPLEMENT_REFCOUNTING(CallbackImpl);
};

struct BrowserState {
    typedef CefMessageRouterBrowserSide::Handler Handler;

    // browser, contextId and requestId address the renderer's request; handler is the one that
    // took it, and stays null for an unhandled query.
    struct Query {
        CefRefPtr<CefBrowser> browser;
        int64 frameId = 0;
        CefString contextId;
        int requestId = 0;
        bool persistent = false;
        Handler* handler = nullptr;
        CefRefPtr<CallbackImpl> callback;
    };

    explicit BrowserState(const CefMessageRouterConfig& c) : names(c) {}

    const MessageNames names;
    std::list<Handler*> handlers;
    std::map<int64, Query> queries;
    // Browser-side ids start at 1 per router and are never reused.
    int64 nextQueryId = 1;

    // Builds the message in the wire format described at the top: index 3 holds the response on
    // success, code and message at 3 and 4 on failure.
    void SendResponse(const Query& q, bool success, const CefString& response, int code, const CefString& message)
    {
        CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(names.query);
        CefRefPtr<CefListValue> args = msg->GetArgumentList();
        args->SetString(0, q.contextId);
        args->SetInt(1, q.requestId);
        args->SetBool(2, success);
        if (success) {
            args->SetString(3, response);
        } else {
            args->SetInt(3, code);
            args->SetString(4, message);
        }
        HandOverProcessMessage(q.browser, PID_RENDERER, msg);
    }

    // UI thread.
    void Answer(int64 queryId, bool success, const CefString& response, int code, const CefString& message)
    {
        auto it = queries.find(queryId);
        // A query already cancelled or finished is no longer in the map, so its answer is dropped.
        if (it == queries.end())
            return;
        // A persistent success keeps the entry and sends a copy; any last answer moves it out and
        // erases it first, so a later answer finds nothing.
        const bool last = !it->second.persistent || !success;
        const Query q = last ? std::move(it->second) : it->second;
        if (last)
            queries.erase(it);
        SendResponse(q, success, response, code, message);
    }

    // Cancels every query matching the predicate; notifyHandlers calls OnQueryCanceled.
    template <class Pred>
    void Cancel(Pred pred, bool notifyHandlers)
    {
        // Matches are collected and erased before any handler is called, so a handler that calls
        // back into the router sees the map without them, and answering them does nothing.
        std::vector<std::pair<int64, Query>> gone;
        for (auto it = queries.begin(); it != queries.end();) {
            if (pred(it->second)) {
                gone.emplace_back(it->first, it->second);
                it = queries.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& g : gone) {
            g.second.callback->Detach();
            // Unhandled queries have no handler and get no notification.
            if (notifyHandlers && g.second.handler)
                g.second.handler->OnQueryCanceled(g.second.browser, g.second.browser->GetFrame(g.second.frameId),
                                                  g.first);
        }
    }
};

void CallbackImpl::post(bool success, const CefString& response, int code, const CefString& message)
{
    // On the UI thread the answer goes through at once; elsewhere it is posted with copies of its
    // values and the weak pointer is checked again when the task runs.
    if (CefCurrentlyOn(TID_UI)) {
        if (std::shared_ptr<BrowserState> s = state_.lock())
            s->Answer(queryId_, success, response, code, message);
        return;
    }
    std::weak_ptr<BrowserState> weak = state_;
    const int64 id = queryId_;
    cef_extras::PostTask(TID_UI, [weak, id, success, response, code, message] {
        if (std::shared_ptr<BrowserState> s = weak.lock())
            s->Answer(id, success, response, code, message);
    });
}

class BrowserSideImpl : public CefMessageRouterBrowserSide {
public:
    // The state is shared, so callbacks can keep weak pointers to it.
    explicit BrowserSideImpl(const CefMessageRouterConfig& config) : state_(std::make_shared<BrowserState>(config)) {}
    ~BrowserSideImpl() override
    {
        // Every pending query is detached, but handlers are not told.
        state_->Cancel([](const BrowserState::Query&) { return true; }, false);
    }

    bool AddHandler(Handler* handler, bool first) override
    {
        // A null or already added handler is refused with false.
        if (!handler || std::find(state_->handlers.begin(), state_->handlers.end(), handler) != state_->handlers.end())
            return false;
        // A handler added first is asked before the others in OnQuery.
        if (first)
            state_->handlers.push_front(handler);
        else
            state_->handlers.push_back(handler);
        return true;
    }
    bool RemoveHandler(Handler* handler) override
    {
        auto it = std::find(state_->handlers.begin(), state_->handlers.end(), handler);
        if (it == state_->handlers.end())
            return false;
        state_->handlers.erase(it);
        // The removed handler gets OnQueryCanceled for each of its pending queries.
        state_->Cancel([handler](const BrowserState::Query& q) { return q.handler == handler; }, true);
        return true;
    }
    void CancelPending(CefRefPtr<CefBrowser> browser, Handler* handler) override
    {
        state_->Cancel(
            [browser, handler](const BrowserState::Query& q) {
                // A null browser or handler matches any, so both null cancels every query.
                return (!browser || q.browser->IsSame(browser)) && (!handler || q.handler == handler);
            },
            true);
    }
    int GetPendingCount(CefRefPtr<CefBrowser> browser, Handler* handler) override
    {
        int n = 0;
        for (const auto& q : state_->queries)
            if ((!browser || q.second.browser->IsSame(browser)) && (!handler || q.second.handler == handler))
                ++n;
        return n;
    }
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override { cancelBrowser(browser); }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) override { cancelBrowser(browser); }
    void OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override
    {
        if (!browser || !frame)
            return;
        // Each query records the main frame's id on arrival, so only a main-frame navigation
        // matches here.
        const int64 frameId = frame->GetIdentifier();
        state_->Cancel(
            [browser, frameId](const BrowserState::Query& q) {
                return q.browser->IsSame(browser) && q.frameId == frameId;
            },
            true);
    }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId, CefRefPtr<CefProcessMessage> message) override
    {
        if (!browser || !message)
            return false;
        const CefString name = message->GetName();
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        if (name == state_->names.query) {
            // A message with fewer than four arguments is consumed without an answer.
            if (args->GetSize() < 4)
                return true;
            BrowserState::Query q;
            q.browser = browser;
            CefRefPtr<CefFrame> frame = browser->GetMainFrame();
            q.frameId = frame->GetIdentifier();
            q.contextId = args->GetString(0);
            q.requestId = args->GetInt(1);
            const CefString request = args->GetString(2);
            q.persistent = args->GetBool(3);
            // This id is independent of the renderer's request id; handlers and callbacks see only
            // this one.
            const int64 id = state_->nextQueryId++;
            q.callback = new CallbackImpl(state_, id, q.persistent);
            // Stored before any handler runs, so an answer given inside OnQuery finds it.
            state_->queries[id] = q;
            CefRefPtr<CefMessageRouterBrowserSide::Callback> cb = q.callback.get();
            // A copy, so handlers added or removed during OnQuery do not disturb the loop.
            const std::list<Handler*> handlers = state_->handlers;
            bool taken = false;
            for (Handler* h : handlers) {
                // Looked up on each pass because a handler may already have answered or cancelled
                // it; the handler is recorded before the call, so a cancel notifies the one being
                // asked.
                auto it = state_->queries.find(id);
                if (it != state_->queries.end())
                    it->second.handler = h;
                // The first handler returning true takes the query; later ones are not asked.
                if (h->OnQuery(browser, frame, id, request, q.persistent, cb)) {
                    taken = true;
                    break;
                }
            }
            // No handler took it: if still pending it fails with code -1; a query a declining
            // handler already finished gets nothing more.
            if (!taken) {
                auto it = state_->queries.find(id);
                if (it != state_->queries.end()) {
                    it->second.handler = nullptr;
                    // Detached, so a callback kept by a declining handler cannot answer later.
                    q.callback->Detach();
                    const BrowserState::Query copy = it->second;
                    state_->queries.erase(it);
                    state_->SendResponse(copy, false, CefString(), -1, "Unhandled query");
                }
            }
            return true;
        }
        if (name == state_->names.cancel) {
            const CefString ctx = args->GetString(0);
            const int requestId = args->GetInt(1);
            state_->Cancel(
                [browser, ctx, requestId](const BrowserState::Query& q) {
                    // A request id below zero cancels every query of that context in that browser.
                    return q.browser->IsSame(browser) && q.contextId == ctx &&
                           (requestId < 0 || q.requestId == requestId);
                },
                true);
            return true;
        }
        // Messages with other names are left for other receivers.
        return false;
    }

private:
    void cancelBrowser(CefRefPtr<CefBrowser> browser)
    {
        if (!browser)
            return;
        state_->Cancel([browser](const BrowserState::Query& q) { return q.browser->IsSame(browser); }, true);
    }

    std::shared_ptr<BrowserState> state_;
    ObjectCounter counter_;
    IMPLEMENT_REFCOUNTING(BrowserSideImpl);
};

// ---------------------------------------------------------------- renderer side

// Members of the page's query object.
const CefString kRequest(u"request");
const CefString kOnSuccess(u"onSuccess");
const CefString kOnFailure(u"onFailure");
const CefString kPersistent(u"persistent");

// requests is keyed by (context key, request id); counters holds the last id handed out per
// context key.
struct RendererState {
    struct Request {
        CefRefPtr<CefBrowser> browser;
        CefRefPtr<CefV8Context> context;
        CefRefPtr<CefV8Value> onSuccess;
        CefRefPtr<CefV8Value> onFailure;
        bool persistent = false;
    };

    explicit RendererState(const CefMessageRouterConfig& c) : config(c), names(c) {}

    const CefMessageRouterConfig config;
    const MessageNames names;
    std::map<std::pair<CefString, int>, Request> requests;
    std::map<CefString, int> counters;

    // Context ids are unique per browser only.
    static CefString ContextKey(CefRefPtr<CefV8Context> ctx)
    {
        // E.g. browser 3 and V8 context 12 give "3:12"; a missing browser counts as 0.
        CefRefPtr<CefBrowser> browser = ctx->GetBrowser();
        const std::string key =
            std::to_string(browser ? browser->GetIdentifier() : 0) + ":" + std::to_string(V8ContextId(ctx));
        // Each char is widened as is, which holds for the digits and colon only.
        return CefString(std::u16string(key.begin(), key.end())); // ASCII
    }

    void SendCancel(CefRefPtr<CefBrowser> browser, const CefString& ctx, int requestId)
    {
        CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(names.cancel);
        msg->GetArgumentList()->SetString(0, ctx);
        msg->GetArgumentList()->SetInt(1, requestId);
        HandOverProcessMessage(browser, PID_BROWSER, msg);
    }
};

class RendererHandler : public CefV8Handler {
public:
    // Weak, so page functions that outlive the router return false instead of acting.
    explicit RendererHandler(std::weak_ptr<RendererState> state) : state_(std::move(state)) {}

    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override
    {
        std::shared_ptr<RendererState> s = state_.lock();
        CefRefPtr<CefV8Context> ctx = CefV8Context::GetCurrentContext();
        if (!s || !ctx || !ctx->GetBrowser())
            return false;
        if (name == s->config.js_query_function) {
            // Invalid arguments become a page exception; true means the call was handled.
            if (arguments.size() != 1 || !arguments[0]->IsObject()) {
                exception = "Invalid arguments; expecting a single object";
                return true;
            }
            CefRefPtr<CefV8Value> arg = arguments[0];
            CefRefPtr<CefV8Value> request = arg->GetValue(kRequest);
            if (!request || !request->IsString()) {
                exception = "Invalid arguments; object member 'request' is required and must be a string";
                return true;
            }
            RendererState::Request r;
            r.browser = ctx->GetBrowser();
            r.context = ctx;
            // An absent member yields null, and undefined is treated like absent below.
            auto member = [&arg](const CefString& key) { return arg->HasValue(key) ? arg->GetValue(key) : nullptr; };
            CefRefPtr<CefV8Value> onSuccess = member(kOnSuccess);
            CefRefPtr<CefV8Value> onFailure = member(kOnFailure);
            CefRefPtr<CefV8Value> persistent = member(kPersistent);
            if ((onSuccess && !onSuccess->IsUndefined() && !onSuccess->IsFunction()) ||
                (onFailure && !onFailure->IsUndefined() && !onFailure->IsFunction())) {
                exception = "Invalid arguments; 'onSuccess' and 'onFailure' must be functions";
                return true;
            }
            if (persistent && !persistent->IsUndefined() && !persistent->IsBool()) {
                exception = "Invalid arguments; 'persistent' must be a boolean";
                return true;
            }
            r.onSuccess = onSuccess && onSuccess->IsFunction() ? onSuccess : nullptr;
            r.onFailure = onFailure && onFailure->IsFunction() ? onFailure : nullptr;
            // Persistent only when explicitly true.
            r.persistent = persistent && persistent->IsBool() && persistent->GetBoolValue();
            const CefString key = RendererState::ContextKey(ctx);
            // The first request of a context gets 1; the counter is erased when the context is
            // released, so ids restart.
            const int id = ++s->counters[key];
            // Stored before sending, so the browser's answer always finds the request.
            s->requests[{key, id}] = r;

            CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(s->names.query);
            CefRefPtr<CefListValue> a = msg->GetArgumentList();
            a->SetString(0, key);
            a->SetInt(1, id);
            a->SetString(2, request->GetStringValue());
            a->SetBool(3, r.persistent);
            HandOverProcessMessage(r.browser, PID_BROWSER, msg);
            // The page gets the id back for cancelling.
            retval = CefV8Value::CreateInt(id);
            return true;
        }
        if (name == s->config.js_cancel_function) {
            if (arguments.size() != 1 || !arguments[0]->IsInt()) {
                exception = "Invalid arguments; expecting a single integer";
                return true;
            }
            const CefString key = RendererState::ContextKey(ctx);
            const int id = arguments[0]->GetIntValue();
            // The browser is told only about requests still pending; the page learns whether one
            // was found.
            const bool found = s->requests.erase({key, id}) > 0;
            if (found)
                s->SendCancel(ctx->GetBrowser(), key, id);
            retval = CefV8Value::CreateBool(found);
            return true;
        }
        return false;
    }

private:
    std::weak_ptr<RendererState> state_;
    IMPLEMENT_REFCOUNTING(RendererHandler);
};

class RendererSideImpl : public CefMessageRouterRendererSide {
public:
    explicit RendererSideImpl(const CefMessageRouterConfig& config) : state_(std::make_shared<RendererState>(config)) {}

    int GetPendingCount(CefRefPtr<CefBrowser> browser, CefRefPtr<CefV8Context> context) override
    {
        int n = 0;
        for (const auto& r : state_->requests)
            if ((!browser || r.second.browser->IsSame(browser)) && (!context || r.second.context->IsSame(context)))
                ++n;
        return n;
    }

    void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) override
    {
        if (!context)
            return;
        // One handler serves both functions and tells them apart by name; the attributes make them
        // read-only, non-enumerable and undeletable.
        CefRefPtr<CefV8Value> global = context->GetGlobal();
        CefRefPtr<CefV8Handler> handler = new RendererHandler(state_);
        const auto attr = CefV8Value::PropertyAttribute(V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                                        V8_PROPERTY_ATTRIBUTE_DONTDELETE);
        global->SetValue(state_->config.js_query_function,
                         CefV8Value::CreateFunction(state_->config.js_query_function, handler), attr);
        global->SetValue(state_->config.js_cancel_function,
                         CefV8Value::CreateFunction(state_->config.js_cancel_function, handler), attr);
    }

    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) override
    {
        if (!context)
            return;
        // All requests of the released context are dropped and its counter erased; the browser
        // gets a cancel of -1 only if any were pending.
        const CefString key = RendererState::ContextKey(context);
        bool any = false;
        for (auto it = state_->requests.begin(); it != state_->requests.end();) {
            if (it->first.first == key) {
                any = true;
                it = state_->requests.erase(it);
            } else {
                ++it;
            }
        }
        state_->counters.erase(key);
        if (any && browser)
            state_->SendCancel(browser, key, -1);
    }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) override
    {
        // Only query answers are handled here.
        if (!message || message->GetName() != state_->names.query)
            return false;
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        const CefString key = args->GetString(0);
        const int id = args->GetInt(1);
        const bool success = args->GetBool(2);
        auto it = state_->requests.find({key, id});
        // An answer to a cancelled or unknown request is consumed without effect.
        if (it == state_->requests.end())
            return true;
        const RendererState::Request r = it->second;
        // Erased before page code runs, except after a persistent success, so a callback
        // cancelling its own finished request gets false.
        if (!success || !r.persistent)
            state_->requests.erase(it);
        // A released context gets no call.
        if (!r.context->IsValid())
            return true;
        CefV8ValueList callArgs;
        CefRefPtr<CefV8Value> fn;
        if (success) {
            fn = r.onSuccess;
            // Success passes the response string; failure passes code and message.
            callArgs.push_back(CefV8Value::CreateString(args->GetString(3)));
        } else {
            fn = r.onFailure;
            callArgs.push_back(CefV8Value::CreateInt(args->GetInt(3)));
            callArgs.push_back(CefV8Value::CreateString(args->GetString(4)));
        }
        // Without a matching callback the answer is dropped.
        if (fn)
            fn->ExecuteFunctionWithContext(r.context, nullptr, callArgs);
        return true;
    }

private:
    std::shared_ptr<RendererState> state_;
    ObjectCounter counter_;
    IMPLEMENT_REFCOUNTING(RendererSideImpl);
};

} // namespace

CefRefPtr<CefMessageRouterBrowserSide> CefMessageRouterBrowserSide::Create(const CefMessageRouterConfig& config)
{
    // Each call builds a router with its own state.
    return new BrowserSideImpl(config);
}

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(const CefMessageRouterConfig& config)
{
    return new RendererSideImpl(config);
}
