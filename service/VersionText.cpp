/*
 * Formats a module version as text and puts the service name before it for the log's banner.
 */
#include "service/VersionText.h"

#include "service/ServiceObject.h"
#include "service/log/TextFormat.h"

namespace qiro::service {

std::u16string FormatVersionText(const ModuleVersion& v) {
  std::u16string text = Format(u"%d.%d.%d.%d", v.major, v.minor, v.build, v.revision) + u"u";
  if (v.flags & kModuleVersionDebug) text += u"d";
  if (v.flags & kModuleVersionRead) text += u".x64";
  return text;
}

std::u16string ProgramVersionBanner() {
  ModuleVersion version;
  GetModuleVersion(nullptr, version);
  return std::u16string(kServiceName) + u"/" + FormatVersionText(version);
}

}  // namespace qiro::service
