// Interfaces of the GIS user-interface library (file "qiroui"), as the
// administrator calls them: the entry object `IUiRoot`, the property grid
// `IPropertyGrid` and its window side `IPropertyGridWindow`.
//
// Raw methods (raw_*) return an HRESULT; the wrappers of the same name
// without the prefix raise a failing one as qiro::com::ComError. Window
// handles are those of the administrator's window layer.
#pragma once

#include <cstdint>

#include "common/gis/GisCall.h"
#include "common/gis/GisUiTypes.h"

// Notifications of the grid window to its parent (WM_NOTIFY, control id
// kGridControlId); receivers compare the low 16 bits.
inline constexpr int32_t GridNotifyDropDown = -2051;
inline constexpr int32_t GridNotifyButton = -2049;
inline constexpr int32_t GridNotifyEndEdit = -2043;
inline constexpr int32_t GridNotifyValueChanged = -2042;
inline constexpr UINT kGridControlId = 1208;

// Cell kinds of IPropertyGrid::SetCellKind (none set: display text).
inline constexpr LONG kGridCellReadOnly = 1;
inline constexpr LONG kGridCellEdit = 2;
inline constexpr LONG kGridCellPath = 3;
inline constexpr LONG kGridCellList = 5;
inline constexpr LONG kGridCellCheck = 8;

// The record of every grid notification. `list` is the drop-down list of
// the cell (GridNotifyDropDown): the parent empties it (CB_RESETCONTENT) and
// adds the entries (CB_ADDSTRING).
struct GridNotifyInfo {
  qiro::gis::UiNotifyHeader hdr;
  int32_t row = 0;
  int32_t column = 0;
  qiro::gis::UiWindowHandle list{};
};

struct IPropertyGrid : IUnknown {
  static constexpr IID kIid{0x30C0B93A, 0x873C, 0x11D3, {0xBF, 0x56, 0xD2, 0x12, 0xEB, 0x70, 0x0D, 0xCD}};
  using Base = IUnknown;

  // 0 empties the grid.
  virtual HRESULT raw_SetRowCount(LONG rows) = 0;
  virtual HRESULT raw_SetColumnCount(LONG columns) = 0;
  virtual HRESULT raw_SetCellText(LONG row, LONG column, BSTR text) = 0;
  // The current text, also the chosen entry of a list cell.
  virtual HRESULT raw_GetCellText(LONG row, LONG column, BSTR* text) = 0;
  virtual HRESULT raw_SetHeaderMode(VARIANT_BOOL on) = 0;
  virtual HRESULT raw_SetColumnTitle(LONG column, BSTR title) = 0;
  virtual HRESULT raw_SetCellColor(LONG row, LONG column, qiro::gis::UiColor color) = 0;
  virtual HRESULT raw_SetCellKind(LONG row, LONG column, LONG kind) = 0;
  virtual HRESULT raw_SetCellButton(LONG row, LONG column, LONG button) = 0;
  virtual HRESULT raw_SetDetailsMode(VARIANT_BOOL on) = 0;
  virtual HRESULT raw_SetRowGroup(LONG row, BSTR caption) = 0;
  // Once per grouped fill: only the groups added after it are shown.
  virtual HRESULT raw_BeginGroups(LONG flags) = 0;
  virtual HRESULT raw_AddGroup(BSTR caption) = 0;
  virtual HRESULT raw_SetPageMode(VARIANT_BOOL on) = 0;
  // Check boxes: 0 or 1.
  virtual HRESULT raw_SetCellInt(LONG row, LONG column, LONG value) = 0;
  virtual HRESULT raw_GetCellInt(LONG row, LONG column, LONG* value) = 0;
  // Appended to the library's operations: the cell never shows its text.
  virtual HRESULT raw_SetCellMasked(LONG row, LONG column, VARIANT_BOOL masked) = 0;
  // Appended too: a cell still being edited takes what was typed into it
  // now, with the notifications of a finished edit (as Enter would).
  virtual HRESULT raw_CommitEdit() = 0;

  void SetRowCount(LONG rows) { Check(raw_SetRowCount(rows)); }
  void SetColumnCount(LONG columns) { Check(raw_SetColumnCount(columns)); }
  void SetCellText(LONG row, LONG column, std::u16string_view text) {
    auto b = qiro::gis::detail::In(text);
    Check(raw_SetCellText(row, column, b.Get()));
  }
  std::u16string GetCellText(LONG row, LONG column) {
    return qiro::gis::detail::Text(kIid, [&](BSTR* s) { return raw_GetCellText(row, column, s); });
  }
  void SetHeaderMode(VARIANT_BOOL on) { Check(raw_SetHeaderMode(on)); }
  void SetColumnTitle(LONG column, std::u16string_view title) {
    auto b = qiro::gis::detail::In(title);
    Check(raw_SetColumnTitle(column, b.Get()));
  }
  void SetCellColor(LONG row, LONG column, qiro::gis::UiColor color) { Check(raw_SetCellColor(row, column, color)); }
  void SetCellKind(LONG row, LONG column, LONG kind) { Check(raw_SetCellKind(row, column, kind)); }
  void SetCellButton(LONG row, LONG column, LONG button) { Check(raw_SetCellButton(row, column, button)); }
  void SetDetailsMode(VARIANT_BOOL on) { Check(raw_SetDetailsMode(on)); }
  void SetRowGroup(LONG row, std::u16string_view caption) {
    auto b = qiro::gis::detail::In(caption);
    Check(raw_SetRowGroup(row, b.Get()));
  }
  void BeginGroups(LONG flags) { Check(raw_BeginGroups(flags)); }
  void AddGroup(std::u16string_view caption) {
    auto b = qiro::gis::detail::In(caption);
    Check(raw_AddGroup(b.Get()));
  }
  void SetPageMode(VARIANT_BOOL on) { Check(raw_SetPageMode(on)); }
  void SetCellInt(LONG row, LONG column, LONG value) { Check(raw_SetCellInt(row, column, value)); }
  LONG GetCellInt(LONG row, LONG column) {
    return qiro::gis::detail::Number<LONG>(kIid, [&](LONG* v) { return raw_GetCellInt(row, column, v); });
  }
  void SetCellMasked(LONG row, LONG column, VARIANT_BOOL masked) { Check(raw_SetCellMasked(row, column, masked)); }
  void CommitEdit() { Check(raw_CommitEdit()); }

 protected:
  ~IPropertyGrid() = default;

 private:
  static void Check(HRESULT hr) { qiro::gis::detail::Check(hr, kIid); }
};

struct IPropertyGridWindow : IUnknown {
  static constexpr IID kIid{0x30C0B939, 0x873C, 0x11D3, {0xBF, 0x56, 0xD2, 0x12, 0xEB, 0x70, 0x0D, 0xCD}};
  using Base = IUnknown;

  // The grid's window as a child of `parent` at `rect` (parent client
  // coordinates); null on failure. The window holds a reference to the grid.
  virtual qiro::gis::UiWindowHandle Create(DWORD style, const qiro::gis::UiRect* rect, qiro::gis::UiWindowHandle parent,
                                           UINT id) = 0;

 protected:
  ~IPropertyGridWindow() = default;
};

struct IUiRoot : IUnknown {
  static constexpr IID kIid{0x30C0B901, 0x873C, 0x11D3, {0xBF, 0x56, 0xD2, 0x12, 0xEB, 0x70, 0x0D, 0xCD}};
  using Base = IUnknown;

  // 288 and above: CreateImageListEx exists.
  virtual uint16_t GetVersion() = 0;
  virtual HRESULT raw_Initialize(LONG mode) = 0;
  // A new grid object (ask it for IPropertyGrid).
  virtual HRESULT raw_CreatePropertyGridObject(IUnknown** object) = 0;
  // Gives the window the library's look; nothing is read back.
  virtual HRESULT raw_SkinWindow(qiro::gis::UiWindowHandle window, LONG style) = 0;
  // An image list of the 16-pixel images of bitmap `bitmapId` of `instance`,
  // `maskColor` transparent; null when there is no such bitmap.
  virtual qiro::gis::UiImageList CreateImageList(qiro::gis::UiInstance instance, UINT bitmapId, int imageWidth,
                                                 int grow, qiro::gis::UiColor maskColor) = 0;
  virtual qiro::gis::UiImageList CreateImageListEx(qiro::gis::UiInstance instance, UINT bitmapId, int imageWidth,
                                                   int grow, qiro::gis::UiColor maskColor, int flags) = 0;

  void Initialize(LONG mode) { qiro::gis::detail::Check(raw_Initialize(mode), kIid); }
  qiro::com::ComPtr<IUnknown> CreatePropertyGridObject() {
    return qiro::gis::detail::Object<IUnknown>(kIid, [&](IUnknown** o) { return raw_CreatePropertyGridObject(o); });
  }

 protected:
  ~IUiRoot() = default;
};

namespace qiro::gis {
// The API level the administrator requires of the user-interface library.
inline constexpr uint16_t kUiLibraryLevel = 272;
inline constexpr char16_t kUiLibraryFile[] = u"qiroui.dll";
// From this version on the library has CreateImageListEx.
inline constexpr uint16_t kUiVersionImageListEx = 288;
}  // namespace qiro::gis
