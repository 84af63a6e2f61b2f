/*
 * Computes window rectangles and line breaks by plain arithmetic, with no window created and no
 * state kept. FirstWindowSize proposes a size, and PlaceInWorkArea shrinks and shifts a size until
 * it lies inside the work area. WrapText splits at line feeds and passes each piece to
 * WrapParagraph, which measures with the caller's width function.
 */
#include "platform/mfc/Placement.h"

#include <algorithm>

namespace qiro::mfc {

CRect PlaceInWorkArea(CSize size, const CRect& owner, const CRect& workArea) {
  const CRect& around = owner.Width() > 0 && owner.Height() > 0 ? owner : workArea;
  const LONG cx = std::max<LONG>(1, std::min(size.cx, workArea.Width()));
  const LONG cy = std::max<LONG>(1, std::min(size.cy, workArea.Height()));
  LONG left = around.left + (around.Width() - cx) / 2;
  LONG top = around.top + (around.Height() - cy) / 2;
  // With a work area from 0 to 1000, an owner from 900 to 1000 and cx 300, centring gives 900 +
  // (100 - 300) / 2 = 800, which is pulled back to 700. The inner max keeps the upper bound from
  // dropping below the lower one, as std::clamp requires.
  left = std::clamp(left, workArea.left, std::max(workArea.left, workArea.right - cx));
  top = std::clamp(top, workArea.top, std::max(workArea.top, workArea.bottom - cy));
  return CRect(left, top, left + cx, top + cy);
}

CSize FirstWindowSize(const CRect& workArea, CSize minimum) {
  // A work area 1200 wide suggests 900; a minimum of 1600 raises that, and the return cuts it back
  // to 1200, so the work area outranks the minimum.
  LONG cx = std::max(workArea.Width() * 3 / 4, minimum.cx);
  LONG cy = std::max(workArea.Height() * 3 / 4, minimum.cy);
  return CSize(std::min(cx, workArea.Width()), std::min(cy, workArea.Height()));
}

namespace {

// Appends the lines of one paragraph (no line feed inside).
void WrapParagraph(std::u16string_view paragraph, int maxWidth, const std::function<int(std::u16string_view)>& width,
                   std::vector<std::u16string>& lines) {
  std::u16string line;
  size_t at = 0;
  while (at < paragraph.size()) {
    size_t end = paragraph.find(u' ', at);
    if (end == std::u16string_view::npos) end = paragraph.size();
    std::u16string_view word = paragraph.substr(at, end - at);
    std::u16string candidate = line.empty() ? std::u16string(word) : line + u' ' + std::u16string(word);
    if (width(candidate) <= maxWidth) {
      line = std::move(candidate);
    } else {
      if (!line.empty()) lines.push_back(std::move(line));
      line.clear();
      // A word too long for a line of its own is cut between characters.
      while (!word.empty() && width(word) > maxWidth) {
        // One unit is taken even if it is wider than maxWidth, or the loop would never end.
        size_t fit = 1;
        while (fit < word.size() && width(word.substr(0, fit + 1)) <= maxWidth) ++fit;
        // Keep a surrogate pair together.
        if (fit < word.size() && word[fit] >= 0xDC00 && word[fit] <= 0xDFFF && fit > 1) --fit;
        lines.emplace_back(word.substr(0, fit));
        word.remove_prefix(fit);
      }
      line = std::u16string(word);
    }
    at = end + 1;
  }
  // Runs for an empty paragraph too, so a blank line in the text stays a blank line and empty text
  // gives one line.
  lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::u16string> WrapText(std::u16string_view text, int maxWidth,
                                     const std::function<int(std::u16string_view)>& width) {
  std::vector<std::u16string> lines;
  size_t at = 0;
  while (true) {
    size_t end = text.find(u'\n', at);
    std::u16string_view paragraph = text.substr(at, end == std::u16string_view::npos ? end : end - at);
    if (!paragraph.empty() && paragraph.back() == u'\r') paragraph.remove_suffix(1);
    WrapParagraph(paragraph, maxWidth, width, lines);
    if (end == std::u16string_view::npos) break;
    at = end + 1;
  }
  return lines;
}

}  // namespace qiro::mfc
