// The answer to a page query that the page query handler forwarded to the GUI thread: the
// callback's Success or Failure, then the release of the reference that the forward added.
#pragma once

#include "include/wrapper/cef_message_router.h"

#include <QString>

void replyQuerySuccess(CefRefPtr<CefMessageRouterBrowserSide::Callback> callback, const QString& text);
void replyQueryFailure(CefRefPtr<CefMessageRouterBrowserSide::Callback> callback, int code, const QString& text);
