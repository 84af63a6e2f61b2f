#include "common/config/ServiceConfig.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "common/config/SafeFile.h"
#include "common/doc/ConfigReader.h"
#include "common/helpers/DataFolder.h"
#include "platform/text/Text.h"

namespace qiro {
namespace {

// Copies of refused files beside the configuration: more would mean that
// something rewrites it in a loop, and the copies would fill the disk.
constexpr int kMaxRefusedCopies = 100;

// Every `Layer` child of the first "OPC-Layers" element, whatever its kind.
void ForEachLayer(const ConfigTree* document, const std::function<void(ConfigNode*)>& visit) {
  ConfigNode* layers = FindServiceLayers(document);
  if (!layers) return;
  for (ConfigNode* node = layers->firstChild; node; node = node->nextSibling)
    if (text::EqualsNoCase(node->GetName(), kLayerElement)) visit(node);
}

void NormaliseParams(ConfigNode* params) {
  const struct {
    const char16_t* key;
    int32_t defaultValue;
  } keys[] = {{kDataWriteRate, kDefaultDataWriteRate},
              {kLogUse, kDefaultLogUse},
              {kLogPeriod, kDefaultLogPeriod},
              {kDebug, kDefaultDebug}};
  for (const auto& k : keys) params->SetAttributeInt(k.key, params->GetAttributeInt(k.key, k.defaultValue));
}

ConfigNode* FindOrAppendElement(ConfigTree* document, const char16_t* name) {
  ConfigNode* element = document->FindChild(kFindElements, name);
  return element ? element : document->AddElement(name);
}

bool WriteServiceConfigFile(ServiceConfigHolder& holder) {
  const std::optional<std::string> bytes = RenderWithScrambledPasswords(holder.document.get(), ForEachLayer);
  if (!bytes || !ReplaceFileContent(holder.path, *bytes)) return false;
  CutPasswordsAsStored(holder.document.get(), ForEachLayer);
  holder.storedBytes = *bytes;
  return true;
}

// The file as the service would judge it. An empty file holds nothing to
// keep: it is taken, and written, as a new one.
void ReadServiceConfigFile(ServiceConfigHolder& holder, ConfigTree* document) {
  holder.storedBytes.clear();
  holder.refusal.clear();
  if (holder.path.empty()) {
    holder.fileState = ServiceConfigFileState::NoPath;
    return;
  }
  FileContent content = ReadWholeFile(holder.path, kMaxConfigDocumentBytes);
  switch (content.status) {
    case FileReadStatus::Ok:
      holder.storedBytes = std::move(content.bytes);
      if (!holder.storedBytes.empty()) holder.refusal = ReadServiceConfigText(document, holder.storedBytes);
      holder.fileState = holder.refusal.empty() ? ServiceConfigFileState::Read : ServiceConfigFileState::Refused;
      return;
    case FileReadStatus::Missing:
      holder.fileState = CreateNewFile(holder.path, CredentialFileMode(FolderOf(holder.path)))
                             ? ServiceConfigFileState::Created
                             : ServiceConfigFileState::NotCreated;
      return;
    case FileReadStatus::Unreadable: break;
  }
  holder.fileState = ServiceConfigFileState::Unreadable;
  holder.refusal = text::Utf8ToUtf16(FileRefusalText(content, kMaxConfigDocumentBytes));
}

bool MayWrite(const ServiceConfigHolder& holder) {
  return holder.fileState == ServiceConfigFileState::Read || holder.fileState == ServiceConfigFileState::Created;
}

// The current content of a file the service would not read, kept in a new
// file beside it ("QiroOPCService.cfg.refused", then ".refused-2" ...) with
// the mode of a new configuration file: it may hold credentials. The copy's
// path; empty when nothing was there to keep.
std::optional<std::string> KeepRefusedCopy(const std::string& path) {
  const FileContent content = ReadWholeFile(path, kMaxConfigDocumentBytes);
  if (content.status == FileReadStatus::Missing || (content.status == FileReadStatus::Ok && content.bytes.empty()))
    return std::string();
  if (content.status != FileReadStatus::Ok) {
    errno = content.refusal == FileRefusal::TooLarge ? EFBIG : content.error ? content.error : EIO;
    return std::nullopt;
  }
  const mode_t mode = CredentialFileMode(FolderOf(path));
  for (int n = 1; n <= kMaxRefusedCopies; ++n) {
    std::string copy = path + ".refused" + (n > 1 ? "-" + std::to_string(n) : std::string());
    if (CreateNewFile(copy, mode, content.bytes)) return copy;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;  // errno: EEXIST
}

}  // namespace

ServiceConfigHolder MakeServiceConfigHolder() {
  std::u16string folder;
  if (!GetDataFolder(folder)) return ServiceConfigHolder();
  return ServiceConfigHolder(text::Utf16ToUtf8(folder) + std::string(kServiceConfigFileName));
}

ConfigNode* FindServiceLayers(const ConfigTree* document) {
  return document->FindChild(kFindElements, kOpcLayersElement);
}

ConfigNode* FindServiceParams(const ConfigTree* document) {
  return document->FindChild(kFindElements, kOpcConfigElement);
}

std::u16string ReadServiceConfigText(ConfigTree* document, std::string_view bytes) {
  const ConfigBytesFault fault = LoadConfigDocument(document, bytes.data(), uint32_t(bytes.size()));
  if (fault != ConfigBytesFault::None) return ConfigBytesFaultText(fault);
  if (FindServiceLayers(document) || FindServiceParams(document)) return {};
  document->Clear();
  return u"no \"OPC-Layers\" or \"OPC-Config\" element";
}

void LoadServiceConfigDocument(ServiceConfigHolder& holder) {
  holder.scrambleKey = ReloadProcessScrambler();
  holder.document = MakeConfigTree();
  holder.keptCopy.clear();
  ConfigTree* document = holder.document.get();
  if (!holder.path.empty()) RemoveStaleTemporaries(holder.path);
  ReadServiceConfigFile(holder, document);
  DescramblePasswords(document, ForEachLayer);
  FindOrAppendElement(document, kOpcLayersElement);
  NormaliseParams(FindOrAppendElement(document, kOpcConfigElement));
  holder.writtenAtLoad = MayWrite(holder) && WriteServiceConfigFile(holder);
}

bool SaveServiceConfigDocument(ServiceConfigHolder& holder, std::string* why) {
  auto refuse = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  holder.keptCopy.clear();
  if (!holder.document || holder.path.empty()) return refuse("no configuration file");
  std::optional<std::string> kept;
  if (holder.fileState == ServiceConfigFileState::Refused) {
    errno = 0;
    kept = KeepRefusedCopy(holder.path);
    if (!kept)
      return refuse(std::string("the file the service does not read could not be kept as a copy: ") +
                    std::strerror(errno ? errno : EIO));
  } else if (!MayWrite(holder)) {
    return refuse("the file was not read when the program started");
  }
  errno = 0;
  if (!WriteServiceConfigFile(holder)) {
    if (kept && !kept->empty()) ::unlink(kept->c_str());  // the file is still there as it was
    return refuse(errno ? std::strerror(errno) : "cannot be written");
  }
  if (kept) {
    holder.keptCopy = std::move(*kept);
    holder.fileState = ServiceConfigFileState::Read;  // it holds the document now
    holder.refusal.clear();
  }
  return true;
}

bool ServiceConfigChangedOnDisk(const ServiceConfigHolder& holder) {
  if (holder.path.empty()) return false;
  const FileContent content = ReadWholeFile(holder.path, kMaxConfigDocumentBytes);
  return content.status == FileReadStatus::Ok && !content.bytes.empty() && content.bytes != holder.storedBytes;
}

}  // namespace qiro
