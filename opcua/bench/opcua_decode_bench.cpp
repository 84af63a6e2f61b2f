// Decoding and encoding speed of Publish responses full of data changes.

#include <benchmark/benchmark.h>

#include "opcua/Messages.h"
#include "opcua/internal/Binary.h"

using namespace qiro::opcua;

namespace {

// A Publish response with `items` Double data changes carrying both time stamps.
std::string publishResponseBytes(int items) {
  DataChangeNotification changes;
  for (int i = 0; i < items; ++i) {
    MonitoredItemNotification n;
    n.clientHandle = static_cast<uint32_t>(i + 1);
    n.value.hasValue = true;
    // Gives each item its own value: item 0 holds 1000.0, item 1 holds 1000.000001.
    n.value.value = 1000.0 + i / 1e6;
    n.value.hasSourceTimestamp = n.value.hasServerTimestamp = true;
    n.value.sourceTimestamp = n.value.serverTimestamp = DateTime::now();
    changes.monitoredItems.push_back(std::move(n));
  }
  PublishResponse resp;
  resp.subscriptionId = 1;
  resp.notificationMessage.sequenceNumber = 1;
  // The changes are encoded on their own into the body of an extension object, so a reader has to
  // decode twice: the response, then this body.
  resp.notificationMessage.notificationData.push_back(
      binary::makeExtensionObject(DataChangeNotification::kEncodingId, changes));
  std::string bytes;
  binary::Writer w(bytes);
  // The type id goes ahead of the response, and the decoding loop reads them back in the same
  // order.
  binary::encode(w, NodeId::makeNumeric(0, PublishResponse::kEncodingId));
  binary::encode(w, resp);
  return bytes;
}

// Measures the whole path from bytes to data changes. The message is built once before the timed
// loop; each pass starts with a new reader and empty structures, so their allocations count
// towards the time.
void DecodePublishResponse(benchmark::State& state) {
  const std::string bytes = publishResponseBytes(static_cast<int>(state.range(0)));
  size_t values = 0;
  for (auto _ : state) {
    binary::Reader r(bytes);
    NodeId type;
    binary::decode(r, type);
    PublishResponse resp;
    binary::decode(r, resp);
    DataChangeNotification changes;
    // Index 0 is the single notification that publishResponseBytes() adds.
    binary::decodeExtensionObject(resp.notificationMessage.notificationData[0], DataChangeNotification::kEncodingId,
                                  changes);
    // Counts what was really decoded: a failed array decode leaves the vector empty and would
    // lower the reported rate.
    values += changes.monitoredItems.size();
    benchmark::DoNotOptimize(changes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  // kIsRate divides the total by the elapsed time: 50 passes over 1000 items in one second report
  // 50000.
  state.counters["data changes/s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
}
BENCHMARK(DecodePublishResponse)->Arg(10)->Arg(1000)->Arg(10000);

// Only the encoding is timed, as the request is filled beforehand. Each pass encodes into a new
// string, so its growth is part of the result.
void EncodeReadRequest(benchmark::State& state) {
  ReadRequest req;
  for (int i = 0; i < state.range(0); ++i) {
    ReadValueId id;
    id.nodeId = NodeId::makeString(1, "Bench." + std::to_string(i));
    req.nodesToRead.push_back(id);
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = binary::encodeToString(req);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(EncodeReadRequest)->Arg(1000);

}  // namespace
