// Reading a large layer OPC configuration: a generated "_qv.opc" of N OPC UA
// tags over S servers (default 100 000 over 4, about 23 MB), read as the
// programs read it (tree-text reader, then tag numbering). Prints the size,
// the read time, and the resident memory before the read, with the document
// loaded, after the document is released, and after an explicit malloc_trim
// (what the allocator could still have given back).
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/doc/ConfigReader.h"
#include "common/doc/ConfigWriter.h"
#include "common/layercfg/LayerOpcItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/text/Text.h"

namespace lo = qiro::layeropc;
using qiro::ConfigNode;

namespace {

double ResidentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A site of subscribed OPC UA tags, each bound to one field of its record
// (the attributes the service needs; absent ones take their defaults).
std::string GenerateDocument(int tags, int servers) {
  qiro::ConfigNodePtr doc = qiro::MakeConfigTree();
  ConfigNode* root = doc->AddElement(lo::kQiroOPC);
  root->AddElement(lo::kOPCHistory)->AddAttributeInt(lo::kWriteHistory, 0);
  int tagId = 0;
  for (int s = 0; s < servers; ++s) {
    ConfigNode* server = root->AddElement(lo::kOPCUAServer);
    ConfigNode* params = server->AddElement(lo::kConnectionParams);
    params->AddAttributeText(lo::kServerUrl,
                             qiro::text::Utf8ToUtf16("opc.tcp://127.0.0.1:" + std::to_string(4840 + s)).c_str());
    params->AddAttributeInt(lo::kAuthentication, 0);
    for (int t = 0; t < tags / servers; ++t) {
      ConfigNode* tag = server->AddElement(lo::kOPCUATag);
      ++tagId;
      tag->AddAttributeInt(lo::kTagId, tagId);
      tag->AddAttributeInt(lo::kNamespaceIndex, 1);
      tag->AddAttributeInt(lo::kIdentifierType, 0);
      tag->AddAttributeInt(lo::kIdentifierNumeric, 1000 + t);
      tag->AddAttributeInt(lo::kQiroID, tagId);
      tag->AddAttributeInt(lo::kBaseID, 1);
      tag->AddAttributeText(lo::kFieldName, u"Value");
    }
  }
  qiro::ByteBuffer out;
  qiro::WriteConfigTree(doc.get(), out, qiro::kConfigWriteUtf8);
  return std::string(reinterpret_cast<const char*>(out.data), out.ContentSize());
}

}  // namespace

int main(int argc, char** argv) {
  const int tags = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int servers = argc > 2 ? std::atoi(argv[2]) : 4;
  if (tags < 1 || servers < 1) {
    std::fprintf(stderr, "usage: config_read_bench [tags] [servers]\n");
    return 2;
  }
  const std::string bytes = GenerateDocument(tags, servers);
  ::malloc_trim(0);  // the generator's own heap does not count
  const double before = ResidentMb();

  const auto start = std::chrono::steady_clock::now();
  qiro::ConfigNodePtr doc = qiro::MakeConfigTree();
  qiro::LoadConfigTree(doc.get(), qiro::kConfigDetectEncoding, bytes.data(), uint32_t(bytes.size()));
  int32_t highest = 0;
  qiro::NumberLayerTags(doc.get(), highest);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double loaded = ResidentMb();

  const auto releaseStart = std::chrono::steady_clock::now();
  doc.reset();
  const double releaseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - releaseStart).count();
  const double released = ResidentMb();
  ::malloc_trim(0);
  const double trimmed = ResidentMb();

  std::printf("document: %d tags over %d servers, %.1f MB\n", tags, servers, double(bytes.size()) / (1024.0 * 1024.0));
  std::printf("read: %.3f s (%.1f MB/s), highest TagId %d\n", seconds,
              double(bytes.size()) / (1024.0 * 1024.0) / seconds, highest);
  std::printf("release: %.3f s (the heap given back to the system included)\n", releaseSeconds);
  std::printf(
      "resident: before %.1f MB, loaded %.1f MB (+%.1f), released %.1f MB (+%.1f), "
      "after malloc_trim %.1f MB\n",
      before, loaded, loaded - before, released, released - before, trimmed);
  return 0;
}
