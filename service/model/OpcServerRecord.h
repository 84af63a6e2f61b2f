// The model of the OPC servers, tags and bindings that the service reads from
// its layers' OPC configuration.
//
// Server records are held by pointer and keep one address for their whole
// life: the OPC DA bridge holds that address as its callback's user pointer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComTypes.h"

namespace qiro::service {

// One place in a layer database record that a tag's value is written to.
struct LayerBinding {
  int32_t LayerID = 0;     // the layer whose document named the binding
  int32_t QiroID = 0;      // the layer object (logged as "Sys")
  int32_t BaseID = 0;      // the layer database
  int32_t QueryIndex = 0;  // the query of that database
  bool AlwaysWriteData = false;
  bool UpdateTheme = false;    // refresh the layer theme after a good write
  std::u16string FieldName;    // receives the value; never empty
  std::u16string FieldNameDT;  // receives the time stamp; empty: none
  std::u16string FieldNameST;  // receives the quality; empty: none
  int32_t WriteHist = 1;
  int32_t WriteOnlyStats = 0;
  int32_t StatsFunc = 0;           // 1 MIN, 2 MAX, 3 AVG, 0 none
  int32_t StatsWriteInterval = 0;  // ms between statistic rows
};

// Kinds of TagConfig; the numbers are those of the configuration files.
enum TagKind : int32_t {
  kTagKindDa = 0,      // OPC DA tag or OPC DA array tag
  kTagKindUa = 1,      // OPC UA tag
  kTagKindDaElem = 3,  // element of an OPC DA array tag
};

// Read modes (SubscriptionType), numbered as in the configuration files.
enum ReadMode : int32_t {
  kSubscribe = 0,
  kPollAsync = 1,
  kPollSync = 2,
};

// One tag read from a server, or one element of an OPC DA array tag.
struct TagConfig {
  int32_t TagID = -1;  // run-time tag number; -1 until registered
  TagKind kind = kTagKindDa;
  int32_t TagId = -1;          // number of the tag in its layer document
  int32_t RefreshRate = 1000;  // ms
  ReadMode SubscriptionType = kSubscribe;
  std::vector<LayerBinding> bindings;  // empty for an array tag
  FILETIME lastPollTime{};             // UTC; 0: due at the first poll
  FILETIME statisticsTime{};           // UTC; 0: the first interval test passes
  bool isArray = false;
  std::vector<TagConfig> elements;  // of an array tag (kind 3)
  int32_t ElemIndex = -1;           // of an element: index inside the array value
  int32_t daItemHandle = -1;        // server item handle of a sync item; -1 none

  // Appends the binding unless one with the same LayerID, QiroID, BaseID,
  // QueryIndex and exactly the same FieldName is there. True when added.
  bool AddBinding(const LayerBinding& binding);
};

// Server types; the numbers are those of the configuration files.
enum ServerType : int32_t {
  kServerDa = 0,
  kServerUa = 1,
};

// What an OPC source keeps for a connected server (the OPC UA client, the
// OPC DA session); destroying it disconnects. `kind` names the source that
// made it, so that source finds its own class again.
class ServerConnection {
 public:
  explicit ServerConnection(ServerType connectionKind) : kind(connectionKind) {}
  virtual ~ServerConnection() = default;

  const ServerType kind;
};

// Tag keys in UTF-16 code-unit order (case-sensitive).
using TagMap = std::map<std::u16string, TagConfig>;

struct DaServerRecord;
struct UaServerRecord;

// What every pass needs of an OPC server: its number, its kind, its tags and
// the connection its source keeps. A record is a DaServerRecord or a
// UaServerRecord, as `type` says.
struct OpcServerRecord {
  int32_t OPCID = -1;  // 1-based position in the server list
  const ServerType type;
  TagMap tags;

  // Last member, so that it goes first: the connection may still call back
  // into the record while it closes. The kinds' destructors end it before
  // their own members go, for the same reason.
  std::unique_ptr<ServerConnection> connection;

  OpcServerRecord(const OpcServerRecord&) = delete;
  OpcServerRecord& operator=(const OpcServerRecord&) = delete;
  virtual ~OpcServerRecord() = default;

  // The record as its kind; null when it is the other kind.
  DaServerRecord* AsDa();
  UaServerRecord* AsUa();
  const DaServerRecord* AsDa() const;
  const UaServerRecord* AsUa() const;

  // Stores the tag under the key, or offers its bindings to the tag already
  // there (whose read settings stay). Two array tags merge their elements.
  void MergeTag(const std::u16string& key, TagConfig tag);

 protected:
  explicit OpcServerRecord(ServerType kind) : type(kind) {}
};

// An OPC DA server, reached through the OPC DA bridge. The password is held
// plain for reconnects: never log it.
struct DaServerRecord final : OpcServerRecord {
  DaServerRecord() : OpcServerRecord(kServerDa) {}
  ~DaServerRecord() override { connection.reset(); }

  int32_t daServerSlot = -1;  // slot of the connected server ("SessionID"); -1 none
  bool Remote = false;
  std::u16string Host;
  std::u16string Domain;
  std::u16string UserName;
  std::u16string Password;
  std::u16string ProgID;
  int32_t OPCDADEVICE = 0;  // synchronous reads from the device (1) or the cache (0)
};

// An OPC UA server, reached through the OPC UA client. The password is held
// plain for reconnects: never log it.
struct UaServerRecord final : OpcServerRecord {
  UaServerRecord() : OpcServerRecord(kServerUa) {}
  ~UaServerRecord() override { connection.reset(); }

  std::string ServerUrl;  // in the ANSI code page
  bool uaAuthentication = false;
  std::u16string uaUserName;
  std::u16string uaPassword;
  bool Encrypt = false;
  std::u16string Certificate;   // client certificate file (DER)
  std::u16string PrivateKey;    // its private key file
  uint32_t subscriptionId = 0;  // 0 none
};

inline DaServerRecord* OpcServerRecord::AsDa() {
  return type == kServerDa ? static_cast<DaServerRecord*>(this) : nullptr;
}
inline UaServerRecord* OpcServerRecord::AsUa() {
  return type == kServerUa ? static_cast<UaServerRecord*>(this) : nullptr;
}
inline const DaServerRecord* OpcServerRecord::AsDa() const {
  return type == kServerDa ? static_cast<const DaServerRecord*>(this) : nullptr;
}
inline const UaServerRecord* OpcServerRecord::AsUa() const {
  return type == kServerUa ? static_cast<const UaServerRecord*>(this) : nullptr;
}

// The server list of the service: records keep their address.
using ServerList = std::vector<std::unique_ptr<OpcServerRecord>>;

}  // namespace qiro::service
