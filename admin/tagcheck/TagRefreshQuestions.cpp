/*
 * Turns check results into questions and carries out the accepted ones. Elements are edited or
 * copied here, but removal is left to the frame, which is told by synchronous messages carrying
 * the element's pointer.
 */
#include "admin/tagcheck/TagRefreshQuestions.h"

#include "admin/lang/ModuleLanguage.h"
#include "admin/servers/FrameMessages.h"
#include "admin/tree/TreeItem.h"
#include "admin/res/TagRefreshDialogs.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"

namespace qiro::admin {

namespace lo = layeropc;
using namespace mfc;

namespace {

std::u16string StoredName(const ConfigNode& tag) {
  std::u16string name = tag.GetAttribute(lo::kDisplayName);
  // A tag written by hand without a display name: as the tree names it.
  if (name.empty()) name = TagItemText(&tag);
  // The stored folder ends with a backslash, so "Objects\Plant\" and "Double" join without a
  // separator.
  return std::u16string(tag.GetAttribute(lo::kBrowseFolder)) + name;
}

void Send(CWnd* frame, UINT msg, ConfigNode* element) {
  // Without a frame nobody is told, and a tag to be deleted stays in the document.
  if (frame) frame->SendMessage(msg, 1, LPARAM(element));
}

}  // namespace

std::u16string TagRefreshQuestionText(const TagCheckResult& r) {
  const std::u16string stored = StoredName(*r.tag);
  if (r.missing) return FormatStringId(IDS_TAG_NOT_FOUND, stored).str();
  // `browseFolder` is filled only together with `folderChanged`.
  const std::u16string now = r.folderChanged ? r.browseFolder + r.displayName : r.displayName;
  return FormatStringId2(IDS_TAG_DESCRIPTION_CHANGED, stored, now).str();
}

void ApplyTagCheckResult(CWnd* frame, const TagCheckResult& r) {
  ConfigNode* tag = r.tag;
  // The order matters: a missing node has no new names, and the folder case writes the names too,
  // so it also covers `namesChanged`.
  if (r.missing) {
    Send(frame, WM_DELETETAG, tag);
  } else if (r.folderChanged) {
    ConfigNode* copy = tag->GetParent()->AddChild();
    // Copied before the new values are set, which it would overwrite, and before the delete
    // message, after which `tag` must not be read.
    copy->CopyFrom(tag);
    copy->SetAttribute(lo::kDisplayName, r.displayName.c_str());
    copy->SetAttribute(lo::kBrowseName, r.browseName.c_str());
    copy->SetAttribute(lo::kBrowseFolder, r.browseFolder.c_str());
    // The frame releases the old element; the copy shows under its new folder.
    Send(frame, WM_DELETETAG, tag);
    Send(frame, WM_ADDTAG, copy);
  } else if (r.namesChanged) {
    tag->SetAttribute(lo::kDisplayName, r.displayName.c_str());
    tag->SetAttribute(lo::kBrowseName, r.browseName.c_str());
    Send(frame, WM_UPDATETAG, tag);
  }
}

void AskTagRefreshQuestions(CWnd* frame, const std::vector<TagCheckResult>& results) {
  const UINT buttons = results.size() == 1 ? MB_YESNO : MB_YESNOCANCEL;
  for (const TagCheckResult& r : results) {
    const int answer = AfxMessageBox(TagRefreshQuestionText(r).c_str(), MB_ICONQUESTION | buttons);
    if (answer == IDCANCEL) return;
    // Applied before the next question, so a later Cancel keeps the changes already accepted.
    if (answer == IDYES) ApplyTagCheckResult(frame, r);
  }
}

}  // namespace qiro::admin
