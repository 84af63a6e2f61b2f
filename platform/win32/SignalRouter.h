// Routes SIGINT/SIGTERM to callbacks on a bridge thread (not a public header).
#pragma once

#include <functional>

namespace qiro::win32::detail {

// The callback runs on the bridge thread for each delivered signal; an empty
// callback restores the signal's default handling.
void RouteSignal(int signo, std::function<void(int)> callback);

}  // namespace qiro::win32::detail
