// What one answer of a page query may hold on its way to the page.
#pragma once

#include <cstddef>

namespace cef_extras {

// The longest response, in UTF-16 units, that reaches the page whatever its characters: a message
// of the page engine's transport carries 64 Mi units of encoded text, and a character takes six at
// the most (a control character as "\u0001"). The router answers a longer response as a failure
// with error code 0 and kQueryResponseTooLong instead, so that the page is never left waiting.
const std::size_t kMaxQueryResponseLength = 8 * 1024 * 1024;
const char kQueryResponseTooLong[] = "Response too long";

} // namespace cef_extras
