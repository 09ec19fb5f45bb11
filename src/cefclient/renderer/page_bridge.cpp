/*
 * Renderer side of page messaging: each new script context gets a global setMessageCallback,
 * through which a page registers a function under a message name for its browser. Process messages
 * whose names page_events::isDelivered accepts go to that function, inside its context, as one
 * array of the message's arguments; a true result marks the message handled. The message router
 * sees every context and message event first, and a released context drops its registrations.
 */
#include "cefclient/renderer/page_bridge.h"

#include "cefclient/page_event_names.h"
#include "cefclient/renderer/v8_list_conversion.h"

// Keyed by message name and browser identifier, holding the registering context and function.
MessageCallbackMap g_messageCallbacks;

namespace performance_test {

void RenderDelegate::OnWebKitInitialized(CefRefPtr<ClientApp> /*app*/)
{
    // Until this runs message_router_ is null, and the context and message hooks skip the router.
    message_router_ = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
}

void RenderDelegate::OnContextCreated(CefRefPtr<ClientApp> /*app*/, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context)
{
    if (message_router_)
        message_router_->OnContextCreated(browser, frame, context);
    context->GetGlobal()->SetValue("setMessageCallback", CefV8Value::CreateFunction("setMessageCallback", new V8Handler),
                                   V8_PROPERTY_ATTRIBUTE_NONE);
}

void RenderDelegate::OnContextReleased(CefRefPtr<ClientApp> /*app*/, CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context)
{
    if (message_router_)
        message_router_->OnContextReleased(browser, frame, context);
    // Erasing through the returned iterator keeps the walk valid; only entries whose context
    // IsSame the released one go.
    for (auto it = g_messageCallbacks.begin(); it != g_messageCallbacks.end();) {
        if (it->second.first->IsSame(context))
            it = g_messageCallbacks.erase(it);
        else
            ++it;
    }
}

bool RenderDelegate::OnProcessMessageReceived(CefRefPtr<ClientApp> /*app*/, CefRefPtr<CefBrowser> browser,
                                              CefProcessId source_process, CefRefPtr<CefProcessMessage> message)
{
    // Answers to the page's queries; the page's own functions are looked up regardless.
    if (message_router_)
        message_router_->OnProcessMessageReceived(browser, source_process, message);

    if (g_messageCallbacks.empty())
        return false;
    const std::string name = message->GetName().ToString();
    if (!page_events::isDelivered(name))
        return false;
    // One entry per name and browser: different browsers keep separate functions for the same
    // name.
    const auto it = g_messageCallbacks.find(std::make_pair(name, browser->GetIdentifier()));
    if (it == g_messageCallbacks.end())
        return false;

    // Held here: the page function may register or release while it runs.
    CefRefPtr<CefV8Context> context = it->second.first;
    CefRefPtr<CefV8Value> function = it->second.second;
    // A context that cannot be entered (gone, or not this thread's) runs no script.
    if (!context->Enter())
        return false;
    bool handled = false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // The argument list becomes one V8 array of the same size, passed as the single argument with
    // no receiver.
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(int(args->GetSize()));
    CopyListToV8Array(args, array);
    CefRefPtr<CefV8Value> result = function->ExecuteFunction(nullptr, CefV8ValueList{array});
    // A null or non-boolean result counts as not handled.
    if (result && result->IsBool())
        handled = result->GetBoolValue();
    // Exit pairs the successful Enter above, so the context is left whatever the function
    // returned.
    context->Exit();
    return handled;
}

bool V8Handler::Execute(const CefString& /*name*/, CefRefPtr<CefV8Value> /*object*/,
                        const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& /*retval*/,
                        CefString& /*exception*/)
{
    // Anything but a string name and a function registers nothing.
    if (arguments.size() != 2 || !arguments[0]->IsString() || !arguments[1]->IsFunction())
        return false;
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
    if (!browser)
        return false;
    // insert keeps an entry that is already there: the first registration wins.
    g_messageCallbacks.insert(std::make_pair(std::make_pair(arguments[0]->GetStringValue().ToString(),
                                                            browser->GetIdentifier()),
                                             std::make_pair(context, arguments[1])));
    // False in every case, with or without a registration; retval is never set.
    return false;
}

void CreateRenderDelegates(ClientApp::RenderDelegateSet& delegates)
{
    delegates.insert(new RenderDelegate);
}

} // namespace performance_test
