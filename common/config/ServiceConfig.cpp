#include "common/config/ServiceConfig.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/config/SafeFile.h"
#include "common/doc/ConfigReader.h"
#include "common/helpers/DataFolder.h"
#include "platform/text/Text.h"

namespace qiro {
namespace {

// Far above any real configuration; a larger file is not read (and so never
// rewritten).
constexpr size_t kMaxConfigFileBytes = 16u << 20;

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
  return true;
}

ServiceConfigFileState ReadServiceConfigFile(const std::string& path, ConfigTree* document) {
  if (path.empty()) return ServiceConfigFileState::NoPath;
  const FileContent content = ReadWholeFile(path, kMaxConfigFileBytes);
  switch (content.status) {
    case FileReadStatus::Ok:
      if (!content.bytes.empty() &&
          !LoadConfigTree(document, kConfigDetectEncoding, content.bytes.data(), uint32_t(content.bytes.size())))
        return ServiceConfigFileState::TooDeep;
      return ServiceConfigFileState::Read;
    case FileReadStatus::Missing:
      return CreateNewFile(path, CredentialFileMode(FolderOf(path))) ? ServiceConfigFileState::Created
                                                                     : ServiceConfigFileState::NotCreated;
    case FileReadStatus::Unreadable: break;
  }
  return ServiceConfigFileState::Unreadable;
}

bool MayWrite(const ServiceConfigHolder& holder) {
  return holder.fileState == ServiceConfigFileState::Read || holder.fileState == ServiceConfigFileState::Created;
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

void LoadServiceConfigDocument(ServiceConfigHolder& holder) {
  holder.scrambleKey = ReloadProcessScrambler();
  holder.document = MakeConfigTree();
  ConfigTree* document = holder.document.get();
  if (!holder.path.empty()) RemoveStaleTemporaries(holder.path);
  holder.fileState = ReadServiceConfigFile(holder.path, document);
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
  if (!holder.document || holder.path.empty()) return refuse("no configuration file");
  if (!MayWrite(holder)) return refuse("the file was not read when the program started");
  errno = 0;
  if (!WriteServiceConfigFile(holder)) return refuse(errno ? std::strerror(errno) : "cannot be written");
  return true;
}

}  // namespace qiro
