// A server URL as typed or pasted: blanks around it are no part of it.
#pragma once

#include <string>
#include <string_view>

namespace qiro::admin {

// `typed` without leading and trailing blanks: space, TAB, CR, LF, VT, FF,
// the no-break space (U+00A0) and the byte-order mark (U+FEFF), which copies
// from web pages and documents bring along. Blanks inside stay.
std::u16string TrimmedUrl(std::u16string_view typed);

}  // namespace qiro::admin
