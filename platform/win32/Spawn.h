// Process start shared by StartProcess, ShellExecuteExW and the service
// control manager (not a public header).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace qiro::win32::detail {

struct SpawnRequest {
  std::string program;                // absolute
  std::vector<std::string> argv;      // argv[0] included
  std::vector<std::string> extraEnv;  // "NAME=value", added to this process's environment
  bool newSession = false;            // setsid: not in the caller's session or terminal
  bool nullStdio = false;             // stdin, stdout, stderr on /dev/null
  int keepFd = -1;                    // a descriptor the child inherits (same number)
};

// Starts the program; the process is reaped by this layer when it ends.
// Returns its handle (signalled at the end) or null with the error set.
HANDLE Spawn(const SpawnRequest& request, pid_t* pid);

}  // namespace qiro::win32::detail
