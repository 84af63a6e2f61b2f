// The work behind the progress dialog: every OPC UA tag of a server checked
// in document order, the findings kept, the progress told as a percentage.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "admin/tagcheck/UaTagCheck.h"

namespace qiro::admin {

using TagChecker = std::function<TagCheckResult(ConfigNode& tag)>;
using ProgressSink = std::function<void(int percent)>;

// The server's "OPCUATag" children (the name without case), in order.
std::vector<ConfigNode*> UaTagsOf(const ConfigNode& server);

// Checks the tags one by one, appending each result with a finding. After
// each tag: ends when `proceed` was cleared (that tag's result stays), else
// reports i * 100 / n rounded (0 after the first tag).
void CollectTagInfo(const ConfigNode& server, const TagChecker& check, std::vector<TagCheckResult>& results,
                    const std::atomic<bool>& proceed, const ProgressSink& progress);

}  // namespace qiro::admin
