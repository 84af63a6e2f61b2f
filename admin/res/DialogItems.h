// A control of a dialog template, as the program's templates list them.
#pragma once

#include <string>

#include "platform/mfc/Constants.h"
#include "platform/mfc/Resources.h"

namespace qiro::admin {

// A child control; `style` holds WS_VISIBLE when it shows.
inline mfc::DialogItem DialogControl(const char16_t* cls, int id, std::u16string text, mfc::DWORD style, mfc::RECT rect,
                                     mfc::DWORD exStyle = 0) {
  mfc::DialogItem item;
  item.className = cls;
  item.id = id;
  item.text = std::move(text);
  item.style = mfc::WS_CHILD | style;
  item.exStyle = exStyle;
  item.rect = rect;
  return item;
}

}  // namespace qiro::admin
