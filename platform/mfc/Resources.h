// The program's resources as plain tables of our own: string table, menus,
// accelerators, dialog templates with their dialog-init data, bitmaps,
// cursors and icons, registered per module. Nothing here
// needs a display, so translation and instantiation order can be tested
// headless.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/Types.h"

namespace qiro::mfc {

// ---- menus ------------------------------------------------------------------
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

// One entry of a menu resource: a command, a separator or a popup with items.
struct MenuTemplateItem {
  std::u16string text;  // with '&' before the mnemonic, '\t' before the shortcut
  UINT id = 0;          // command id; 0 for popups and separators
  UINT flags = MF_STRING;
  std::vector<MenuTemplateItem> items;  // MF_POPUP only

  static MenuTemplateItem Command(UINT id, std::u16string text, UINT flags = MF_STRING);
  static MenuTemplateItem Separator();
  static MenuTemplateItem Popup(std::u16string text, std::vector<MenuTemplateItem> items);
  bool IsPopup() const { return (flags & MF_POPUP) != 0; }
  bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
};

struct MenuTemplate {
  UINT id = 0;
  std::vector<MenuTemplateItem> items;  // the menu bar (or the popups of a context menu)
};

// ---- accelerators -----------------------------------------------------------------
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
  BYTE fVirt = FVIRTKEY;  // FVIRTKEY plus FSHIFT / FCONTROL / FALT
  WORD key = 0;           // virtual key (VK_*, 'A'..'Z', '0'..'9')
  WORD cmd = 0;
};

struct AcceleratorTable {
  UINT id = 0;
  std::vector<ACCEL> entries;
};

// ---- dialog templates ---------------------------------------------------------------
// Classes of the controls a template names (compared without case).
inline constexpr char16_t kButtonClass[] = u"Button";
inline constexpr char16_t kStaticClass[] = u"Static";
inline constexpr char16_t kEditClass[] = u"Edit";
inline constexpr char16_t kComboBoxClass[] = u"ComboBox";
inline constexpr char16_t kListBoxClass[] = u"ListBox";
inline constexpr char16_t kListViewClass[] = u"SysListView32";
inline constexpr char16_t kTreeViewClass[] = u"SysTreeView32";
inline constexpr char16_t kProgressClass[] = u"msctls_progress32";
inline constexpr char16_t kUpDownClass[] = u"msctls_updown32";
inline constexpr char16_t kTabClass[] = u"SysTabControl32";

struct DialogFont {
  std::u16string face = u"MS Shell Dlg";
  int pointSize = 8;
  int weight = 400;
  bool italic = false;
  BYTE charset = 1;  // DEFAULT_CHARSET
};

struct DialogItem {
  std::u16string className;          // kButtonClass, kStaticClass ...
  int id = -1;                       // -1 (IDC_STATIC) kept as it is
  std::u16string text;               // the title; ignored when `titleOrdinal` is set
  std::optional<WORD> titleOrdinal;  // a title given as a resource number (icon statics)
  DWORD style = 0;                   // WS_* and the class's own styles
  DWORD exStyle = 0;
  RECT rect;  // dialog units: left, top, right, bottom
  std::vector<BYTE> creationData;

  bool IsClass(std::u16string_view name) const;  // without case
};

struct DialogTemplate {
  UINT id = 0;
  bool extended = true;  // DIALOGEX
  DWORD style = 0;       // WS_* and DS_*
  DWORD exStyle = 0;
  std::u16string caption;
  std::optional<DialogFont> font;  // present with DS_SETFONT
  RECT rect;                       // dialog units
  std::vector<DialogItem> items;   // in template (creation and tab) order

  const DialogItem* FindItem(int id) const;
};

// Dialog-init data: {control id, message, data} in resource order. The
// combo-box add-string entries (message CB_ADDSTRING_DLGINIT) hold the item's
// text in the ANSI code page with its terminator.
constexpr WORD CB_ADDSTRING_DLGINIT = 0x0403;

struct DlgInitEntry {
  WORD controlId = 0;
  WORD message = 0;
  std::string data;  // bytes, as stored

  // An add-string entry for `text` (converted to the ANSI code page).
  static DlgInitEntry ComboString(WORD controlId, std::u16string_view text);
  // The text of an add-string entry (terminator removed).
  std::u16string ComboText() const;
};

using DlgInit = std::vector<DlgInitEntry>;

// The combo-box items of one control, in order.
std::vector<std::u16string> ComboStringsOf(const DlgInit& init, int controlId);

// ---- images -----------------------------------------------------------------------
// A bitmap strip: rows of 0x00RRGGBB pixels; images of `imageWidth` side by
// side, magenta (0xFF00FF) is transparent.
struct BitmapResource {
  UINT id = 0;
  int width = 0;
  int height = 0;
  int imageWidth = 16;
  std::vector<uint32_t> pixels;  // width * height, row-major, top row first
  // PNG variants for higher densities, by dots per inch (120, 144, 192),
  // as file contents.
  std::map<int, std::string> png;
  // A picture cut from a strip keeps the strip's variants and which of
  // their images it is; -1 for a whole strip.
  int variantImage = -1;
};

// The dots per inch of the variant to show on a display of `dpi`: 96 (the
// pixels themselves) up to 96 dots per inch or without variants, else the
// smallest variant at least as dense as the display (scaled down rather
// than up), else the densest.
int ChoosePictureDpi(const BitmapResource& picture, int dpi);
// The size in pixels of `logical` (pixels at 96 dots per inch) on a display
// of `dpi`.
int ScaleForDpi(int logical, int dpi);

// A cursor: a standard shape of the toolkit or a picture with a hot spot.
enum class StockCursor { None, Arrow, SizeWE, SizeNS, Wait, Hand };

struct CursorResource {
  UINT id = 0;
  StockCursor stock = StockCursor::None;
  BitmapResource picture;  // when stock is None
  POINT hotSpot;
};

struct IconResource {
  UINT id = 0;
  std::vector<BitmapResource> sizes;  // one square picture per size
};

// ---- one module's resources ------------------------------------------------------------
class ResourceSet {
 public:
  void AddString(UINT id, std::u16string text);
  void AddMenu(MenuTemplate menu);
  void AddAccelerators(AcceleratorTable table);
  void AddDialog(DialogTemplate dialog);
  void AddDlgInit(UINT dialogId, DlgInit init);
  void AddBitmap(BitmapResource bitmap);
  void AddCursor(CursorResource cursor);
  void AddIcon(IconResource icon);

  // Null when the module has no such resource.
  const std::u16string* FindString(UINT id) const;
  const MenuTemplate* FindMenu(UINT id) const;
  const AcceleratorTable* FindAccelerators(UINT id) const;
  const DialogTemplate* FindDialog(UINT id) const;
  const DlgInit* FindDlgInit(UINT dialogId) const;
  const BitmapResource* FindBitmap(UINT id) const;
  const CursorResource* FindCursor(UINT id) const;
  const IconResource* FindIcon(UINT id) const;

  const std::map<UINT, std::u16string>& Strings() const { return strings_; }
  const std::map<UINT, DialogTemplate>& Dialogs() const { return dialogs_; }

 private:
  std::map<UINT, std::u16string> strings_;
  std::map<UINT, MenuTemplate> menus_;
  std::map<UINT, AcceleratorTable> accelerators_;
  std::map<UINT, DialogTemplate> dialogs_;
  std::map<UINT, DlgInit> dlgInits_;
  std::map<UINT, BitmapResource> bitmaps_;
  std::map<UINT, CursorResource> cursors_;
  std::map<UINT, IconResource> icons_;
};

// ---- registry of modules ------------------------------------------------------------------
// The resources of a module, created empty at first use. A null module is the
// program (what GetModuleHandleW(nullptr) gives). The tables live until the
// process ends; registration happens at start-up on the GUI thread.
ResourceSet& ModuleResources(HINSTANCE module);
// Null when nothing was ever registered for the module.
const ResourceSet* FindModuleResources(HINSTANCE module);

// The module whose resources are used when none is named (the class
// library's resource handle): the program.
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();

// LoadStringW: copies string `id` of `module` (null: the program) into the
// buffer (at most size - 1 characters and a terminator) and returns its
// length; 0 when absent. With size 0 nothing is copied.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);
// The string itself, or null.
const std::u16string* FindResourceString(HINSTANCE module, UINT id);

}  // namespace qiro::mfc
