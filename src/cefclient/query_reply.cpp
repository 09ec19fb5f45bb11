/*
 * Each reply calls the callback's Success or Failure with the text as a CEF string, then calls
 * Release on the callback.
 */
#include "cefclient/query_reply.h"

#include "cef_extras/qt_string.h"

void replyQuerySuccess(CefRefPtr<CefMessageRouterBrowserSide::Callback> callback, const QString& text)
{
    callback->Success(cef_extras::ToCefString(text));
    callback->Release();
}

void replyQueryFailure(CefRefPtr<CefMessageRouterBrowserSide::Callback> callback, int code, const QString& text)
{
    callback->Failure(code, cef_extras::ToCefString(text));
    callback->Release();
}
