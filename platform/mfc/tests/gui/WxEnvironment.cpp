#include "tests/gui/WxEnvironment.h"
#include "platform/mfc/WxBinding.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/stopwatch.h>
#include <wx/init.h>
#include <wx/window.h>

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

wxImage Screenshot(const wxWindow* window) {
  wxRect r = window->GetScreenRect();
  wxBitmap bitmap(r.width, r.height);
  wxMemoryDC memory(bitmap);
  wxScreenDC screen;
  memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
  memory.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

std::string SaveArtifact(const wxImage& image, const std::string& name) {
  std::filesystem::create_directories(QIRO_ARTIFACT_DIR);
  std::string path = std::string(QIRO_ARTIFACT_DIR) + "/" + name;
  image.SaveFile(path, wxBITMAP_TYPE_PNG);
  return path;
}

}  // namespace qiro::mfc::testing
