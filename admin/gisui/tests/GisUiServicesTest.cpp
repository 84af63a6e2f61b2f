// The administrator's side of the user-interface library against a
// recording stand-in of its root object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/gisui/AdminLibraries.h"
#include "admin/gisui/GisUiServices.h"
#include "admin/gisui/ImageLists.h"
#include "admin/res/AdminResources.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"
#include "platform/mfc/Wnd.h"
#include "platform/win32/Modules.h"

namespace qiro::admin {
namespace {

// An object answering QueryInterface for IPropertyGrid with `answer`.
class GridObject final : public IUnknown {
 public:
  explicit GridObject(HRESULT answer) : answer_(answer) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // IUnknown is answered with a counted reference; every other interface gets a null pointer and
    // the configured result.
    if (iid == IUnknown::kIid) {
      *out = this;
      AddRef();
      return S_OK;
    }
    return answer_;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // on the test's stack
  // Starts at 1 for the test's own reference, so a balanced run ends at 1 again.
  ULONG refs = 1;

 private:
  HRESULT answer_;
};

class RecordingRoot final : public com::ComObject<IUiRoot> {
 public:
  uint16_t GetVersion() override { return version; }
  HRESULT raw_Initialize(LONG) override { return S_OK; }
  HRESULT raw_CreatePropertyGridObject(IUnknown** object) override {
    calls.push_back("CreatePropertyGridObject");
    *object = handOut;
    // The caller receives a reference of its own, which it must release; the tests check this
    // through the count.
    if (handOut) handOut->AddRef();
    return S_OK;
  }
  HRESULT raw_SkinWindow(gis::UiWindowHandle, LONG) override { return S_OK; }
  gis::UiImageList CreateImageList(gis::UiInstance, UINT id, int, int, gis::UiColor) override {
    calls.push_back("CreateImageList " + std::to_string(id));
    return imageList;
  }
  gis::UiImageList CreateImageListEx(gis::UiInstance, UINT id, int, int, gis::UiColor, int flags) override {
    calls.push_back("CreateImageListEx " + std::to_string(id) + " " + std::to_string(flags));
    return imageList;
  }

  uint16_t version = 288;
  // Borrowed: the test keeps the object alive while it is set here.
  IUnknown* handOut = nullptr;
  // Null makes CreateImageListFromBitmap fall back to the bitmap.
  gis::UiImageList imageList = nullptr;
  std::vector<std::string> calls;
};

class GisUiServicesTest : public ::testing::Test {
 protected:
  // The shared record gets a plain pointer without a reference; root_ keeps the object alive until
  // TearDown has cleared it.
  void SetUp() override { TheAdminLibraries().uiRoot = root_.Get(); }
  void TearDown() override { TheAdminLibraries().uiRoot = nullptr; }
  com::ComPtr<RecordingRoot> root_ = com::Make<RecordingRoot>();
};

TEST_F(GisUiServicesTest, GridSlotOnQueryResults) {
  com::ComPtr<IPropertyGrid> slot;
  // No object: a null slot.
  EXPECT_FALSE(CreateGisPropertyGrid(slot));

  GridObject noInterface(E_NOINTERFACE);
  root_->handOut = &noInterface;
  EXPECT_NO_THROW(CreateGisPropertyGrid(slot));
  EXPECT_FALSE(slot);
  // The count went from 1 to 2 when the object was handed out and back to 1 when the local pointer
  // in CreateGisPropertyGrid ended.
  EXPECT_EQ(noInterface.refs, 1u);  // the object reference was released

  GridObject failing(E_FAIL);
  root_->handOut = &failing;
  // Caught by hand so that the error code can be checked, not just the type of the exception.
  try {
    CreateGisPropertyGrid(slot);
    ADD_FAILURE() << "no error";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.Error(), E_FAIL);
  }
  // The reference is given back while the exception unwinds, too.
  EXPECT_EQ(failing.refs, 1u);
}

TEST_F(GisUiServicesTest, AGridHeldBeforeIsReleasedAndTheWindowMade) {
  // The stand-in library's own grids.
  win32::HMODULE module = LoadModuleLibrary(gis::kUiLibraryFile);
  ASSERT_NE(module, nullptr);
  com::ComPtr<IUiRoot> library;
  ASSERT_TRUE(CheckLibraryApi(gis::kUiLibraryFile, module, library.ReleaseAndGetVoidAddressOf(), gis::kUiLibraryLevel));
  // Replaces the recording root for this test; TearDown clears the pointer again.
  TheAdminLibraries().uiRoot = library.Get();

  com::ComPtr<IPropertyGrid> slot;
  CreateGisPropertyGrid(slot);
  ASSERT_TRUE(slot);
  IPropertyGrid* earlier = slot.Get();
  // The extra reference keeps the first grid alive past its replacement, so that its address stays
  // distinct and its count can be read.
  earlier->AddRef();
  CreateGisPropertyGrid(slot);
  ASSERT_TRUE(slot);
  EXPECT_NE(slot.Get(), earlier);
  // Release returns the remaining count: 0 means that the slot had already dropped its reference.
  EXPECT_EQ(earlier->Release(), 0u);  // the slot held the other reference

  mfc::CWnd page;
  page.CreateEx(0, u"Page", nullptr, 0, mfc::RECT{0, 0, 300, 200}, nullptr, 0);
  mfc::RECT rect{5, 5, 295, 195};
  EXPECT_EQ(CreateGisPropertyGridWindow(nullptr, nullptr, &rect, &page), nullptr);
  mfc::HWND window = CreateGisPropertyGridWindow(slot.Get(), nullptr, &rect, &page);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetDlgCtrlID(), 1208);
  EXPECT_EQ(window->GetStyle() & 0x50000000u, 0x50000000u);
  // Window, grid and root all go before the module is freed, as their code lies in it.
  page.DestroyWindow();
  slot.Reset();
  library.Reset();
  win32::FreeLibrary(module);  // the next test loads it anew
}

}  // namespace
}  // namespace qiro::admin

namespace qiro::admin {
namespace {

TEST_F(GisUiServicesTest, ImageListsByLibraryVersionWithTheProgramsBitmapAsFallback) {
  RegisterAdminResources();
  mfc::CImageList fromBitmap;
  ASSERT_TRUE(fromBitmap.Create(IDB_TREE_IMAGES, 16, 0, mfc::RGB(255, 0, 255)));
  // A real list handle, since CreateImageListFromBitmap attaches whatever the root returns.
  root_->imageList = mfc::ImageList_Create(16, 16, 0, 0, 0);

  // 287 and 288 are the two sides of the version limit, so each call is recorded once.
  root_->version = 287;
  mfc::CImageList list;
  EXPECT_TRUE(CreateImageListFromBitmap(list, IDB_TREE_IMAGES));
  EXPECT_EQ(list.GetSafeHandle(), root_->imageList);
  // Detaching leaves the handle alive and the list empty, so the same handle can be attached again
  // in the next round.
  list.Detach();
  root_->version = 288;
  EXPECT_TRUE(CreateImageListFromBitmap(list, IDB_TREE_IMAGES));
  list.Detach();
  EXPECT_EQ(root_->calls, (std::vector<std::string>{"CreateImageList 100", "CreateImageListEx 100 13"}));

  // No list from the library: the program's own strip, 12 images.
  mfc::ImageList_Destroy(root_->imageList);
  // The handle was just destroyed, so the root must not hand it out again; null now leads to the
  // fallback.
  root_->imageList = nullptr;
  EXPECT_TRUE(CreateImageListFromBitmap(list, IDB_TREE_IMAGES));
  EXPECT_EQ(list.GetImageCount(), 12);
  // Without a root the library branch is skipped altogether, and the strip is still made.
  TheAdminLibraries().uiRoot = nullptr;
  mfc::CImageList small;
  EXPECT_TRUE(CreateImageListFromBitmap(small, IDB_STATE_IMAGES));
  EXPECT_EQ(small.GetImageCount(), 3);
  // No bitmap has this id, so the fallback fails as well and the result is FALSE.
  EXPECT_FALSE(CreateImageListFromBitmap(small, 4242));
}

TEST_F(GisUiServicesTest, TheLibraryCutsTheProgramsStrip) {
  RegisterAdminResources();
  win32::HMODULE module = LoadModuleLibrary(gis::kUiLibraryFile);
  ASSERT_NE(module, nullptr);
  com::ComPtr<IUiRoot> library;
  ASSERT_TRUE(CheckLibraryApi(gis::kUiLibraryFile, module, library.ReleaseAndGetVoidAddressOf(), gis::kUiLibraryLevel));
  // With the real library in place, the list comes from its own image list code instead of a
  // prepared handle.
  TheAdminLibraries().uiRoot = library.Get();
  mfc::CImageList list;
  EXPECT_TRUE(CreateImageListFromBitmap(list, IDB_SMALL_IMAGE));
  EXPECT_EQ(list.GetImageCount(), 1);
  // For an unknown bitmap the library answers null, the case in which CreateImageListFromBitmap
  // turns to the resource itself.
  EXPECT_EQ(library->CreateImageList(mfc::AfxGetResourceHandle(), 4242, 16, 0, 0xFF00FF), nullptr);
  // The list and the root are given up before the library that made them is unloaded.
  list.DeleteImageList();
  library.Reset();
  win32::FreeLibrary(module);
}

}  // namespace
}  // namespace qiro::admin
