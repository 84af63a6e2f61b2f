/*
 * Builds the administrator's resources in code and puts them into the resource set of the null
 * module. RegisterAdminResources is the entry point: on its first call it adds the frame's
 * strings, menus, accelerators, cursors, About box and drawn bitmap strips, then passes the same
 * set to the page, test tag, tag refresh and history functions. Command ids tie the parts
 * together: 32770 is at once the Save menu item, its prompt string and the Ctrl+S accelerator, so
 * a changed id must change in each of these places. Windows and pages that look up a template or
 * string need this call to have run first.
 */
#include "admin/res/AdminResources.h"

#include <cstdlib>

#include "admin/res/DialogItems.h"
#include "admin/res/HistoryDialogs.h"
#include "admin/res/PageDialogs.h"
#include "admin/res/TestTagDialog.h"
#include "admin/res/TagRefreshDialogs.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Resources.h"

namespace qiro::admin {

namespace {

using namespace mfc;

// Adds WS_VISIBLE here and WS_CHILD in DialogControl, so the About box lists only the styles
// particular to a control.
DialogItem Control(const char16_t* cls, int id, std::u16string text, DWORD style, RECT rect) {
  return DialogControl(cls, id, std::move(text), WS_VISIBLE | style, rect);
}

DialogTemplate AboutBox() {
  DialogTemplate d;
  d.id = IDD_ABOUTBOX;
  d.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  d.caption = u"О программе Администратор QiroOPC";
  d.font = DialogFont{};
  // Dialog units: the OK button ends at 228, which leaves a margin of 7 to the right edge at 235,
  // the same as its distance from the top.
  d.rect = {0, 0, 235, 76};
  DialogItem icon = Control(kStaticClass, IDC_STATIC, u"", SS_ICON, {11, 17, 31, 37});
  // The SS_ICON static names its picture by resource number instead of by text, so the text stays
  // empty and the ordinal is set before the item is copied into the list.
  icon.titleOrdinal = static_cast<WORD>(IDR_MAINFRAME);
  d.items = {
      icon,
      Control(kStaticClass, IDC_ABOUT_PRODUCT, u"Администратор QiroOPC", SS_LEFT, {40, 10, 178, 18}),
      Control(kStaticClass, IDC_ABOUT_VERSION, u"Версия", SS_LEFT, {40, 25, 178, 33}),
      Control(kStaticClass, IDC_ABOUT_PUBLISHER, u"© Qiro. Все права защищены.", SS_LEFT, {40, 40, 178, 48}),
      Control(kButtonClass, IDOK, u"ОК", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, {178, 7, 228, 21}),
  };
  return d;
}

// A strip of simple glyphs: each image a shape in a colour of its own on
// the transparent magenta.
BitmapResource Strip(UINT id, int count) {
  constexpr uint32_t kMagenta = 0xFF00FF;
  // The 12 colours match the longest strip registered below, so no colour repeats within it. A
  // longer strip would start over, image 12 taking the colour of image 0.
  static constexpr uint32_t kColours[] = {0x2E6DB4, 0x3A9A3A, 0xC0392B, 0xE0A020, 0x7D3C98, 0x16A085,
                                          0x5D6D7E, 0xD35400, 0x1F618D, 0x27AE60, 0x884EA0, 0xB03A2E};
  BitmapResource strip;
  strip.id = id;
  strip.width = 16 * count;
  strip.height = 16;
  strip.imageWidth = 16;
  // Fills the whole strip with the transparent colour first; the loops then paint just the pixels
  // inside a shape. None of the colours above equals magenta, or that image would vanish.
  strip.pixels.assign(size_t(strip.width) * 16, kMagenta);
  for (int image = 0; image < count; ++image) {
    uint32_t colour = kColours[image % 12];
    int shape = image % 3;  // square, disc, diamond
    // Pixels 2 to 13 are drawn, which leaves a transparent border of two pixels on each side of
    // the 16-pixel cell.
    for (int y = 2; y < 14; ++y)
      for (int x = 2; x < 14; ++x) {
        // Doubled coordinates keep the arithmetic in integers although the cell's centre lies
        // between pixels 7 and 8: x = 7 gives -1, x = 8 gives 1, x = 2 gives -11. The limit 12
        // below therefore means a radius of 6 pixels. The corner (2, 2) gives 121 + 121 = 242,
        // over 144, so it is outside the disc; (7, 2) gives 1 + 11 = 12 and is just inside the
        // diamond.
        int dx = 2 * x - 15, dy = 2 * y - 15;
        bool inside =
            shape == 0 || (shape == 1 && dx * dx + dy * dy <= 144) || (shape == 2 && std::abs(dx) + std::abs(dy) <= 12);
        // Rows run across the whole strip, not one image. In the strip of 12, which is 192 wide,
        // pixel (2, 2) of image 1 is at 2 * 192 + 16 + 2 = 402.
        if (inside) strip.pixels[size_t(y) * size_t(strip.width) + size_t(16 * image + x)] = colour;
      }
  }
  return strip;
}

// The frame's texts: tree, status bar, save and service messages, command
// prompts (prompt, line feed, tool tip).
void AddFrameStrings(ResourceSet& res) {
  // The ids are the keys by which the texts are looked up, and %1 and %2 mark where values go, so
  // a changed text has to keep the markers its message is filled with. The history strings 2080
  // and 2081 join the same set later, so new numbers must avoid those as well.
  static const std::pair<UINT, const char16_t*> strings[] = {
      {768, u"Слои Qiro"},
      {769, u"OPC серверы"},
      {775, u"Журнал событий"},
      {2048, u"Не удалось открыть слой %1."},
      {2049, u"Соединение с %1..."},
      {2077, u"Не удалось сохранить изменения в слой %1"},
      {2082, u"Сохранить сделанные изменения?"},
      {2084, u"Не удалось запустить службу QiroOPCService."},
      {2085, u"Не удалось остановить службу QiroOPCService."},
      {2087, u"Не удалось сохранить изменения в слой %1"},
      {2090, u"Не все изменения удалось сохранить. Закрыть программу без них?"},
      {2091, u"Не удалось записать журнал в файл %1."},
      {2100, u"Конфигурация OPC слоя больше %1 МБ."},
      {2101, u"Элементы конфигурации OPC слоя вложены глубже %1 уровней."},
      {2102, u"Конфигурацию OPC слоя не удалось прочитать."},
      {2103, u"Ошибка чтения конфигурации OPC слоя: %1"},
      {2113, u"Слой %1 уже есть в списке слоёв."},
      {2114,
       u"Слой %1 указан в конфигурации службы повторно: в списке он оставлен один раз, повтор удаляется при "
       u"сохранении."},
      {2130,
       u"Файл конфигурации службы %1 изменился после того, как программа его прочитала: его сохранила другая "
       u"программа. Записать поверх него изменения, сделанные здесь?\n\n«Да» — перезаписать файл, «Нет» — не "
       u"сохранять его: изменения останутся несохранёнными."},
      {2131,
       u"Конфигурация OPC слоя %1 изменилась после того, как программа её прочитала: её сохранила другая программа "
       u"или другая запись этого слоя. Записать поверх неё изменения, сделанные здесь?\n\n«Да» — перезаписать её, "
       u"«Нет» — не сохранять её: изменения останутся несохранёнными."},
      {2132, u"Изменения не сохранены в %1: он изменился после того, как программа его прочитала."},
      {2133,
       u"Файл конфигурации службы %1 не прочитан: %2.\nСлужба его тоже не читает. Программа оставляет его как есть; "
       u"перед первым сохранением он будет сохранён рядом как копия."},
      {2134,
       u"Файл конфигурации службы %1 не прочитан: %2.\nПрограмма оставляет его как есть; сохранить в него изменения "
       u"нельзя."},
      {2135, u"Файл конфигурации службы, который служба не читала, сохранён как копия: %1"},
      {2136,
       u"Слой %1 может быть тем же слоем, что и %2 выше в списке (другая учётная запись или относительный путь, "
       u"который служба отсчитывает от своей рабочей папки): обе записи оставлены."},
      {IDS_BUTTON_OK, u"ОК"},
      {IDS_BUTTON_CANCEL, u"Отмена"},
      {IDS_BUTTON_YES, u"Да"},
      {IDS_BUTTON_NO, u"Нет"},
      {32770, u"Сохранить изменения конфигурации\nСохранить"},
      {32771, u"Запустить службу QiroOPCService\nСтарт"},
      {32772, u"Остановить службу QiroOPCService\nСтоп"},
      {32773, u"Перезапустить службу QiroOPCService\nПерезапустить"},
      {32777, u"Показать или скрыть журнал сообщений\nЖурнал сообщений"},
      {57345, u"Готов"},
      {57664, u"Сведения о программе\nО программе"},
      {57665, u"Закрыть программу\nВыход"},
  };
  for (const auto& [id, text] : strings) res.AddString(id, text);
}

}  // namespace

void RegisterAdminResources() {
  // A function-local static is initialised once, even when threads arrive together, so repeated
  // calls add nothing twice. If the lambda threw, the static would stay uninitialised and the next
  // call would run it again from the start.
  static const bool done = [] {
    // Taken by reference: the additions go straight into the module's set, not into a copy.
    ResourceSet& res = ModuleResources(nullptr);
    res.AddString(IDS_APP_TITLE, u"Администратор QiroOPC");
    res.AddString(IDR_MAINFRAME, u"Администратор QiroOPC");
    res.AddString(IDP_FAILED_TO_LAUNCH_HELP, u"Не удалось запустить справку.");
    AddFrameStrings(res);
    using Item = MenuTemplateItem;
    // The text after a tab, such as Ctrl+S, only shows the shortcut; the key itself works through
    // the accelerator table below, so the two must be kept in step.
    res.AddMenu(
        MenuTemplate{IDR_MAINFRAME,
                     {
                         Item::Popup(u"&Файл", {Item::Command(32770, u"&Сохранить\tCtrl+S"), Item::Separator(),
                                                Item::Command(ID_APP_EXIT, u"В&ыход")}),
                         Item::Popup(u"&Сервис", {Item::Command(32771, u"Старт"), Item::Command(32772, u"Стоп"),
                                                  Item::Command(32773, u"Перезапустить"), Item::Separator(),
                                                  Item::Command(32777, u"Журнал сообщений")}),
                         Item::Popup(u"&Справка", {Item::Command(ID_HELP_INDEX, u"&Справка\tF1"), Item::Separator(),
                                                   Item::Command(ID_APP_ABOUT, u"&О программе...")}),
                     }});
    // Popup 2 is the log's context menu.
    res.AddMenu(MenuTemplate{
        IDM_POPUPS,
        {
            Item::Popup(u"", {}),
            Item::Popup(u"", {}),
            Item::Popup(u"Журнал", {Item::Command(32778, u"Очистить"), Item::Command(32779, u"Сохранить...")}),
        }});
    // Ctrl+S saves (the command of the Save item), the rest go to the page.
    res.AddAccelerators(AcceleratorTable{IDR_MAINFRAME,
                                         {
                                             {FVIRTKEY | FCONTROL, 'A', 57642},
                                             {FVIRTKEY | FCONTROL, 'C', 57634},
                                             {FVIRTKEY | FCONTROL, WORD(VK_INSERT), 57634},
                                             {FVIRTKEY | FCONTROL, 'S', 32770},
                                             {FVIRTKEY, WORD(VK_F1), WORD(ID_HELP_INDEX)},
                                         }});
    // The number 100 also names the About box, the tree images and the popup menu. That works
    // because ids need to differ only among resources of the same kind.
    res.AddCursor(CursorResource{IDC_SIZE_NS, StockCursor::SizeNS, {}, {}});
    res.AddCursor(CursorResource{IDC_SIZE_WE, StockCursor::SizeWE, {}, {}});
    res.AddDialog(AboutBox());
    // The counts fix the widths, 192, 16 and 48 pixels, and with them the image indexes that
    // exist. The strip of three holds one square, one disc and one diamond.
    res.AddBitmap(Strip(IDB_TREE_IMAGES, 12));
    res.AddBitmap(Strip(IDB_SMALL_IMAGE, 1));
    res.AddBitmap(Strip(IDB_STATE_IMAGES, 3));
    AddPageResources(res);
    AddTestTagResources(res);
    AddTagRefreshResources(res);
    AddHistoryResources(res);
    // The value only gives the static something to hold; the work is in the lambda's side effects.
    return true;
  }();
  (void)done;
}

}  // namespace qiro::admin
