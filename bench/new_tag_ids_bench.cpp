// New tags in a large layer once a tag holds the last TagId (2147483647):
// 2 000 OPC DA tags added in one command to a layer of 50 000, first the
// numbers alone (`FreeTagIds`), then the whole add command (`AddDaTags`:
// duplicate check, numbers, elements). Each iteration starts from the same
// document.
#include <benchmark/benchmark.h>

#include <climits>
#include <string>
#include <vector>

#include "admin/pages/ServerTagsEdit.h"
#include "common/layercfg/LayerOpcItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/text/Text.h"

namespace lo = qiro::layeropc;
using qiro::ConfigNode;

namespace {

constexpr int kLayerTags = 50000;
constexpr int kNewTags = 2000;

// A layer of `tags` OPC DA tags numbered 1 up, the last one 2147483647.
qiro::ConfigNodePtr LayerDocument(int tags, ConfigNode*& server) {
  qiro::ConfigNodePtr doc = qiro::MakeConfigTree();
  server = doc->AddElement(lo::kQiroOPC)->AddElement(lo::kOPCDAServer);
  for (int t = 1; t <= tags; ++t) {
    ConfigNode* tag = server->AddElement(lo::kOPCDATag);
    tag->SetAttributeInt(lo::kTagId, t == tags ? INT_MAX : t);
    tag->SetAttribute(lo::kName, qiro::text::Utf8ToUtf16("Plant.Tag" + std::to_string(t)).c_str());
  }
  return doc;
}

void BM_FreeTagIds(benchmark::State& state) {
  ConfigNode* server = nullptr;
  qiro::ConfigNodePtr doc = LayerDocument(kLayerTags, server);
  for (auto _ : state) {
    qiro::FreeTagIds ids(doc.get());
    int32_t highest = INT_MAX;
    for (int n = 0; n < kNewTags; ++n) benchmark::DoNotOptimize(ids.Take(highest));
  }
  state.SetItemsProcessed(state.iterations() * kNewTags);
}

void BM_AddDaTags(benchmark::State& state) {
  std::vector<qiro::admin::DATagChoice> choices;
  for (int n = 0; n < kNewTags; ++n)
    choices.push_back({0, u"Plant\\", qiro::text::Utf8ToUtf16("Plant.New" + std::to_string(n))});
  for (auto _ : state) {
    state.PauseTiming();
    ConfigNode* server = nullptr;
    qiro::ConfigNodePtr doc = LayerDocument(kLayerTags, server);
    int32_t highest = INT_MAX;
    state.ResumeTiming();
    const qiro::admin::TagAddResult added = qiro::admin::AddDaTags(server, choices, highest);
    if (added.added.size() != size_t(kNewTags)) state.SkipWithError("not every tag was added");
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNewTags);
}

}  // namespace

BENCHMARK(BM_FreeTagIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDaTags)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
