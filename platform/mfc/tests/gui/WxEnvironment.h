// wx for the window tests: one application for the test program, the
// binding installed, and helpers to let events run.
#pragma once

#include <functional>
#include <string>
#include <vector>

class wxImage;
class wxRect;
class wxWindow;

namespace qiro::mfc::testing {

// Runs the wx loop for `ms` milliseconds, or until `done()`.
void Pump(int ms);
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// The screen area of a window as an image (what the user sees); its
// top-level window is raised first.
wxImage Screenshot(const wxWindow* window);
// The screen in `area` as it is (clipped to the screen; nothing raised).
wxImage ScreenArea(wxRect area);
// Saves into the build's artifact folder; the path.
std::string SaveArtifact(const wxImage& image, const std::string& name);

// What the toolkit complains about while one lives: GLib's critical
// messages (Gtk-CRITICAL: a negative size, ...) and the drawing library's
// "Invalid rectangle" lines and wx's own debug complaints ("Debug:
// ClientToScreen cannot work ...") on the standard error (passed on there
// too).
class ToolkitComplaints {
 public:
  ToolkitComplaints();
  ~ToolkitComplaints();
  ToolkitComplaints(const ToolkitComplaints&) = delete;
  ToolkitComplaints& operator=(const ToolkitComplaints&) = delete;
  // The complaints since the start or the last call.
  std::vector<std::string> Take();

 private:
  int savedError_ = -1;
  std::string file_;
  long readUpTo_ = 0;
  void* previousHandler_ = nullptr;
  void* previousData_ = nullptr;
};

}  // namespace qiro::mfc::testing
