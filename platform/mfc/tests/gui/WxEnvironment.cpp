#include "tests/gui/WxEnvironment.h"
#include "platform/mfc/WxBinding.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/stopwatch.h>
#include <wx/init.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <dlfcn.h>
// After the other headers: Xlib defines names such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qiro::mfc::testing {

namespace {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "qiro_mfc_gui_tests";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    InstallWxBinding();
  }
  void TearDown() override { wxEntryCleanup(); }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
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
  Display* display = x.openDisplay(nullptr);
  if (!display) return wxImage();
  Window root = RootWindow(display, DefaultScreen(display));
  area.Intersect(
      wxRect(0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))));
  wxImage out;
  XImage* image = area.IsEmpty() ? nullptr
                                 : x.getImage(display, root, area.x, area.y, unsigned(area.width),
                                              unsigned(area.height), AllPlanes, ZPixmap);
  if (image) {
    out.Create(area.width, area.height, false);
    const unsigned long red = image->red_mask, green = image->green_mask, blue = image->blue_mask;
    auto channel = [](unsigned long pixel, unsigned long mask) {
      if (!mask) return (unsigned char)0;
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      unsigned long value = (pixel & mask) >> shift, max = mask >> shift;
      return (unsigned char)(value * 255 / max);
    };
    for (int row = 0; row < area.height; ++row) {
      for (int col = 0; col < area.width; ++col) {
        unsigned long pixel = image->f.get_pixel(image, col, row);
        out.SetRGB(col, row, channel(pixel, red), channel(pixel, green), channel(pixel, blue));
      }
    }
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
  return ScreenArea(window->GetScreenRect());
}

std::string SaveArtifact(const wxImage& image, const std::string& name) {
  std::filesystem::create_directories(QIRO_ARTIFACT_DIR);
  std::string path = std::string(QIRO_ARTIFACT_DIR) + "/" + name;
  image.SaveFile(path, wxBITMAP_TYPE_PNG);
  return path;
}

}  // namespace qiro::mfc::testing
