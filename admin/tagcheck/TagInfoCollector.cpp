/*
 * Lists a server's tags before the first check, then feeds them to the checker one at a time on
 * the calling thread.
 */
#include "admin/tagcheck/TagInfoCollector.h"

#include "common/layercfg/LayerOpcSchema.h"
#include "platform/mfc/Types.h"
#include "platform/text/Text.h"

namespace qiro::admin {

std::vector<ConfigNode*> UaTagsOf(const ConfigNode& server) {
  std::vector<ConfigNode*> tags;
  for (ConfigNode* child = server.firstChild; child; child = child->nextSibling) {
    // Only direct children count; other elements and node kinds are passed over.
    if (child->kind == kConfigElement && text::EqualsNoCase(child->GetName(), layeropc::kOPCUATag))
      tags.push_back(child);
  }
  return tags;
}

void CollectTagInfo(const ConfigNode& server, const TagChecker& check, std::vector<TagCheckResult>& results,
                    const std::atomic<bool>& proceed, const ProgressSink& progress) {
  const std::vector<ConfigNode*> tags = UaTagsOf(server);
  const int n = int(tags.size());
  for (int i = 0; i < n; ++i) {
    TagCheckResult result = check(*tags[size_t(i)]);
    if (result.HasFinding()) results.push_back(std::move(result));
    if (!proceed) return;
    // Three tags report 0, 33 and 67, so 100 is not reached. With no tags the loop does not run
    // and nothing is divided by zero.
    progress(mfc::MulDiv(i, 100, n));
  }
}

}  // namespace qiro::admin
