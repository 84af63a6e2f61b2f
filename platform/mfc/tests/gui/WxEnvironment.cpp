/*
 * Runs wx inside a googletest program and gives the tests their means of looking at it. A global
 * environment starts the application and installs the binding before the first test. After that no
 * main loop runs: events move only while a test is inside PumpUntil, which Pump and Screenshot use
 * too. Pictures are read from the X root window over a separate connection. ToolkitComplaints
 * gathers GLib messages through a log handler and other output by sending standard error to a
 * temporary file, which Take reads on from where it last stopped.
 */
#include "tests/gui/WxEnvironment.h"
#include "platform/mfc/WxBinding.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/stopwatch.h>
#include <wx/init.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>
// After the other headers: Xlib defines names such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qiro::mfc::testing {

namespace {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static, so the arguments stay valid for the whole run and not just for this call.
    static int argc = 1;
    static char name[] = "qiro_mfc_gui_tests";
    static char* argv[] = {name, nullptr};
    // The application object has to be in place before wxEntryStart, which uses the one it finds.
    // If the start fails, the assertion leaves SetUp and nothing below it runs.
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    InstallWxBinding();
  }
  void TearDown() override { wxEntryCleanup(); }
};

// The initializer registers the environment before main runs the tests. Googletest owns the object
// and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

// Each pass handles pending wx events, then the native queue until it is empty, then idle work,
// and only then asks done(). So at least one pass runs even with a timeout of 0, and a condition
// met in the last pass still counts as success.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  // Dispatching needs an active event loop; this provides one for the duration of the call if none
  // is running.
  wxEventLoopGuarantor loop;
  wxStopWatch watch;
  for (;;) {
    wxTheApp->ProcessPendingEvents();
    while (wxEventLoopBase::GetActive() && wxEventLoopBase::GetActive()->Pending())
      wxEventLoopBase::GetActive()->Dispatch();
    wxTheApp->ProcessIdle();
    if (done()) return true;
    if (watch.Time() >= timeoutMs) return false;
    wxMilliSleep(5);
  }
}

namespace {

// Xlib, resolved at run time: the toolkit has loaded it already, and test
// programs need not link it themselves.
struct Xlib {
  Display* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  bool Load() {
    // Asks first for the copy already in the process and loads one only if there is none. The
    // handle is never closed, since the function pointers must stay valid.
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) lib = dlopen("libX11.so.6", RTLD_NOW);
    if (!lib) return false;
    openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(lib, "XOpenDisplay"));
    closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(lib, "XCloseDisplay"));
    getImage = reinterpret_cast<decltype(getImage)>(dlsym(lib, "XGetImage"));
    return openDisplay && closeDisplay && getImage;
  }
};

}  // namespace

// Read from the X root window: what is on screen, whoever drew it.
wxImage ScreenArea(wxRect area) {
  static Xlib x;
  static bool loaded = x.Load();
  if (!loaded) return wxImage();
  // A null name means the display from the environment. This connection is separate from the
  // toolkit's and is closed before the function returns.
  Display* display = x.openDisplay(nullptr);
  if (!display) return wxImage();
  Window root = RootWindow(display, DefaultScreen(display));
  // XGetImage fails with an X error for an area reaching outside the root window, so it is clipped
  // first. An area at x = -10 with width 50 becomes x = 0 with width 40, and the picture is that
  // much smaller.
  area.Intersect(
      wxRect(0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))));
  // Stays invalid when nothing could be read, so callers test IsOk().
  wxImage out;
  XImage* image = area.IsEmpty() ? nullptr
                                 : x.getImage(display, root, area.x, area.y, unsigned(area.width),
                                              unsigned(area.height), AllPlanes, ZPixmap);
  if (image) {
    out.Create(area.width, area.height, false);
    const unsigned long red = image->red_mask, green = image->green_mask, blue = image->blue_mask;
    auto channel = [](unsigned long pixel, unsigned long mask) {
      // Without a set bit the search for the shift below would not end, and the maximum would be 0
      // in the division.
      if (!mask) return (unsigned char)0;
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      // Scales a channel of any width to 0..255. For the mask 0xF800 the shift is 11 and the
      // maximum 31, so 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
      unsigned long value = (pixel & mask) >> shift, max = mask >> shift;
      return (unsigned char)(value * 255 / max);
    };
    for (int row = 0; row < area.height; ++row) {
      for (int col = 0; col < area.width; ++col) {
        unsigned long pixel = image->f.get_pixel(image, col, row);
        out.SetRGB(col, row, channel(pixel, red), channel(pixel, green), channel(pixel, blue));
      }
    }
    // Called through the image's own function table, as get_pixel is, so no further Xlib symbol is
    // needed.
    image->f.destroy_image(image);
  }
  x.closeDisplay(display);
  return out;
}

wxImage Screenshot(const wxWindow* window) {
  // The window in front of the others (no window manager does that under
  // Xvfb) and drawn, then the screen where it is.
  auto* w = const_cast<wxWindow*>(window);
  wxGetTopLevelParent(w)->Raise();
  w->Update();
  Pump(50);
  // The rectangle is taken after the pump, so a move handled there is included.
  return ScreenArea(window->GetScreenRect());
}

namespace {

// GLib, resolved at run time as Xlib is.
using LogFunc = void (*)(const char* domain, int level, const char* message, void* data);
using SetDefaultHandler = LogFunc (*)(LogFunc, void*);
constexpr int kLevelCritical = 1 << 3;  // G_LOG_LEVEL_CRITICAL

// The log handler gets no object to write to, so the list is shared by the whole process. Two
// ToolkitComplaints alive at once would share it too, and constructing one empties it.
std::vector<std::string>& Criticals() {
  static std::vector<std::string> criticals;
  return criticals;
}

void CountCritical(const char* domain, int level, const char* message, void*) {
  if (level & kLevelCritical)
    Criticals().push_back(std::string(domain ? domain : "") + "-CRITICAL: " + (message ? message : ""));
  // What the default handler shows: errors, criticals, warnings, messages.
  constexpr int kShown = (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5);
  // While standard error is redirected this lands in the temporary file, and Take passes it on to
  // the real one.
  if (level & kShown) std::fprintf(stderr, "%s: %s\n", domain ? domain : "", message ? message : "");
}

// Null when GLib is not loaded in the process; callers then leave the log handler alone.
SetDefaultHandler GLibSetDefaultHandler() {
  return reinterpret_cast<SetDefaultHandler>(dlsym(RTLD_DEFAULT, "g_log_set_default_handler"));
}

}  // namespace

ToolkitComplaints::ToolkitComplaints() {
  Criticals().clear();
  if (SetDefaultHandler set = GLibSetDefaultHandler()) {
    previousHandler_ = reinterpret_cast<void*>(set(&CountCritical, nullptr));
  }
  char pattern[] = "/tmp/qiro-stderr-XXXXXX";
  int fd = mkstemp(pattern);
  // Without a temporary file only the GLib criticals are collected: file_ stays empty and
  // savedError_ stays -1, which the other methods check.
  if (fd < 0) return;
  file_ = pattern;
  // Text still buffered belongs to the old standard error and must leave before descriptor 2 is
  // replaced. The duplicate keeps the old target for echoing and for the destructor.
  std::fflush(stderr);
  savedError_ = dup(2);
  dup2(fd, 2);
  close(fd);
}

ToolkitComplaints::~ToolkitComplaints() {
  // Echoes what is left in the file while the saved descriptor is still open and the file still
  // exists.
  Take();
  if (SetDefaultHandler set = GLibSetDefaultHandler(); set && previousHandler_)
    set(reinterpret_cast<LogFunc>(previousHandler_), previousData_);
  if (savedError_ >= 0) {
    std::fflush(stderr);
    dup2(savedError_, 2);
    close(savedError_);
  }
  if (!file_.empty()) std::remove(file_.c_str());
}

std::vector<std::string> ToolkitComplaints::Take() {
  std::vector<std::string> out = std::move(Criticals());
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  Criticals().clear();
  if (file_.empty()) return out;
  std::fflush(stderr);
  std::ifstream in(file_);
  in.seekg(readUpTo_);
  std::string line;
  while (std::getline(in, line)) {
    // Counts the newline that getline removed: a line of 10 bytes moves the position by 11.
    readUpTo_ += long(line.size()) + 1;
    if (savedError_ >= 0) {
      std::string echoed = line + "\n";
      if (write(savedError_, echoed.data(), echoed.size()) < 0) {
        // Nothing to do: the line is still counted.
      }
    }
    if (line.find("Invalid rectangle") != std::string::npos || line.find(": Debug: ") != std::string::npos)
      out.push_back(line);
  }
  return out;
}

std::string SaveArtifact(const wxImage& image, const std::string& name) {
  // SaveFile does not create folders; one that exists already is no error. The PNG handler comes
  // from SetUp.
  std::filesystem::create_directories(QIRO_ARTIFACT_DIR);
  std::string path = std::string(QIRO_ARTIFACT_DIR) + "/" + name;
  image.SaveFile(path, wxBITMAP_TYPE_PNG);
  return path;
}

}  // namespace qiro::mfc::testing
