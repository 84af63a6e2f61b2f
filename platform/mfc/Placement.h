// Where a top-level window goes and how a text wraps, without a display:
// the binding measures, these decide.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/Types.h"

namespace qiro::mfc {

// A window of `size` centred on `owner` (on `workArea` when the owner is
// empty), shrunk to the work area and moved so that it lies wholly inside.
CRect PlaceInWorkArea(CSize size, const CRect& owner, const CRect& workArea);

// The size a main window starts with: a share of the work area (three
// quarters each way), at least `minimum` when the area allows it.
CSize FirstWindowSize(const CRect& workArea, CSize minimum);

// The lines of `text` no wider than `maxWidth` as `width` measures them:
// explicit line feeds are kept, lines break at spaces, and a word longer
// than a line is broken between characters (a name or ProgID of hundreds of
// characters has no space to break at).
std::vector<std::u16string> WrapText(std::u16string_view text, int maxWidth,
                                     const std::function<int(std::u16string_view)>& width);

}  // namespace qiro::mfc
