// The program's own texts by number, as its message boxes show them.
#pragma once

#include <cstdint>
#include <string_view>

namespace qiro::service {

// "" for an unknown number.
std::u16string_view LoadServiceString(uint32_t id);

}  // namespace qiro::service
