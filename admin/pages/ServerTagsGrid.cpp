/*
 * Turns one element of the server configuration document into the rows of a property grid and
 * writes edited cells back to the element's attributes. GridKindOf classifies the element,
 * GridRows builds the matching row specifications, and FillServerTagsGrid draws them with texts
 * from GridValue; GridDropDownEntries supplies the list cells. An edit comes back through
 * WriteGridValue, whose result tells the caller to redraw the rows, report a refused number, or go
 * on to LookupObjectBinding. The element itself holds the state: nothing is cached here, so each
 * call rereads the attributes. Database, query and field names are resolved through the
 * LayerStructureMap, while the element stores only BaseID, QueryIndex and field names.
 */
#include "admin/pages/ServerTagsGrid.h"

#include <algorithm>

#include "admin/lang/ModuleLanguage.h"
#include "admin/res/TestTagDialog.h"
#include "admin/servers/TrimmedUrl.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace lo = layeropc;

namespace {

// Captions go to column 0 and values to this one.
constexpr LONG kValueColumn = 1;

// These texts are shown in cells and also compared exactly when a cell is written back, so
// display, list entries and writers have to share the same constants. kNo doubles as the "no
// authentication" entry of an OPC UA server.
constexpr char16_t kYes[] = u"Да";
constexpr char16_t kNo[] = u"Нет";
constexpr char16_t kLayerDatabase[] = u"База данных слоя";
constexpr char16_t kOnReceipt[] = u"При получении данных";
constexpr char16_t kAtInterval[] = u"Задать интервал времени";
constexpr char16_t kNoStatistic[] = u"Не использовать";
constexpr char16_t kUaAuthUser[] = u"Пользователь/пароль";
constexpr char16_t kUaAuthCert[] = u"Сертификат";
constexpr char16_t kDevice[] = u"DEVICE";
constexpr char16_t kCache[] = u"CACHE";

// FillServerTagsGrid tells groups apart by this text, so rows that belong together must carry an
// identical string.
constexpr char16_t kGroupReceive[] = u"Получение данных";
constexpr char16_t kGroupProcess[] = u"Обработка данных";
constexpr char16_t kGroupHistory[] = u"Журнал событий";
constexpr char16_t kGroupHost[] = u"Параметры хоста сервера";
constexpr char16_t kGroupAuth[] = u"Параметры авторизации";
constexpr char16_t kGroupSource[] = u"Параметры источника данных";
constexpr char16_t kGroupEncrypt[] = u"Параметры шифрования учетных данных";

// Accepts null, which lets callers pass the result of GetParent() unchecked. The kind test keeps
// nodes that are not elements from matching by name, and case is ignored.
bool NameIs(const ConfigNode* e, const char16_t* name) {
  return e && e->kind == kConfigElement && text::EqualsNoCase(e->GetName(), name);
}

std::u16string Str(UINT id) { return LoadStringText(nullptr, id).str(); }

int32_t Int(const ConfigNode* e, const char16_t* name, int32_t fallback) { return e->GetAttributeInt(name, fallback); }

// Only 1 counts as yes; a stored 2 or -1 is shown as "Нет".
std::u16string YesNo(int32_t v) { return v == 1 ? kYes : kNo; }

// 1 for "Да", 0 for "Нет", -1 for any other text.
int YesNoValue(std::u16string_view t) { return t == kYes ? 1 : t == kNo ? 0 : -1; }

bool IsUaTag(const ConfigNode* e) { return NameIs(e, lo::kOPCUATag); }

// The UA authentication mode: the certificate wins over the user name, so
// captions, cell kinds and the mask always agree.
enum class UaAuth { None, User, Cert };
UaAuth UaAuthOf(const ConfigNode* params) {
  // The order decides: with both attributes at 1 the result is Cert, and the user name flag is not
  // looked at.
  if (Int(params, lo::kAuthenticationCert, 0) == 1) return UaAuth::Cert;
  if (Int(params, lo::kAuthentication, 0) == 1) return UaAuth::User;
  return UaAuth::None;
}

// Leaves button, masked and fixed at the defaults of GridRowSpec. A kind of 0 means that
// FillServerTagsGrid sets no cell kind for the row.
GridRowSpec Row(GridField field, std::u16string caption, std::u16string group, LONG kind) {
  GridRowSpec r;
  r.field = field;
  r.caption = std::move(caption);
  r.group = std::move(group);
  r.kind = kind;
  return r;
}

// The fixed flag makes FillServerTagsGrid colour both cells of the row. The group is left empty,
// so a caller that wants one sets it afterwards.
GridRowSpec Fixed(GridField field, std::u16string caption) {
  GridRowSpec r = Row(field, std::move(caption), {}, kGridCellReadOnly);
  r.fixed = true;
  return r;
}

// The number can be typed as well as set through the button; a typed one goes through
// WriteGridValue, which then asks for an object lookup.
GridRowSpec QiroIdRow() {
  GridRowSpec r = Row(GridField::QiroID, u"ID объекта слоя", {}, kGridCellEdit);
  r.button = true;
  return r;
}

// The binding rows of tags and array elements ("Запись значений" ...
// "Обновлять тематическую раскраску").
void AddBindingRows(std::vector<GridRowSpec>& rows) {
  rows.push_back(Row(GridField::DestType, u"Запись значений", kGroupProcess, kGridCellList));
  // Read-only because the database is not chosen by hand: LookupObjectBinding derives BaseID from
  // the type of the bound object.
  GridRowSpec database = Fixed(GridField::Database, u"База данных");
  database.group = kGroupProcess;
  rows.push_back(database);
  rows.push_back(Row(GridField::Query, u"Запрос", kGroupProcess, kGridCellList));
  rows.push_back(Row(GridField::FieldName, u"Поле базы даных", kGroupProcess, kGridCellList));
  rows.push_back(Row(GridField::FieldNameDT, u"Поле базы даных(дата/время)", kGroupProcess, kGridCellList));
  rows.push_back(Row(GridField::FieldNameST, u"Поле базы даных(статус)", kGroupProcess, kGridCellList));
  rows.push_back(
      Row(GridField::AlwaysWriteData, u"Записывать данные при отсутствии изменений", kGroupProcess, kGridCellList));
  rows.push_back(Row(GridField::UpdateTheme, u"Обновлять тематическую раскраску", kGroupProcess, kGridCellList));
}

// "Журнал событий": the history switch, then its period and statistic rows
// as far as they are switched on.
void AddHistoryRows(std::vector<GridRowSpec>& rows, const ConfigNode* e, std::u16string caption) {
  rows.push_back(Row(GridField::WriteHist, std::move(caption), kGroupHistory, kGridCellList));
  // A missing WriteHist counts as switched on, and YesNoDefault has to agree, or the cell would
  // say "Нет" above visible period rows. These early returns make the row count depend on stored
  // values, which is why writing either switch requests a reload.
  if (Int(e, lo::kWriteHist, 1) != 1) return;
  rows.push_back(Row(GridField::WriteOnlyStats, u"Периодичность записи", kGroupHistory, kGridCellList));
  if (Int(e, lo::kWriteOnlyStats, 0) != 1) return;
  rows.push_back(Row(GridField::StatsWriteInterval, u"Интервал времени (мс) записи данных в журнал событий",
                     kGroupHistory, kGridCellEdit));
  rows.push_back(Row(GridField::StatsFunc, u"Статистическая функция", kGroupHistory, kGridCellList));
}

std::vector<GridRowSpec> TagRows(const ConfigNode* e) {
  std::vector<GridRowSpec> rows;
  rows.push_back(Fixed(GridField::TagId, u"Идентификатор тега OPC"));
  rows.push_back(QiroIdRow());
  // The read mode of a REST tag is shown but cannot be picked; the other tag kinds get a list.
  rows.push_back(Row(GridField::ReadMode, u"Режим чтения данных", kGroupReceive,
                     NameIs(e, lo::kOPCRESTTag) ? kGridCellReadOnly : kGridCellList));
  rows.push_back(Row(GridField::RefreshRate, u"Интервал времени (мс)", kGroupReceive, kGridCellEdit));
  AddBindingRows(rows);
  AddHistoryRows(rows, e, u"Записывать историю значений полученных данных в журнал событий");
  return rows;
}

std::vector<GridRowSpec> ArrayElemRows(const ConfigNode* e) {
  std::vector<GridRowSpec> rows;
  rows.push_back(Fixed(GridField::ElemIndex, u"Индекс элемента в массиве значений тега OPC"));
  rows.push_back(QiroIdRow());
  AddBindingRows(rows);
  AddHistoryRows(rows, e, u"Записывать историю значений в журнал событий");
  return rows;
}

// An array tag has no binding or history rows of its own, since those belong to its elements and
// are built by ArrayElemRows.
std::vector<GridRowSpec> ArrayTagRows() {
  return {Fixed(GridField::TagId, u"Идентификатор тега(массива значений) OPC"),
          Row(GridField::ReadMode, u"Режим чтения данных", kGroupReceive, kGridCellList),
          Row(GridField::RefreshRate, u"Интервал времени (мс)", kGroupReceive, kGridCellEdit)};
}

// A masked row makes GridValue return a placeholder in place of the stored password, besides
// masking the cell in the grid.
GridRowSpec Masked(GridRowSpec r) {
  r.masked = true;
  return r;
}

// Rows of kind 0 are display only: for this server kind WriteGridValue accepts ProgID and ignores
// the other fields.
std::vector<GridRowSpec> DaServerRows() {
  return {Row(GridField::ProgID, u"ProgID сервера OPC DA", {}, kGridCellEdit),
          Row(GridField::Remote, u"Удаленный хост", kGroupHost, 0),
          Row(GridField::Host, u"Имя хоста", kGroupHost, 0),
          Row(GridField::Authentication, u"Авторизация", kGroupAuth, 0),
          Row(GridField::UserName, u"Имя пользователя", kGroupAuth, 0),
          Masked(Row(GridField::Password, u"Пароль", kGroupAuth, 0)),
          Row(GridField::Domain, u"Домен", kGroupAuth, 0),
          Row(GridField::DataSource, u"Источник данных", kGroupSource, 0)};
}

// A path cell with its button, or read-only.
GridRowSpec PathRow(GridField field, std::u16string caption, const char16_t* group, bool on) {
  // The button and the path kind go together, so a row that is switched off offers no way to
  // choose a file.
  GridRowSpec r = Row(field, std::move(caption), group, on ? kGridCellPath : kGridCellReadOnly);
  r.button = on;
  return r;
}

// All three authentication modes yield the same seven fields in the same order; only captions,
// cell kinds, buttons and masking differ. UserName and Password are reused for the certificate and
// key paths, so a row's meaning depends on UaAuthOf and not on its field alone.
std::vector<GridRowSpec> UaServerRows(const ConfigNode* params) {
  const UaAuth auth = UaAuthOf(params);
  const bool encrypt = Int(params, lo::kEncrypt, 0) == 1;
  std::vector<GridRowSpec> rows;
  rows.push_back(Row(GridField::ServerUrl, u"URL сервера OPC UA", {}, kGridCellEdit));
  rows.push_back(Row(GridField::UaAuthentication, u"Авторизация", kGroupAuth, kGridCellList));
  if (auth == UaAuth::User) {
    rows.push_back(Row(GridField::UserName, u"Имя пользователя", kGroupAuth, kGridCellEdit));
    rows.push_back(Masked(Row(GridField::Password, u"Пароль", kGroupAuth, kGridCellEdit)));
  } else if (auth == UaAuth::Cert) {
    // Neither path row is masked, so GridValue returns the stored key path itself instead of the
    // password placeholder.
    rows.push_back(PathRow(GridField::UserName, u"Сертификат", kGroupAuth, true));
    rows.push_back(PathRow(GridField::Password, u"Приватный ключ", kGroupAuth, true));
  } else {
    rows.push_back(Row(GridField::UserName, u"Имя пользователя", kGroupAuth, kGridCellReadOnly));
    rows.push_back(Masked(Row(GridField::Password, u"Пароль", kGroupAuth, kGridCellReadOnly)));
  }
  rows.push_back(Row(GridField::Encrypt, u"Шифрование учетных данных", kGroupEncrypt, kGridCellList));
  rows.push_back(PathRow(GridField::Certificate, u"Сертификат", kGroupEncrypt, encrypt));
  rows.push_back(PathRow(GridField::PrivateKey, u"Приватный ключ", kGroupEncrypt, encrypt));
  return rows;
}

// The URL has kind 0 like its neighbours, yet it is the one field WriteGridValue stores for a REST
// server.
std::vector<GridRowSpec> RestServerRows() {
  return {Row(GridField::RestApi, u"WEB - сервис", {}, 0), Row(GridField::ServerUrl, u"URL WEB - сервиса", {}, 0),
          Row(GridField::Authentication, u"Авторизация", kGroupAuth, 0),
          Row(GridField::UserName, u"Имя пользователя", kGroupAuth, 0),
          Masked(Row(GridField::Password, u"Пароль", kGroupAuth, 0))};
}

// The read-mode texts, in the order of their SubscriptionType codes (also
// the order of the list).
std::vector<std::u16string> ReadModeTexts(const ConfigNode* e) {
  // The position in the list is the stored code, so the same number differs by tag kind: 1 is
  // asynchronous for an OPC UA tag but blocking for the others, where blocking is 2 for OPC UA.
  // Reordering or inserting a text changes what existing documents mean.
  if (IsUaTag(e)) return {Str(IDS_READ_SUBSCRIPTION), Str(IDS_READ_ASYNCHRONOUS), Str(IDS_READ_BLOCKING)};
  return {Str(IDS_READ_SUBSCRIPTION), Str(IDS_READ_BLOCKING)};
}

// Any code without a text of its own falls through to blocking, for example 5, or a negative
// value.
std::u16string ReadModeText(const ConfigNode* e) {
  const int32_t mode = Int(e, lo::kSubscriptionType, 0);
  if (mode == 0) return Str(IDS_READ_SUBSCRIPTION);
  if (IsUaTag(e) && mode == 1) return Str(IDS_READ_ASYNCHRONOUS);
  return Str(IDS_READ_BLOCKING);
}

// Returns null without a structure, for an unknown BaseID or for an unknown QueryIndex. The
// pointer refers into the structure map, so it must not outlive it.
const LayerQueryEntry* FindQuery(const LayerStructureMap* structure, const ConfigNode* e) {
  const LayerDatabaseEntry* entry = FindDatabaseEntry(structure, Int(e, lo::kBaseID, -1));
  if (!entry) return nullptr;
  auto q = entry->queries.find(Int(e, lo::kQueryIndex, -1));
  return q == entry->queries.end() ? nullptr : &q->second;
}

// The query of a bound element whose fields can be named: BaseID > 0 and
// QueryIndex >= 0.
const LayerQueryEntry* FieldQuery(const LayerStructureMap* structure, const ConfigNode* e) {
  // BaseID 2 with QueryIndex 0 passes, since 0 is a valid query index; BaseID 0, or a missing
  // attribute read as -1, does not.
  if (Int(e, lo::kBaseID, -1) <= 0 || Int(e, lo::kQueryIndex, -1) < 0) return nullptr;
  return FindQuery(structure, e);
}

// Null means the field is not of this sort. GridValue and WriteGridValue try these attribute
// helpers one after another and reach their switch only when none applies, so a field added here
// bypasses any case it has there.
const char16_t* FieldAttribute(GridField field) {
  switch (field) {
    case GridField::FieldName: return lo::kFieldName;
    case GridField::FieldNameDT: return lo::kFieldNameDT;
    case GridField::FieldNameST: return lo::kFieldNameST;
    default: return nullptr;
  }
}

// The document stores the field's name while the cell shows its caption. A stored name that the
// query no longer has gives an empty cell, and the attribute stays as it is.
std::u16string FieldCaption(const LayerStructureMap* structure, const ConfigNode* e, const char16_t* attribute) {
  const LayerQueryEntry* query = FieldQuery(structure, e);
  if (!query) return {};
  std::u16string_view name = e->GetAttribute(attribute);
  for (const auto& [fieldName, caption] : query->fields)
    if (text::EqualsNoCase(fieldName, name)) return caption;
  return {};
}

// A code without a name in the table is shown as "Не использовать", as is a missing attribute if
// code 0 has no name.
std::u16string StatsFuncText(const ConfigNode* e) {
  std::u16string_view name = lo::StatisticFunctionName(Int(e, lo::kStatsFunc, 0));
  return name.empty() ? std::u16string(kNoStatistic) : std::u16string(name);
}

// The StatsWriteInterval shown when the element has none: the tag's own
// RefreshRate, or for an array element its array tag's.
int32_t DefaultStatsInterval(const ConfigNode* e) {
  // An array element carries no rate row of its own. With RefreshRate 500 on the array tag, an
  // element without StatsWriteInterval shows 500; if the rate is missing too, it shows 1000.
  const ConfigNode* rateHolder = NameIs(e, lo::kOPCDAArrayElem) ? e->GetParent() : e;
  return rateHolder ? Int(rateHolder, lo::kRefreshRate, 1000) : 1000;
}

// Password is left out on purpose of the dispatch: its display depends on masking and its write on
// the placeholder, so both are handled separately.
const char16_t* TextAttribute(GridField field) {
  switch (field) {
    case GridField::ProgID: return lo::kProgID;
    case GridField::Host: return lo::kHost;
    case GridField::UserName: return lo::kUserName;
    case GridField::Domain: return lo::kDomain;
    case GridField::ServerUrl: return lo::kServerUrl;
    case GridField::Certificate: return lo::kCertificate;
    case GridField::PrivateKey: return lo::kPrivateKey;
    case GridField::RestApi: return lo::kRESTAPI;
    default: return nullptr;
  }
}

// Every field listed here needs a range in GridNumberRange, because WriteGridValue dereferences
// that range without checking it.
const char16_t* IntAttribute(GridField field) {
  switch (field) {
    case GridField::QiroID: return lo::kQiroID;
    case GridField::RefreshRate: return lo::kRefreshRate;
    case GridField::StatsWriteInterval: return lo::kStatsWriteInterval;
    default: return nullptr;
  }
}

// UaAuthentication is not here, as it has three states spread over two attributes.
const char16_t* YesNoAttribute(GridField field) {
  switch (field) {
    case GridField::AlwaysWriteData: return lo::kAlwaysWriteData;
    case GridField::UpdateTheme: return lo::kUpdateTheme;
    case GridField::WriteHist: return lo::kWriteHist;
    case GridField::Remote: return lo::kRemote;
    case GridField::Authentication: return lo::kAuthentication;
    case GridField::Encrypt: return lo::kEncrypt;
    default: return nullptr;
  }
}

// Must match the fallbacks used where rows are built: 1 for WriteHist in AddHistoryRows, 0 for
// Encrypt in UaServerRows.
int32_t YesNoDefault(GridField field) { return field == GridField::WriteHist ? 1 : 0; }

}  // namespace

std::optional<NumberRange> GridNumberRange(GridField field) {
  switch (field) {
    case GridField::QiroID: return kPositiveRange;  // -1 (unbound) is what "Очистить" leaves
    case GridField::RefreshRate:
    case GridField::StatsWriteInterval: return kPeriodRange;
    default: return std::nullopt;
  }
}

// Null gives None. A ConnectionParams element has the same name under every server, so its parent
// decides the kind; under an unknown parent, or without one, it is None and gets no rows.
ServerTagsGridKind GridKindOf(const ConfigNode* e) {
  if (NameIs(e, lo::kOPCDATag) || NameIs(e, lo::kOPCUATag) || NameIs(e, lo::kOPCRESTTag))
    return ServerTagsGridKind::Tag;
  if (NameIs(e, lo::kOPCDAArrayTag)) return ServerTagsGridKind::ArrayTag;
  if (NameIs(e, lo::kOPCDAArrayElem)) return ServerTagsGridKind::ArrayElem;
  if (NameIs(e, lo::kConnectionParams)) {
    const ConfigNode* server = e->GetParent();
    if (NameIs(server, lo::kOPCDAServer)) return ServerTagsGridKind::DaServer;
    if (NameIs(server, lo::kOPCUAServer)) return ServerTagsGridKind::UaServer;
    if (NameIs(server, lo::kOPCRESTServer)) return ServerTagsGridKind::RestServer;
  }
  return ServerTagsGridKind::None;
}

// The order of the result is the order in the grid: entry i is grid row i. An empty result means
// there is nothing to show.
std::vector<GridRowSpec> GridRows(const ConfigNode* e) {
  switch (GridKindOf(e)) {
    case ServerTagsGridKind::Tag: return TagRows(e);
    case ServerTagsGridKind::ArrayTag: return ArrayTagRows();
    case ServerTagsGridKind::ArrayElem: return ArrayElemRows(e);
    case ServerTagsGridKind::DaServer: return DaServerRows();
    case ServerTagsGridKind::UaServer: return UaServerRows(e);
    case ServerTagsGridKind::RestServer: return RestServerRows();
    case ServerTagsGridKind::None: break;
  }
  return {};
}

// The map is keyed by object type, not by BaseID, hence the linear scan. If several entries share
// a BaseID, the first in map order is returned, and every lookup by BaseID in this code gets that
// same entry.
const LayerDatabaseEntry* FindDatabaseEntry(const LayerStructureMap* structure, int32_t baseId) {
  if (!structure) return nullptr;
  for (const auto& [key, entry] : *structure)
    if (entry.baseId == baseId) return &entry;
  return nullptr;
}

std::u16string GridValue(const ConfigNode* e, const GridRowSpec& row, const LayerStructureMap* structure) {
  // Tested first so that a stored password never reaches the cell; the placeholder only tells that
  // one exists.
  if (row.masked) return std::u16string_view(e->GetAttribute(lo::kPassword)).empty() ? u"" : kPasswordPlaceholder;
  if (const char16_t* attribute = TextAttribute(row.field)) return e->GetAttribute(attribute);
  if (const char16_t* attribute = YesNoAttribute(row.field)) return YesNo(Int(e, attribute, YesNoDefault(row.field)));
  if (const char16_t* attribute = FieldAttribute(row.field)) return FieldCaption(structure, e, attribute);
  switch (row.field) {
    case GridField::TagId: return text::FormatInt(Int(e, lo::kTagId, -1));
    case GridField::ElemIndex: return text::FormatInt(Int(e, lo::kElemIndex, -1));
    case GridField::QiroID: return text::FormatInt(Int(e, lo::kQiroID, -1));
    case GridField::ReadMode: return ReadModeText(e);
    case GridField::RefreshRate: return text::FormatInt(Int(e, lo::kRefreshRate, 1000));
    case GridField::DestType: return kLayerDatabase;
    case GridField::Database: {
      const LayerDatabaseEntry* entry = FindDatabaseEntry(structure, Int(e, lo::kBaseID, -1));
      return entry ? entry->name : u"";
    }
    case GridField::Query: {
      // A missing or negative index means no query is chosen, and the cell stays empty.
      if (Int(e, lo::kQueryIndex, -1) < 0) return {};
      const LayerQueryEntry* query = FindQuery(structure, e);
      return query ? query->name : u"";
    }
    case GridField::WriteOnlyStats: return Int(e, lo::kWriteOnlyStats, 0) == 1 ? kAtInterval : kOnReceipt;
    case GridField::StatsWriteInterval:
      // The inherited interval is only displayed; the attribute is not created until the cell is
      // written.
      return text::FormatInt(Int(e, lo::kStatsWriteInterval, DefaultStatsInterval(e)));
    case GridField::StatsFunc: return StatsFuncText(e);
    case GridField::DataSource: return Int(e, lo::kOPCDADEVICE, 0) == 1 ? kDevice : kCache;
    case GridField::UaAuthentication:
      switch (UaAuthOf(e)) {
        case UaAuth::Cert: return kUaAuthCert;
        case UaAuth::User: return kUaAuthUser;
        case UaAuth::None: return kNo;
      }
      return kNo;
    case GridField::Password:  // the key path of certificate authentication
      // The user name and no-authentication modes have masked rows, answered at the top of the
      // function, so in practice this serves the unmasked key path.
      return UaAuthOf(e) == UaAuth::Cert ? e->GetAttribute(lo::kPassword) : u"";
    default: return {};
  }
}

void FillServerTagsGrid(IPropertyGrid& grid, const ConfigNode* e, const LayerStructureMap* structure) {
  // Done before the rows are known, so an element of kind None leaves an empty grid and not the
  // rows of the previous selection.
  grid.SetRowCount(0);
  const std::vector<GridRowSpec> rows = GridRows(e);
  if (rows.empty()) return;
  grid.SetRowCount(LONG(rows.size()));
  grid.BeginGroups(-1);
  std::vector<std::u16string> groups;
  // Groups are created in the order in which the rows first mention them, and all of them before
  // SetRowGroup refers to any.
  for (const GridRowSpec& r : rows)
    if (!r.group.empty() && std::find(groups.begin(), groups.end(), r.group) == groups.end()) {
      groups.push_back(r.group);
      grid.AddGroup(r.group);
    }
  // Switching from user name to no authentication keeps UserName and Password in the element, so
  // without this check the disabled rows would still show the old name and a placeholder.
  const bool uaServer = GridKindOf(e) == ServerTagsGridKind::UaServer;
  for (size_t i = 0; i < rows.size(); ++i) {
    const GridRowSpec& r = rows[i];
    const LONG row = LONG(i);
    grid.SetCellText(row, 0, r.caption);
    if (!r.group.empty()) grid.SetRowGroup(row, r.group);
    // A UA row switched off shows nothing, whatever the element holds.
    const bool off = uaServer && r.kind == kGridCellReadOnly;
    grid.SetCellText(row, kValueColumn, off ? std::u16string() : GridValue(e, r, structure));
    // Kind 0 leaves the cell at whatever kind the grid gives a new row.
    if (r.kind) grid.SetCellKind(row, kValueColumn, r.kind);
    if (r.button) grid.SetCellButton(row, kValueColumn, 1);
    if (r.masked) grid.SetCellMasked(row, kValueColumn, VARIANT_TRUE);
    if (r.fixed) {
      grid.SetCellColor(row, 0, kFixedRowColour);
      grid.SetCellColor(row, kValueColumn, kFixedRowColour);
    }
  }
}

std::vector<std::u16string> GridDropDownEntries(const ConfigNode* e, GridField field,
                                                const LayerStructureMap* structure) {
  // Remote and Authentication occur in the rows of DA and REST servers, which cannot be edited
  // there, so they get no list.
  if (YesNoAttribute(field) && field != GridField::Remote && field != GridField::Authentication) return {kNo, kYes};
  switch (field) {
    case GridField::ReadMode: return ReadModeTexts(e);
    case GridField::Query: {
      std::vector<std::u16string> names;
      // The names follow the map's order, and an unknown database gives an empty list. WriteQuery
      // later finds the query by name, not by its position in this list.
      if (const LayerDatabaseEntry* entry = FindDatabaseEntry(structure, Int(e, lo::kBaseID, -1)))
        for (const auto& [index, query] : entry->queries) names.push_back(query.name);
      return names;
    }
    case GridField::FieldName:
    case GridField::FieldNameDT:
    case GridField::FieldNameST: {
      std::vector<std::u16string> captions;
      if (const LayerQueryEntry* query = FieldQuery(structure, e))
        for (const auto& [name, caption] : query->fields) captions.push_back(caption);
      return captions;
    }
    case GridField::WriteOnlyStats: return {kOnReceipt, kAtInterval};
    case GridField::StatsFunc: {
      // "Не использовать" comes ahead of the table's names, so a position in this list is not a
      // function code.
      std::vector<std::u16string> names{kNoStatistic};
      for (const auto& entry : lo::StatisticFunctionNames) names.emplace_back(entry.name);
      return names;
    }
    case GridField::UaAuthentication: return {kNo, kUaAuthUser, kUaAuthCert};
    default: return {};
  }
}

namespace {

// Text that is none of the element's own modes leaves SubscriptionType unchanged. For an OPC UA
// tag the blocking text is third and stores 2; for an OPC DA tag it is second and stores 1.
void WriteReadMode(ConfigNode* e, std::u16string_view text) {
  const std::vector<std::u16string> texts = ReadModeTexts(e);
  for (size_t code = 0; code < texts.size(); ++code)
    if (text == texts[code]) {
      e->SetAttributeInt(lo::kSubscriptionType, int32_t(code));
      return;
    }
}

// Translates the shown name back to the query's index. Without a bound database, or when no name
// matches, QueryIndex keeps its value; of queries with equal names the first in map order is
// taken.
void WriteQuery(ConfigNode* e, std::u16string_view text, const LayerStructureMap* structure) {
  const int32_t baseId = Int(e, lo::kBaseID, -1);
  if (baseId <= 0) return;
  const LayerDatabaseEntry* entry = FindDatabaseEntry(structure, baseId);
  if (!entry) return;
  for (const auto& [index, query] : entry->queries)
    if (text::EqualsNoCase(query.name, text)) {
      e->SetAttributeInt(lo::kQueryIndex, index);
      return;
    }
}

// The reverse of FieldCaption: the caption is looked up and the field's name is stored. It changes
// nothing while no query is chosen, or when the caption is unknown.
void WriteField(ConfigNode* e, const char16_t* attribute, std::u16string_view text,
                const LayerStructureMap* structure) {
  const LayerQueryEntry* query = FieldQuery(structure, e);
  if (!query) return;
  for (const auto& [name, caption] : query->fields)
    if (text::EqualsNoCase(caption, text)) {
      e->SetAttribute(attribute, name.c_str());
      return;
    }
}

void WriteStatsFunc(ConfigNode* e, std::u16string_view text) {
  // Unlike the query and field writers, this one stores a value even when nothing matches:
  // unmatched text becomes 0.
  int32_t code = 0;
  for (const auto& entry : lo::StatisticFunctionNames)
    if (text::EqualsNoCase(entry.name, text)) {
      code = entry.code;
      break;
    }
  e->SetAttributeInt(lo::kStatsFunc, code);
}

// The user name and the password mean a certificate and a key path in
// certificate mode: leaving or entering it forgets both, so a password never
// shows as a path.
void WriteUaAuthentication(ConfigNode* e, std::u16string_view text) {
  // Read before the two attributes are overwritten, since UaAuthOf derives the mode from them.
  const UaAuth before = UaAuthOf(e);
  const UaAuth after = text == kUaAuthUser ? UaAuth::User : text == kUaAuthCert ? UaAuth::Cert : UaAuth::None;
  e->SetAttributeInt(lo::kAuthentication, after == UaAuth::User ? 1 : 0);
  e->SetAttributeInt(lo::kAuthenticationCert, after == UaAuth::Cert ? 1 : 0);
  // Changing from user name to none keeps the name and password, while changing from user name to
  // certificate clears both.
  if ((before == UaAuth::Cert) != (after == UaAuth::Cert)) {
    e->SetAttribute(lo::kUserName, u"");
    e->SetAttribute(lo::kPassword, u"");
  }
}

}  // namespace

// Stores one cell's text and reports what the caller has to do next. The attribute helpers are
// tried first and the switch handles the rest. Outside DA and REST servers the field is not
// checked against the element, so it must come from the element's own rows.
GridWriteResult WriteGridValue(ConfigNode* e, GridField field, std::u16string_view value,
                               const LayerStructureMap* structure) {
  GridWriteResult result;
  const ServerTagsGridKind kind = GridKindOf(e);
  if (kind == ServerTagsGridKind::None) return result;
  // The DA and REST server rows other than ProgID and the REST URL are shown only.
  if (kind == ServerTagsGridKind::DaServer && field != GridField::ProgID) return result;
  if (kind == ServerTagsGridKind::RestServer && field != GridField::ServerUrl) return result;
  if (const char16_t* attribute = IntAttribute(field)) {
    const NumberRange range = *GridNumberRange(field);
    const std::optional<int32_t> number = ParseCellNumber(value, range);
    // The element is left untouched, and the allowed range is returned so that the caller can name
    // it.
    if (!number) {
      result.refused = range;
      return result;
    }
    e->SetAttributeInt(attribute, *number);
    // A new object number may mean another database and query; LookupObjectBinding works from the
    // number just stored, so it has to run after this write.
    result.objectLookup = field == GridField::QiroID;
    return result;
  }
  if (const char16_t* attribute = FieldAttribute(field)) {
    WriteField(e, attribute, value, structure);
    return result;
  }
  if (const char16_t* attribute = YesNoAttribute(field)) {
    const int v = YesNoValue(value);
    // Any text other than "Да" or "Нет" gives -1 and leaves the attribute alone, though the two
    // switches below still request a reload.
    if (v >= 0) e->SetAttributeInt(attribute, v);
    // These two change the row set or the cell kinds: WriteHist adds or removes the period rows,
    // and Encrypt turns the certificate and key cells on or off.
    result.reload = field == GridField::WriteHist || field == GridField::Encrypt;
    return result;
  }
  switch (field) {
    case GridField::ReadMode: WriteReadMode(e, value); break;
    case GridField::DestType:
      if (value == kLayerDatabase) e->SetAttributeInt(lo::kDestType, 0);
      break;
    case GridField::Query: WriteQuery(e, value, structure); break;
    case GridField::WriteOnlyStats:
      if (value == kAtInterval) e->SetAttributeInt(lo::kWriteOnlyStats, 1);
      if (value == kOnReceipt) e->SetAttributeInt(lo::kWriteOnlyStats, 0);
      result.reload = true;
      break;
    case GridField::StatsFunc: WriteStatsFunc(e, value); break;
    case GridField::ServerUrl: e->SetAttribute(lo::kServerUrl, TrimmedUrl(value).c_str()); break;
    case GridField::ProgID:
    case GridField::UserName:
    case GridField::Certificate:
    case GridField::PrivateKey: e->SetAttribute(TextAttribute(field), std::u16string(value).c_str()); break;
    case GridField::Password:
      // An untouched password cell hands back the placeholder, and storing it would overwrite the
      // real password. An empty text is stored and so clears the password.
      if (value != kPasswordPlaceholder) e->SetAttribute(lo::kPassword, std::u16string(value).c_str());
      break;
    case GridField::UaAuthentication:
      WriteUaAuthentication(e, value);
      // Captions, cell kinds and masking of the next two rows depend on the mode, and their values
      // may just have been cleared.
      result.reload = true;
      break;
    default: break;
  }
  return result;
}

// Binds the element to the database of the map object whose number it already holds. The object's
// type key selects the structure entry, which supplies BaseID and, if it has queries, a first
// QueryIndex. On every early return the element is unchanged and found is not set.
ObjectLookupResult LookupObjectBinding(ConfigNode* e, ILayer* layer, const LayerStructureMap& structure) {
  ObjectLookupResult result;
  const int32_t qiroId = Int(e, lo::kQiroID, -1);
  // An unbound element reads as -1, so there is no object to ask the layer for.
  if (!layer || qiroId <= 0) return result;
  com::ComPtr<IMapObject> object = gis::Needed(layer->GetMapObjects())->ItemById(qiroId);  // may find none
  if (!object) return result;
  const std::u16string key = object->GetTypeKey();
  (void)object->GetFlag();
  auto it = structure.find(key);
  if (it == structure.end()) return result;
  result.found = true;
  result.database = it->second.name;
  e->SetAttributeInt(lo::kBaseID, it->second.baseId);
  // Looked up again by BaseID, the way the grid later resolves the query, so the chosen index
  // comes from the same entry that the display will use.
  const LayerDatabaseEntry* entry = FindDatabaseEntry(&structure, it->second.baseId);
  if (entry && !entry->queries.empty()) {
    // The first query in map order becomes the default, replacing any earlier choice. A database
    // without queries leaves QueryIndex as it was, with queryChosen not set.
    const auto& [index, query] = *entry->queries.begin();
    e->SetAttributeInt(lo::kQueryIndex, index);
    result.queryChosen = true;
    result.query = query.name;
  }
  return result;
}

}  // namespace qiro::admin
