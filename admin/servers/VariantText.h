// The text of a value as the administrator's windows show it: error, empty
// and null by name, a one-dimensional array of simple elements as
// "e1; e2; ", anything else through the standard conversion.
#pragma once

#include <string>

#include "platform/com/Variant.h"

namespace qiro::admin {

// `type` (when given) receives the value's own VARIANT type. The value is
// only read.
std::u16string VariantToText(const VARIANT& value, VARTYPE* type = nullptr);

// An item property's value in the tag browser: "Ошибка чтения данных" for
// an error, VariantToText for an array, else the standard conversion.
std::u16string PropertyValueText(const VARIANT& value);

}  // namespace qiro::admin
