// Text forms the REST telemetry client sends and reads: UTF-8, Base64 for the
// Basic authorization, percent-encoded query values, decimal ids.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qiro::admin::rest {

// UTF-16 <-> UTF-8 (invalid input becomes U+FFFD).
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view bytes);

// RFC 4648, standard alphabet, "=" padding.
std::string Base64Encode(std::string_view bytes);

// RFC 3986 query value: every byte but the unreserved characters becomes %XX.
std::string PercentEncode(std::string_view utf8);

// Decimal prefix of an id text: leading blanks and a sign allowed, 0 without
// digits, saturated at the 32-bit limits.
int32_t DecimalPrefix(std::u16string_view text);

}  // namespace qiro::admin::rest
