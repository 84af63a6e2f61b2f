/*
 * Ties a fixed table of ten rows to the attributes of one configuration element and shows them in
 * a property grid. A table index is also the grid row, so the table alone settles order, captions,
 * cell kinds, defaults and ranges for filling, showing and storing. Filling lays the rows out and
 * then shows each value; storing goes the other way, turning the cell into normalised text and
 * writing it only when it differs from what the element shows. No value is kept between calls: the
 * element is read again each time, and a node that is not the expected element is neither shown
 * nor written.
 */
#include "admin/pages/ServiceParams.h"

#include <string>

#include "common/config/ServiceConfig.h"
#include "platform/text/Text.h"

namespace qiro::admin {

namespace {

constexpr char16_t kDataGroup[] = u"Обработка данных";
constexpr char16_t kLogGroup[] = u"Журнал активности службы";
constexpr char16_t kCommandGroup[] = u"Командный сервер";
constexpr char16_t kSslGroup[] = u"Командный сервер\\SSL TLS";
constexpr int kValueColumn = 1;

LONG CellKindOf(ServiceParamKind kind) { return kind == ServiceParamKind::Check ? kGridCellCheck : kGridCellEdit; }

}  // namespace

// Entries of one group must stay adjacent: FillServiceParams adds a group wherever the text
// differs from the entry before, so a split group would be added twice. The empty ranges of check
// and file rows are not read when storing.
const std::array<ServiceParamRow, 10> kServiceParamRows = {{
    {kDataGroup, u"Интервал обработки полученных данных, не менее (мс)", kDataWriteRate, ServiceParamKind::Number,
     kDefaultDataWriteRate, kPositiveRange},
    {kLogGroup, u"Сохранять журнал активности службы", kLogUse, ServiceParamKind::Check, kDefaultLogUse, {}},
    {kLogGroup, u"Ограничить журнал количеством дней", kLogPeriod, ServiceParamKind::Number, kDefaultLogPeriod,
     kDaysRange},
    {kLogGroup, u"Расширенный журнал (режим отладки)", kDebug, ServiceParamKind::Check, kDefaultDebug, {}},
    {kCommandGroup, u"Включить", kHttpSupport, ServiceParamKind::Check, 0, {}},
    {kCommandGroup, u"Порт", kHttpPort, ServiceParamKind::Port, 6477, kPortRange},
    {kSslGroup, u"Включить", kSslSupport, ServiceParamKind::Check, 0, {}},
    {kSslGroup, u"Порт", kSslPort, ServiceParamKind::Port, 6478, kPortRange},
    {kSslGroup, u"Сертификат", kSslCertFile, ServiceParamKind::File, 0, {}},
    {kSslGroup, u"Приватный ключ", kSslCertKeyFile, ServiceParamKind::File, 0, {}},
}};

bool IsServiceParamsNode(const ConfigNode* node) {
  return node && node->kind == kConfigElement && text::EqualsNoCase(node->GetName(), kOpcConfigElement);
}

namespace {

// What the element holds for a row, as the page shows it.
std::u16string CurrentValue(const ConfigNode& node, const ServiceParamRow& r) {
  if (r.kind == ServiceParamKind::File) return node.GetAttribute(r.attribute);
  // A port row without its attribute gives "6477", so storing an untouched 6477 counts as
  // unchanged and does not create the attribute.
  return text::FormatInt(node.GetAttributeInt(r.attribute, r.defaultValue));
}

}  // namespace

void ShowServiceParam(IPropertyGrid& grid, const ConfigNode* node, int row) {
  if (!IsServiceParamsNode(node) || row < 0 || row >= int(kServiceParamRows.size())) return;
  const ServiceParamRow& r = kServiceParamRows[size_t(row)];
  if (r.kind == ServiceParamKind::Check)
    grid.SetCellInt(row, kValueColumn, node->GetAttributeInt(r.attribute, r.defaultValue));
  else
    grid.SetCellText(row, kValueColumn, CurrentValue(*node, r));
}

void FillServiceParams(IPropertyGrid& grid, const ConfigNode* node) {
  grid.SetRowCount(LONG(kServiceParamRows.size()));
  grid.BeginGroups(-1);
  const char16_t* group = nullptr;
  for (size_t i = 0; i < kServiceParamRows.size(); ++i) {
    const ServiceParamRow& r = kServiceParamRows[i];
    // Groups are compared by text, not by pointer. The null test must come first, since a
    // string_view cannot be built from the null start value.
    if (!group || std::u16string_view(group) != r.group) grid.AddGroup(group = r.group);
    LONG row = LONG(i);
    grid.SetCellText(row, 0, r.label);
    grid.SetRowGroup(row, r.group);
    grid.SetCellKind(row, kValueColumn, CellKindOf(r.kind));
    if (r.kind == ServiceParamKind::File) grid.SetCellButton(row, kValueColumn, 1);
  }
  // Values follow once all cell kinds are set. For a node that is not the element each call
  // returns at once, which leaves the value cells empty.
  for (size_t i = 0; i < kServiceParamRows.size(); ++i) ShowServiceParam(grid, node, int(i));
}

ServiceParamStore StoreServiceParam(IPropertyGrid& grid, ConfigNode* node, int row, int column) {
  if (column != kValueColumn || !IsServiceParamsNode(node) || row < 0 || row >= int(kServiceParamRows.size()))
    return ServiceParamStore::Ignored;
  const ServiceParamRow& r = kServiceParamRows[size_t(row)];
  std::u16string value;
  switch (r.kind) {
    case ServiceParamKind::Number:
    case ServiceParamKind::Port: {
      // A refused text stays in the cell; ShowServiceParam brings the element's value back.
      const std::optional<int32_t> number = ParseCellNumber(grid.GetCellText(row, kValueColumn), r.range);
      if (!number) return r.kind == ServiceParamKind::Port ? ServiceParamStore::BadPort : ServiceParamStore::BadNumber;
      value = text::FormatInt(*number);
      break;
    }
    case ServiceParamKind::Check: value = text::FormatInt(grid.GetCellInt(row, kValueColumn) ? 1 : 0); break;
    case ServiceParamKind::File: value = grid.GetCellText(row, kValueColumn); break;
  }
  // Both sides are normalised: " 500 " typed over a held 500 becomes "500" and is no change.
  if (value == CurrentValue(*node, r)) return ServiceParamStore::Unchanged;
  node->SetAttribute(r.attribute, value.c_str());
  return ServiceParamStore::Changed;
}

}  // namespace qiro::admin
