// The library object: what happens when the library is loaded and unloaded.
#include <cstdlib>
#include <string>

#include "common/helpers/DataFolder.h"
#include "dabridge/LibraryState.h"

namespace qiro::opcda {

class CqiroopcdaApp {
 public:
  // Makes sure the data folder exists, then makes the state table.
  static void InitInstance();
  // Disconnects what callers left open, then frees the table.
  static void ExitInstance();
};

namespace {

// exit() runs this handler before the libraries' destructors; dlclose()
// runs it only after ours. So the flag tells the two apart.
bool processExiting = false;
void MarkProcessExiting() { processExiting = true; }

__attribute__((constructor)) void LoadLibrary() { CqiroopcdaApp::InitInstance(); }
__attribute__((destructor)) void UnloadLibrary() { CqiroopcdaApp::ExitInstance(); }

}  // namespace

void CqiroopcdaApp::InitInstance() {
  std::u16string folder;
  GetDataFolder(folder);  // the library works without it
  LibraryState::Instance();
  std::atexit(&MarkProcessExiting);
}

void CqiroopcdaApp::ExitInstance() {
  // At process exit the runtime and the servers' own objects may already be
  // gone: nothing is released then, the process ends anyway.
  if (processExiting) return;
  LibraryState& state = LibraryState::Instance();
  if (state.AnyConnection()) {
    // No server may keep a sink whose code is going away, and no log line
    // may reach a caller that is unloading us.
    state.log().SetCallback(nullptr, nullptr, nullptr);
    try {
      state.DisconnectAll();
    } catch (...) {}
  }
  LibraryState::Free();
}

}  // namespace qiro::opcda
