// SIGINT and SIGTERM as window messages. The signal handler only writes the
// signal number into a pipe (async-signal-safe); a bridge thread turns it
// into PostMessageW. SIGPIPE and SIGXFSZ are ignored process-wide from the
// moment this library is loaded.
#pragma once

#include "platform/win32/Types.h"

namespace qiro::win32 {

// From now on SIGINT and SIGTERM post `msg` (wParam = the signal number) to
// `hwnd`. A null window restores the default handling of both signals.
BOOL PostOnSignal(HWND hwnd, UINT msg);

}  // namespace qiro::win32
