// Entry of the stand-in user-interface library: the version handshake, the
// root object IUiRoot and the test hooks.
#include <atomic>
#include <mutex>
#include <string>

#include "standins/gis/com/StandinCom.h"
#ifdef QIRO_QIROUI_VIEW
#include "standins/gis/qiroui/GridView.h"
#endif
#include "standins/gis/qiroui/ImageLists.h"
#include "standins/gis/qiroui/PropertyGrid.h"
#include "standins/gis/qiroui/QiroUiTestHooks.h"

namespace qiro::qiroui {

namespace {

// API level of this library.
constexpr uint16_t kApiLevel = 0x120;  // 288: with CreateImageListEx

// State shared by the whole library, with `mutex` guarding each field. Zero or null means that the
// hook is off.
struct Hooks {
  std::mutex mutex;
  uint16_t versionWord = 0;  // 0: the built one
  uint16_t uiVersion = 0;    // 0: kApiLevel
  bool nullEntry = false;
  QiroUiTest_CallFn record = nullptr;
  void* recordContext = nullptr;
};

// Built on first use, so the exports can rely on it regardless of the order in which static
// objects are initialised.
Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

// Function and context are copied together under the lock, so one is never paired with another's
// partner. The call comes after the unlock: a callback that sets a hook would otherwise block on
// the same mutex.
void Record(const std::string& call) {
  QiroUiTest_CallFn record;
  void* context;
  {
    std::lock_guard lock(TheHooks().mutex);
    record = TheHooks().record;
    context = TheHooks().recordContext;
  }
  if (record) record(context, call.c_str());
}

// Pads to six digits and does not cut longer values: 0xFF gives "0000FF", 0xFF00FF gives "FF00FF".
// At most eight digits and the terminator fit easily into the buffer.
std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%06X", value);
  return text;
}

// Holds no state of its own, so each call of DllGetApiEntry can hand out a new root.
class UiRoot final : public com::ComObject<IUiRoot> {
 public:
  uint16_t GetVersion() override {
    std::lock_guard lock(TheHooks().mutex);
    // Read on each call, so a version set by a test also shows on roots handed out earlier.
    return TheHooks().uiVersion ? TheHooks().uiVersion : kApiLevel;
  }

  HRESULT raw_Initialize(LONG mode) override {
    Record("Initialize(" + std::to_string(mode) + ")");
    return S_OK;
  }

  HRESULT raw_CreatePropertyGridObject(IUnknown** object) override {
    if (!object) return E_POINTER;
    // Detach stops the smart pointer from releasing the new object at the end of its statement;
    // the reference passes to the caller, who must release it.
    Record("CreatePropertyGridObject");
    *object = com::Make<PropertyGrid>().Detach()->GetUnknown();
    return S_OK;
  }

  // The stand-in has one look: nothing to change.
  HRESULT raw_SkinWindow(gis::UiWindowHandle, LONG style) override {
    Record("SkinWindow(" + std::to_string(style) + ")");
    return S_OK;
  }

  gis::UiImageList CreateImageList(gis::UiInstance instance, UINT bitmapId, int imageWidth, int grow,
                                   gis::UiColor maskColor) override {
    // `grow` goes into the record only; it has no effect on the images.
    Record("CreateImageList(" + std::to_string(bitmapId) + "," + std::to_string(imageWidth) + "," +
           std::to_string(grow) + "," + Hex(maskColor) + ")");
    return MakeImageList(instance, bitmapId, imageWidth, maskColor);
  }

  // Gives the same images as CreateImageList for the same bitmap and width; `flags` is only
  // recorded.
  gis::UiImageList CreateImageListEx(gis::UiInstance instance, UINT bitmapId, int imageWidth, int grow,
                                     gis::UiColor maskColor, int flags) override {
    Record("CreateImageListEx(" + std::to_string(bitmapId) + "," + std::to_string(imageWidth) + "," +
           std::to_string(grow) + "," + Hex(maskColor) + "," + std::to_string(flags) + ")");
    return MakeImageList(instance, bitmapId, imageWidth, maskColor);
  }
};

// The pointer is borrowed: the reference from QueryInterface is dropped on return, so the object
// lives only as long as the hook's caller holds it. Null or a foreign object gives null.
PropertyGrid* GridOf(IUnknown* object) {
  com::ComPtr<IPropertyGrid> grid;
  if (!object || FAILED(object->QueryInterface(grid.ReleaseAndGetAddressOf()))) return nullptr;
  // Every IPropertyGrid of this library is a PropertyGrid.
  return static_cast<PropertyGrid*>(grid.Get());
}

}  // namespace

}  // namespace qiro::qiroui

using qiro::qiroui::GridOf;
using qiro::qiroui::TheHooks;

QIRO_GIS_EXPORT uint16_t DllGetApiVersion() {
  std::lock_guard lock(TheHooks().mutex);
  // Independent of the version the root answers, so a test can make the two disagree.
  return TheHooks().versionWord ? TheHooks().versionWord : qiro::gisstandin::ApiVersionWord(qiro::qiroui::kApiLevel);
}

QIRO_GIS_EXPORT int32_t DllGetApiEntry(void** entry, uint16_t) {
  if (!entry) return E_POINTER;
  *entry = nullptr;
  {
    // The lock covers only the flag and is released before the root is built.
    std::lock_guard lock(TheHooks().mutex);
    if (TheHooks().nullEntry) return 0;
  }
#ifdef QIRO_QIROUI_VIEW
  // Done before the root is handed out, so no grid can come from it before the view is registered.
  qiro::qiroui::RegisterGridView();
#endif
  *entry = qiro::com::Make<qiro::qiroui::UiRoot>().Detach()->GetUnknown();
  return 0;
}

QIRO_GIS_EXPORT void QiroUiTest_SetApiVersion(uint16_t versionWord, uint16_t uiVersion) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().versionWord = versionWord;
  TheHooks().uiVersion = uiVersion;
}

QIRO_GIS_EXPORT void QiroUiTest_SetNullEntry(int nullEntry) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().nullEntry = nullEntry != 0;
}

QIRO_GIS_EXPORT void QiroUiTest_RecordCalls(QiroUiTest_CallFn record, void* context) {
  std::lock_guard lock(TheHooks().mutex);
  TheHooks().record = record;
  TheHooks().recordContext = context;
}

QIRO_GIS_EXPORT int QiroUiTest_UserEdit(IUnknown* grid, int row, int column, const char16_t* text) {
  auto* g = GridOf(grid);
  return g && text && g->UserEdit(row, column, text);
}

QIRO_GIS_EXPORT int QiroUiTest_UserChoose(IUnknown* grid, int row, int column, const char16_t* entry) {
  auto* g = GridOf(grid);
  if (!g || !entry) return 0;
  std::u16string wanted(entry);
  // The first entry with exactly this text wins when there are duplicates; -1 makes UserChoose
  // return false.
  return g->UserChoose(row, column, [&](const std::vector<std::u16string>& entries) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i] == wanted) return static_cast<int>(i);
    return -1;
  });
}

QIRO_GIS_EXPORT int QiroUiTest_UserToggle(IUnknown* grid, int row, int column) {
  auto* g = GridOf(grid);
  return g && g->UserToggle(row, column);
}

QIRO_GIS_EXPORT int QiroUiTest_UserPress(IUnknown* grid, int row, int column) {
  auto* g = GridOf(grid);
  return g && g->UserPress(row, column);
}

QIRO_GIS_EXPORT void QiroUiTest_SetNotifySink(IUnknown* grid, QiroUiTest_NotifyFn sink, void* context) {
  auto* g = GridOf(grid);
  if (!g) return;
  // A null function must not be wrapped in the lambda: the sink would then count as set, and
  // Notify would call through null.
  if (sink)
    g->SetNotifySink([sink, context](GridNotifyInfo& info) { sink(context, &info); });
  else
    g->SetNotifySink(nullptr);
}

QIRO_GIS_EXPORT int QiroUiTest_DisplayText(IUnknown* grid, int row, int column, char16_t* buffer, int capacity) {
  auto* g = GridOf(grid);
  if (!g || !buffer || capacity < 1) return -1;
  std::u16string text = g->Window() ? g->Window()->ShownText(row, column) : g->Model().DisplayText(row, column);
  // One place is kept for the terminator. "example" with capacity 5 is copied as "exam", yet the
  // result is 7, so a result of capacity or more tells the caller that the text was cut.
  size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.begin(), n, buffer);
  buffer[n] = u'\0';
  return static_cast<int>(text.size());
}
