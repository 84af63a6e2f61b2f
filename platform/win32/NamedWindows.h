// Lock files that make named windows visible to other processes (not a
// public header). A window with a name holds an exclusive lock on a file
// named after its class and name in $QIRO_ROOT/run/qiro; the lock dies with
// the window or the process.
#pragma once

#include <string>

namespace qiro::win32::detail {

// Takes the lock for a new window; -1 when it cannot (the name is taken by
// another window, or the folder is not writable): the window then is only
// visible inside this process.
int LockWindowName(const std::u16string& className, const std::u16string& name);
void UnlockWindowName(int fd);
// True when some process holds the lock of that class and name.
bool IsWindowNameLocked(const std::u16string& className, const std::u16string& name);

}  // namespace qiro::win32::detail
