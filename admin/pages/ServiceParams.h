// The service's parameters as rows of a property grid: what each row shows
// from the "OPC-Config" element and how an edited cell is written back.
#pragma once

#include <array>
#include <cstdint>

#include "admin/pages/CellNumbers.h"
#include "common/doc/ConfigNode.h"
#include "common/gis/GisUi.h"

namespace qiro::admin {

enum class ServiceParamKind {
  Number,  // edit cell, a whole number within the row's range
  Port,    // as Number, in 1..65535
  Check,   // check box, stored as 0 or 1
  File,    // edit cell with a button choosing a PEM file, stored as typed
};

struct ServiceParamRow {
  const char16_t* group;
  const char16_t* label;
  const char16_t* attribute;
  ServiceParamKind kind;
  int32_t defaultValue;  // shown when the attribute is missing (numbers and boxes)
  NumberRange range;     // what a number or port row takes
};

inline constexpr int32_t kMinPort = kPortRange.low;
inline constexpr int32_t kMaxPort = kPortRange.high;

// In the order of the grid's rows.
extern const std::array<ServiceParamRow, 10> kServiceParamRows;

// True for an element named "OPC-Config" (without case): only its values
// are shown and written.
bool IsServiceParamsNode(const ConfigNode* node);

// Rows, groups, labels and cell kinds; the values when `node` is the
// "OPC-Config" element, else empty value cells.
void FillServiceParams(IPropertyGrid& grid, const ConfigNode* node);
// The value cell of `row` from the element again.
void ShowServiceParam(IPropertyGrid& grid, const ConfigNode* node, int row);

enum class ServiceParamStore {
  Ignored,    // not a value cell, or not the "OPC-Config" element
  Unchanged,  // the element already held that value
  Changed,    // written
  BadPort,    // a port outside 1..65535: nothing written
  BadNumber,  // not a whole number in the row's range: nothing written
};

// Writes the value cell (row, column) into the element.
ServiceParamStore StoreServiceParam(IPropertyGrid& grid, ConfigNode* node, int row, int column);

}  // namespace qiro::admin
