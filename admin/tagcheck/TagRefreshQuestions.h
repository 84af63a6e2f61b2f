// The questions after a tag check and what a Yes changes: the document is
// edited and the main frame told with its messages, so the tree follows.
#pragma once

#include <string>
#include <vector>

#include "admin/tagcheck/UaTagCheck.h"
#include "platform/mfc/Wnd.h"

namespace qiro::admin {

// The question about `result` (its tag still as stored): a missing node
// asks to delete the tag, a changed folder or changed names to update it.
std::u16string TagRefreshQuestionText(const TagCheckResult& result);

// What Yes does. Missing: WM_DELETETAG. Folder changed: a copy of the tag
// (TagId and binding kept) with the new names and folder is appended to
// the server, then WM_DELETETAG for the old tag and WM_ADDTAG for the copy.
// Names changed: the names are set in place, then WM_UPDATETAG. All with
// wParam 1 to `frame`.
void ApplyTagCheckResult(mfc::CWnd* frame, const TagCheckResult& result);

// Asks about each result in order (Yes/No for a single one, Yes/No/Cancel
// for several, Cancel skipping the rest) and applies those answered Yes.
void AskTagRefreshQuestions(mfc::CWnd* frame, const std::vector<TagCheckResult>& results);

}  // namespace qiro::admin
