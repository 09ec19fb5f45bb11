// Test controls of the shell.
#pragma once

#include "windows.h"

namespace win32sim {

// The next ShellExecuteW starts nothing and answers result, as the shell answers it: above 32 once
// the program was started, 32 or less for an error.
void answerNextShellExecute(INT_PTR result);
// Forgets an answer that no call took.
void clearShellExecuteAnswer();

} // namespace win32sim
