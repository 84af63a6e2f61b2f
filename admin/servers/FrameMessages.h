// The main frame's side of the pages: its private messages, sent by the
// pages and dialogs with SendMessage to the top-level frame, and its
// modified flag.
#pragma once

#include "platform/mfc/Types.h"

namespace qiro::admin {

// wParam 1: lParam is a CTreeItemLayer; 0: lParam is a "Layer" element.
inline constexpr mfc::UINT WM_OPENLAYER = 1224;
// Saves the layer's documents, then closes it. wParam 0: lParam is a
// CTreeItemLayer; 1: lParam is a "Layer" element (the layer list page).
inline constexpr mfc::UINT WM_SAVECLOSELAYER = 1225;
// wParam 1: select the new item; lParam 0.
inline constexpr mfc::UINT WM_ADDLAYER = 1227;
// lParam: the "Layer" element.
inline constexpr mfc::UINT WM_DELETELAYER = 1228;
// wParam 1: select the new item; lParam: the CTreeItemOPCFolder.
inline constexpr mfc::UINT WM_ADDSERVER = 1229;
// lParam: the server element.
inline constexpr mfc::UINT WM_DELETESERVER = 1230;
// lParam: a tag element linked below its server element.
inline constexpr mfc::UINT WM_ADDTAG = 1231;
inline constexpr mfc::UINT WM_DELETETAG = 1232;
// The log bar's line: wParam 1, lParam NUL-terminated UTF-16 text, valid
// during the call.
inline constexpr mfc::UINT WM_LOGLINE = 1233;
// lParam: a tag element whose text changed, or a server element whose
// ProgID or ServerUrl did; its tree item (and the caption) follow.
inline constexpr mfc::UINT WM_UPDATETAG = 1234;

// Implemented by the frame the pages are shown in: a page that changed a
// document sets the frame's modified flag, so that saving or closing asks to
// write the file.
class PageFrame {
 public:
  virtual void SetModifiedFlag() = 0;

 protected:
  ~PageFrame() = default;
};

}  // namespace qiro::admin
