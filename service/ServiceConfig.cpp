#include "service/ServiceConfig.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "common/config/SafeFile.h"
#include "common/config/ScrambleKey.h"
#include "common/config/ServiceConfig.h"
#include "common/doc/ConfigNode.h"
#include "platform/text/Text.h"
#include "platform/win32/PlatformRoot.h"
#include "service/ModulePath.h"
#include "service/ServiceObject.h"
#include "service/log/DailyLog.h"
#include "service/log/LogMessages.h"

namespace qiro::service {

namespace {

std::string Utf8(const std::u16string& s) { return text::Utf16ToUtf8(s); }

bool IsWritableFolder(const std::u16string& path) {
  std::error_code ec;
  std::string p = Utf8(path);
  return std::filesystem::is_directory(p, ec) && access(p.c_str(), R_OK | W_OK) == 0;
}

// The folder that a log base names when it is used as one: the base
// beside the program (the program file itself here) stands for the
// platform's log folder of the service.
std::u16string FolderNamedBy(const std::u16string& base) {
  std::u16string beside;
  if (MakeModulePath(kServiceName, beside) && base == beside) return ServiceLogFolder();
  return base;
}

// A service run logs into the log folder when it exists: the second load
// finds the first load's base to name that folder.
void SetLogBasePath(ServiceObject& service) {
  std::lock_guard<std::recursive_mutex> lock(service.log.LogLock);
  std::u16string& base = service.log.logBasePath;
  if (!base.empty()) {
    std::u16string folder = FolderNamedBy(base);
    if (IsWritableFolder(folder)) {
      if (folder.back() != u'/') folder.push_back(u'/');
      base = folder + kServiceName;
      return;
    }
  }
  if (!MakeModulePath(kServiceName, base)) base.clear();
}

// A file that is there but not read is reported with the reason, even
// though the log settings it would give are unknown: the service then runs
// without layers, which nobody should have to guess.
void ReportNotRead(ServiceObject& service, const std::u16string& path, std::u16string_view why) {
  const std::u16string line = logmsg::ConfigurationNotRead(path, why);
  std::fprintf(stderr, "%s\n", Utf8(line).c_str());
  std::lock_guard<std::recursive_mutex> lock(service.log.LogLock);
  const int32_t logUse = service.log.LogUse;
  service.log.LogUse = 1;
  WriteLog(service.log, 1, line, true);
  service.log.LogUse = logUse;
}

// The file's bytes; nothing for a missing one or one not read (reported).
std::optional<std::string> ReadConfigFile(ServiceObject& service, const std::u16string& path) {
  FileContent content = ReadWholeFile(Utf8(path), kMaxConfigDocumentBytes);
  if (content.status == FileReadStatus::Ok) return std::move(content.bytes);
  if (content.status == FileReadStatus::Unreadable)
    ReportNotRead(service, path, text::Utf8ToUtf16(FileRefusalText(content, kMaxConfigDocumentBytes)));
  return std::nullopt;
}

void ReadOpcConfig(ServiceObject& service, const ConfigNode& config) {
  ServiceSettings& s = service.settings;
  // A write period below 1 keeps the one before.
  int32_t rate = config.GetAttributeInt(u"DataWriteRate", -1);
  if (rate >= 1) s.DataWriteRate = rate;
  int32_t logUse = config.GetAttributeInt(u"LogUse", -1);
  int32_t logPeriod = config.GetAttributeInt(u"LogPeriod", -1);
  int32_t debug = config.GetAttributeInt(u"Debug", 0);
  {
    std::lock_guard<std::recursive_mutex> lock(service.log.LogLock);
    if (logUse > 0) service.log.LogUse = logUse;
    if (logPeriod > 0) service.log.LogPeriod = logPeriod;
    if (debug > 0) service.log.Debug = debug;
  }
  s.HttpSupport = config.GetAttributeInt(u"HttpSupport", 0);
  s.HttpPort = config.GetAttributeInt(u"HttpPort", 6477);
  s.SSLSupport = config.GetAttributeInt(u"SSLSupport", 0);
  s.SSLPort = config.GetAttributeInt(u"SSLPort", 6478);
  s.SSLCertFile = config.GetAttribute(u"SSLCertFile");
  s.SSLCertKeyFile = config.GetAttribute(u"SSLCertKeyFile");
}

}  // namespace

std::u16string ServiceLogFolder() { return text::Utf8ToUtf16(win32::PlatformPath("var/log")) + u"/" + kServiceName; }

bool CreateServiceLogFolder() {
  return win32::EnsureDirectory(win32::PlatformPath("var/log"), 0755) &&
         win32::EnsureDirectory(Utf8(ServiceLogFolder()), 0700);
}

void LoadServiceConfigFile(ServiceObject& service, const std::optional<std::u16string>& path) {
  service.serviceName = kServiceName;
  // The layer list read again ends its layers' folds, in the log as it was.
  service.EndFoldedLines();
  {
    std::lock_guard<std::recursive_mutex> lock(service.log.LogLock);
    service.log.LogUse = 0;
    service.log.LogPeriod = 0;
    service.log.Debug = 0;
  }
  service.model.layers.clear();
  service.model.ClearServers();
  SetLogBasePath(service);
  if (!path) return;

  std::optional<std::string> bytes = ReadConfigFile(service, *path);
  if (!bytes) return;
  if (const std::u16string why = ReadServiceConfigBytes(service, *bytes); !why.empty())
    ReportNotRead(service, *path, why);
}

std::u16string ReadServiceConfigBytes(ServiceObject& service, std::string_view bytes) {
  ConfigNodePtr doc = MakeConfigTree();
  // The administrator judges the file by the same reading.
  if (std::u16string why = ReadServiceConfigText(doc.get(), bytes); !why.empty()) return why;
  const ConfigNode* layers = FindServiceLayers(doc.get());
  const ConfigNode* config = FindServiceParams(doc.get());

  // The layers' passwords are descrambled with the key as it is now.
  const ScrambleKeyStatus key = ReloadProcessScrambler();
  if (layers && service.seams.readLayerList) service.seams.readLayerList(service, *layers);
  if (config) ReadOpcConfig(service, *config);
  // Once the log settings are known: a key file that cannot be used.
  if (const std::string problem = ScrambleKeyProblemText(key); !problem.empty())
    WriteLog(service.log, 1, text::Utf8ToUtf16(problem), true);
  return {};
}

}  // namespace qiro::service
