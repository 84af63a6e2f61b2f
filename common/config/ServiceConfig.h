// The service configuration document "QiroOPCService.cfg": the layers the
// service serves ("OPC-Layers") and its parameters ("OPC-Config"). The
// administrator loads, repairs and saves it; in memory every layer password
// is plain, in the file it is scrambled. A scrambled password that does not
// decode is kept as it was (IsPasswordKeptScrambled, StoredPassword.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config/ScrambleKey.h"
#include "common/config/StoredPassword.h"
#include "common/doc/ConfigNode.h"

namespace qiro {

inline constexpr std::string_view kServiceConfigFileName = "QiroOPCService.cfg";

// Element and key names.
inline constexpr char16_t kOpcLayersElement[] = u"OPC-Layers";
inline constexpr char16_t kOpcConfigElement[] = u"OPC-Config";
inline constexpr char16_t kLayerElement[] = u"Layer";
inline constexpr char16_t kLayerPath[] = u"Path";
inline constexpr char16_t kLayerWinLogin[] = u"WinLogin";
inline constexpr char16_t kLayerUserName[] = u"UserName";
inline constexpr const char16_t* kLayerPassword = kPasswordAttribute;
inline constexpr char16_t kDataWriteRate[] = u"DataWriteRate";
inline constexpr char16_t kLogUse[] = u"LogUse";
inline constexpr char16_t kLogPeriod[] = u"LogPeriod";
inline constexpr char16_t kDebug[] = u"Debug";
inline constexpr char16_t kHttpSupport[] = u"HttpSupport";
inline constexpr char16_t kHttpPort[] = u"HttpPort";
inline constexpr char16_t kSslSupport[] = u"SSLSupport";
inline constexpr char16_t kSslPort[] = u"SSLPort";
inline constexpr char16_t kSslCertFile[] = u"SSLCertFile";
inline constexpr char16_t kSslCertKeyFile[] = u"SSLCertKeyFile";

// Defaults the administrator writes at every load.
inline constexpr int32_t kDefaultDataWriteRate = 5000;
inline constexpr int32_t kDefaultLogUse = 1;
inline constexpr int32_t kDefaultLogPeriod = 14;
inline constexpr int32_t kDefaultDebug = 0;

// Message shown with the path when a save fails.
inline constexpr uint32_t kStrSaveConfigFailed = 2077;
inline constexpr char16_t kSaveConfigFailedText[] = u"Не удалось сохранить изменения в слой %1";

// What happened to the file at the last load.
enum class ServiceConfigFileState {
  NoPath,      // the data folder is not available: in memory only
  Read,        // read (and written back when it could be written)
  Created,     // did not exist: created
  NotCreated,  // did not exist and could not be created: in memory only
  Unreadable,  // exists but cannot be read: left untouched, in memory only
  Refused,     // read, but no configuration the service reads: left untouched until a save keeps a copy of it
};

struct ServiceConfigHolder {
  ServiceConfigHolder() = default;
  // The file at `path` (UTF-8); empty: no file.
  explicit ServiceConfigHolder(std::string path) : path(std::move(path)) {}

  ConfigNodePtr document;  // null until the load
  std::string path;
  ServiceConfigFileState fileState = ServiceConfigFileState::NoPath;
  bool writtenAtLoad = false;
  // Unreadable or Refused: why the file was not taken ("not text", "no
  // access" ...).
  std::u16string refusal;
  // The file's content as this program last read or wrote it: another
  // program's save since then shows as a difference.
  std::string storedBytes;
  // The copy of a refused file that the last save kept beside it; empty
  // when that save kept none.
  std::string keptCopy;
  // The scrambling key as the last load found it; a key file that exists but
  // cannot be used is reported once per load (ScrambleKeyProblemText).
  ScrambleKeyStatus scrambleKey;
};

// Reads a configuration file's bytes into `document` as the service does.
// Why the service does not take them (not whole text, nested too deep, or
// neither "OPC-Layers" nor "OPC-Config"); the document is then left empty.
// Empty when taken.
std::u16string ReadServiceConfigText(ConfigTree* document, std::string_view bytes);

// The holder of the file in the data folder; no path when the data folder
// cannot be had.
ServiceConfigHolder MakeServiceConfigHolder();

// Replaces the holder's document with the file's, repaired: missing elements
// appended, the four parameters normalised, passwords descrambled (the key
// file is read anew). The file is created when it does not exist and
// rewritten when it was read (or is empty) and can be written; a file that
// cannot be read, or that the service would not read (`refusal` says why),
// is left as it is. Temporary files that an interrupted save left beside it
// are removed.
void LoadServiceConfigDocument(ServiceConfigHolder& holder);
// Writes the document with scrambled passwords. A file the service would not
// read is first kept as a copy beside it (`keptCopy`). False without a
// document or path, when the file does not exist, could not be read at
// load, or cannot be written or kept; the file is then as it was, and `why`
// (when given) says why.
bool SaveServiceConfigDocument(ServiceConfigHolder& holder, std::string* why = nullptr);
// True when the file now holds something other than what this program last
// read or wrote there: another program saved it meanwhile. A file that is
// missing, empty or cannot be read holds nothing a save could lose.
bool ServiceConfigChangedOnDisk(const ServiceConfigHolder& holder);

// The first "OPC-Layers" and "OPC-Config" elements, null when absent.
ConfigNode* FindServiceLayers(const ConfigTree* document);
ConfigNode* FindServiceParams(const ConfigTree* document);

}  // namespace qiro
