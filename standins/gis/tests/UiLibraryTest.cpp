// The stand-in user-interface library as the administrator loads it: the
// handshake at its level, the entry object, grid objects and the test hooks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/gis/GisUi.h"
#include "common/helpers/LibraryLoader.h"
#include "platform/win32/MessageBox.h"
#include "platform/mfc/Controls.h"
#include "platform/win32/Modules.h"
#include "standins/gis/qiroui/QiroUiTestHooks.h"

namespace qiro::gis {
namespace {

// Looks up an exported function of the loaded library by name. The cast to Fn is unchecked, so
// callers take Fn from the hook's own declaration with decltype. A missing export is recorded as a
// failure under its name, and null is returned.
template <class Fn>
Fn Hook(win32::HMODULE module, const char* name) {
  auto fn = reinterpret_cast<Fn>(win32::GetProcAddress(module, name));
  EXPECT_NE(fn, nullptr) << name;
  return fn;
}

class UiLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The earlier sink is kept so that TearDown can put it back. This one stores only the text and
    // answers IDOK at once, so no box waits for a user.
    previous_ =
        win32::SetMessageBoxSink([this](win32::HWND, std::u16string_view text, std::u16string_view, win32::UINT) {
          boxes_.emplace_back(text);
          return win32::IDOK;
        });
    module_ = LoadModuleLibrary(kUiLibraryFile);
    ASSERT_NE(module_, nullptr);
    setVersion_ = Hook<decltype(&QiroUiTest_SetApiVersion)>(module_, "QiroUiTest_SetApiVersion");
    // The lambda captures nothing, so it converts to a plain function pointer; the fixture travels
    // as the context pointer instead. That pointer is why TearDown must unhook the recorder before
    // the fixture goes.
    Hook<decltype(&QiroUiTest_RecordCalls)>(module_, "QiroUiTest_RecordCalls")(
        [](void* self, const char* call) { static_cast<UiLibraryTest*>(self)->calls_.emplace_back(call); }, this);
  }
  void TearDown() override {
    // The entry object's code lives in the library, so it is released before FreeLibrary. The
    // hooks too are put back while their function pointers are still valid.
    root_.Reset();
    Hook<decltype(&QiroUiTest_RecordCalls)>(module_, "QiroUiTest_RecordCalls")(nullptr, nullptr);
    setVersion_(0, 0);
    win32::FreeLibrary(module_);
    win32::SetMessageBoxSink(previous_);
  }

  // Runs the handshake and counts only a result of 1 as acceptance. The root held from an earlier
  // call is released first, so a test may call this repeatedly.
  bool Accept() {
    return CheckLibraryApi(kUiLibraryFile, module_, root_.ReleaseAndGetVoidAddressOf(), kUiLibraryLevel) == 1;
  }

  win32::MessageBoxSink previous_;
  std::vector<std::u16string> boxes_;
  std::vector<std::string> calls_;
  win32::HMODULE module_ = nullptr;
  decltype(&QiroUiTest_SetApiVersion) setVersion_ = nullptr;
  com::ComPtr<IUiRoot> root_;
};

TEST_F(UiLibraryTest, AcceptedAtTheAdministratorsLevel) {
  ASSERT_TRUE(Accept());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_GE(root_->GetVersion(), kUiVersionImageListEx);
  root_->Initialize(1);
  EXPECT_EQ(root_->raw_SkinWindow(nullptr, -2), S_OK);
  auto object = root_->CreatePropertyGridObject();
  auto grid = object.As<IPropertyGrid>();
  ASSERT_TRUE(grid);
  EXPECT_TRUE(object.As<IPropertyGridWindow>());
  grid->SetRowCount(1);
  grid->SetCellText(0, 1, u"значение");
  EXPECT_EQ(grid->GetCellText(0, 1), u"значение");
  // No window layer: creating a window gives none, and the grid goes on.
  UiRect rect{0, 0, 100, 100};
  EXPECT_EQ(object.As<IPropertyGridWindow>()->Create(0x50000000, &rect, nullptr, kGridControlId), nullptr);
  // The exact comparison also shows that calls on the grid, such as SetRowCount, leave no entry in
  // this log.
  EXPECT_EQ(calls_, (std::vector<std::string>{"Initialize(1)", "SkinWindow(-2)", "CreatePropertyGridObject"}));
}

TEST_F(UiLibraryTest, VersionWordHookDrivesTheHandshake) {
  // The caller expects the build tag of its own build type.
#ifdef NDEBUG
  constexpr uint16_t kOwnTag = 0;
#else
  constexpr uint16_t kOwnTag = 0x8000;
#endif
  // Each refused case changes one part of the accepted word 0x1110: 0x110F is one lower, 0x2110
  // differs in the top digit, and the XOR flips the build tag. In a debug build the accepted word
  // is thus 0x9110 and the last case 0x1110; in a release build these two swap.
  struct Case {
    uint16_t word;
    const char16_t* box;  // null: accepted
  } cases[] = {
      {static_cast<uint16_t>(0x1110 | kOwnTag), nullptr},
      {static_cast<uint16_t>(0x110F | kOwnTag), u"Library is obsolette"},
      {static_cast<uint16_t>(0x2110 | kOwnTag), u"C++ Run-Time conflict"},
      {static_cast<uint16_t>(0x1110 | (kOwnTag ^ 0x8000)), u"Debug/Release conflict"},
  };
  for (const auto& c : cases) {
    // Boxes of the previous case would otherwise spoil the count of exactly one below.
    boxes_.clear();
    setVersion_(c.word, 0);
    bool accepted = Accept();
    EXPECT_EQ(accepted, c.box == nullptr) << std::hex << c.word;
    if (c.box) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_NE(boxes_[0].find(c.box), std::u16string::npos);
    }
  }
}

TEST_F(UiLibraryTest, NullEntryHookAndGridActionHooks) {
  Hook<decltype(&QiroUiTest_SetNullEntry)>(module_, "QiroUiTest_SetNullEntry")(1);
  // Acceptance alone does not promise an entry object: here the handshake succeeds and root_ stays
  // null.
  EXPECT_TRUE(Accept());
  EXPECT_FALSE(root_);
  // TearDown does not reset this hook, so the test switches it off itself before asking for a real
  // object.
  Hook<decltype(&QiroUiTest_SetNullEntry)>(module_, "QiroUiTest_SetNullEntry")(0);
  ASSERT_TRUE(Accept());

  auto object = root_->CreatePropertyGridObject();
  auto grid = object.As<IPropertyGrid>();
  grid->SetRowCount(2);
  grid->SetCellKind(0, 1, kGridCellList);
  grid->SetCellKind(1, 1, kGridCellEdit);
  grid->SetCellMasked(1, 1, VARIANT_TRUE);
  struct Seen {
    std::vector<int32_t> codes;
  } seen;
  Hook<decltype(&QiroUiTest_SetNotifySink)>(module_, "QiroUiTest_SetNotifySink")(
      object.Get(),
      [](void* context, GridNotifyInfo* info) {
        auto* s = static_cast<Seen*>(context);
        s->codes.push_back(static_cast<int32_t>(info->hdr.code));
        // The list gets its entries only in answer to this notification, so the choice of "OPC DA"
        // below depends on it being sent first.
        if (static_cast<int32_t>(info->hdr.code) == GridNotifyDropDown) {
          mfc::SendMessageW(info->list, mfc::CB_RESETCONTENT);
          mfc::SendMessageW(info->list, mfc::CB_ADDSTRING, 0, reinterpret_cast<mfc::LPARAM>(u"OPC UA"));
          mfc::SendMessageW(info->list, mfc::CB_ADDSTRING, 0, reinterpret_cast<mfc::LPARAM>(u"OPC DA"));
        }
      },
      &seen);
  EXPECT_EQ(Hook<decltype(&QiroUiTest_UserChoose)>(module_, "QiroUiTest_UserChoose")(object.Get(), 0, 1, u"OPC DA"), 1);
  EXPECT_EQ(grid->GetCellText(0, 1), u"OPC DA");
  EXPECT_EQ(Hook<decltype(&QiroUiTest_UserEdit)>(module_, "QiroUiTest_UserEdit")(object.Get(), 1, 1, u"pw"), 1);
  // The choice accounts for the first three codes and the edit for the last two; an edit cell asks
  // for no list.
  EXPECT_EQ(seen.codes, (std::vector<int32_t>{GridNotifyDropDown, GridNotifyValueChanged, GridNotifyEndEdit,
                                              GridNotifyValueChanged, GridNotifyEndEdit}));
  char16_t shown[32];
  Hook<decltype(&QiroUiTest_DisplayText)>(module_, "QiroUiTest_DisplayText")(object.Get(), 1, 1, shown, 32);
  EXPECT_EQ(std::u16string(shown).find(u"pw"), std::u16string::npos);
}

}  // namespace
}  // namespace qiro::gis
