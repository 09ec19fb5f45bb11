// The reference that a forwarded page query's reply callback keeps from its forward to its answer.
// The query handler takes it as it hands a query to the current view; the answer gives it back,
// whoever gives the answer (the main window's replies, a page download as it ends). A query that
// is never answered (a command without an answer) keeps it, and with it its callback, until the
// process ends.
#pragma once

#include "include/wrapper/cef_message_router.h"

#include <QString>

class ForwardedQueries {
public:
    typedef CefRefPtr<CefMessageRouterBrowserSide::Callback> Callback;

    // Takes one reference to callback, held for its answer. Any thread.
    static void hold(const Callback& callback);
    // Gives back one reference that hold took for callback; false, and nothing changes, when it
    // holds none (the query was never forwarded, or its reference is back already). Any thread.
    static bool release(const Callback& callback);
};

// The answer to a forwarded query: the callback's Success or Failure, then the reference the
// forward took given back. The main window's replies and a page download's answer.
void replyQuerySuccess(const ForwardedQueries::Callback& callback, const QString& text);
void replyQueryFailure(const ForwardedQueries::Callback& callback, int code, const QString& text);
