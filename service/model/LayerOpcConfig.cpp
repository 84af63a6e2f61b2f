/*
 * Turns a layer's configuration document into server records with keyed tags and layer bindings.
 * Bytes become a tree, and the children of its root element are visited in order. Each server
 * element is first built up in a record of its own, which joins the caller's server list at the
 * end, if it has a ProgID or ServerUrl and at least one tag. Tags that fail a check are collected
 * with a reason and logged after the walk, which goes on without them. One merge routine joins
 * tags of the same key, within an element and across UA servers.
 */
#include "service/model/LayerOpcConfig.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/config/PasswordScramble.h"
#include "common/config/SafeFile.h"
#include "common/doc/ConfigReader.h"
#include "common/layercfg/LayerOpcItem.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/com/ComError.h"
#include "platform/text/Text.h"
#include "service/log/LogMessages.h"
#include "service/log/TextFormat.h"

namespace qiro::service {
namespace lo = layeropc;

namespace {

bool IsElement(const ConfigNode* node, const char16_t* name) {
  return node->kind == kConfigElement && text::EqualsNoCase(node->GetName(), name);
}

template <class Fn>
void ForEachChildElement(const ConfigNode& parent, Fn fn) {
  for (const ConfigNode* node = parent.firstChild; node; node = node->nextSibling)
    if (node->kind == kConfigElement) fn(*node);
}

std::u16string Text(const ConfigNode& e, const char16_t* name) { return e.GetAttribute(name); }
int32_t Int(const ConfigNode& e, const char16_t* name, int32_t defaultValue) {
  return e.GetAttributeInt(name, defaultValue);
}

// A scrambled password reads plain; one that does not decode reads empty.
std::u16string PlainPassword(const ConfigNode& params) {
  std::u16string password;
  DescramblePassword(params.GetAttribute(lo::kPassword), password);
  return password;
}

// A code counts as a statistic function when the schema has a name for it; no second list of codes
// is kept here.
bool IsStatisticFunction(int32_t code) { return !lo::StatisticFunctionName(code).empty(); }

// A tag or array element the reader leaves out, and why; logged once the
// server element is read, so that the line can name the server.
struct DroppedTag {
  int32_t TagId;
  std::u16string reason;
};
using DroppedTags = std::vector<DroppedTag>;

// The binding attributes of a tag or array element; none when the binding
// is dropped (and with it the tag or element), with the reason in `why`.
std::optional<LayerBinding> ReadBinding(const ConfigNode& e, int32_t layerId, std::u16string& why) {
  LayerBinding b;
  b.LayerID = layerId;
  // The default -1 lies outside all three ranges checked below, so a missing number drops the
  // binding just as a bad one does: without BaseID the reason reads "BaseID -1 below 1".
  b.QiroID = Int(e, lo::kQiroID, -1);
  b.BaseID = Int(e, lo::kBaseID, -1);
  b.QueryIndex = Int(e, lo::kQueryIndex, -1);
  b.FieldName = Text(e, lo::kFieldName);
  if (b.QiroID <= 0)
    why = Format(u"QiroID %d not above 0", b.QiroID);
  else if (b.BaseID < 1)
    why = Format(u"BaseID %d below 1", b.BaseID);
  else if (b.QueryIndex < 0)
    why = Format(u"QueryIndex %d below 0", b.QueryIndex);
  else if (b.FieldName.empty())
    why = u"FieldName empty";
  // `why` doubles as the failure flag, so it must come in empty: a text left over from an earlier
  // call would drop a good binding.
  if (!why.empty()) return std::nullopt;
  b.FieldNameDT = Text(e, lo::kFieldNameDT);
  b.FieldNameST = Text(e, lo::kFieldNameST);
  b.AlwaysWriteData = Int(e, lo::kAlwaysWriteData, 0) != 0;
  b.UpdateTheme = Int(e, lo::kUpdateTheme, 0) != 0;
  // An absent WriteHist reads as 1, unlike the numbers after it, which default to 0.
  b.WriteHist = Int(e, lo::kWriteHist, 1);
  b.WriteOnlyStats = Int(e, lo::kWriteOnlyStats, 0);
  const int32_t statsFunc = Int(e, lo::kStatsFunc, 0);
  // A code without a name turns into 0; it does not cost the tag its binding.
  b.StatsFunc = IsStatisticFunction(statsFunc) ? statsFunc : 0;
  b.StatsWriteInterval = Int(e, lo::kStatsWriteInterval, 0);
  return b;
}

TagConfig NewTag(TagKind kind, int32_t tagId, const ConfigNode& e) {
  TagConfig tag;
  tag.kind = kind;
  tag.TagId = tagId;
  // The server readers take the smallest RefreshRate of an element's tags for the period rule, so
  // this default of 1000 counts there as well.
  tag.RefreshRate = Int(e, lo::kRefreshRate, 1000);
  tag.SubscriptionType = ReadMode(Int(e, lo::kSubscriptionType, kSubscribe));  // any number is kept
  return tag;
}

// "OPCDATag" or "OPCUATag": the tag with its one binding, or none when
// dropped.
std::optional<TagConfig> ReadBoundTag(TagKind kind, const ConfigNode& e, int32_t layerId, DroppedTags& dropped) {
  const int32_t tagId = Int(e, lo::kTagId, -1);
  std::u16string why;
  // Checked before the binding, so an element with several errors is reported once, with the first
  // of them.
  if (tagId <= 0) {
    dropped.push_back({tagId, Format(u"TagId %d not above 0", tagId)});
    return std::nullopt;
  }
  std::optional<LayerBinding> binding = ReadBinding(e, layerId, why);
  if (!binding) {
    dropped.push_back({tagId, why});
    return std::nullopt;
  }
  TagConfig tag = NewTag(kind, tagId, e);
  tag.AddBinding(*binding);
  return tag;
}

// "OPCDAArrayTag" with the elements that have a usable binding; none when
// no element is left.
std::optional<TagConfig> ReadDaArrayTag(const ConfigNode& e, int32_t layerId, DroppedTags& dropped) {
  const int32_t tagId = Int(e, lo::kTagId, -1);
  if (tagId <= 0) {
    dropped.push_back({tagId, Format(u"TagId %d not above 0", tagId)});
    return std::nullopt;
  }
  TagConfig array = NewTag(kTagKindDa, tagId, e);
  array.isArray = true;
  ForEachChildElement(e, [&](const ConfigNode& elem) {
    if (!IsElement(&elem, lo::kOPCDAArrayElem)) return;
    const int32_t elemIndex = Int(elem, lo::kElemIndex, -1);
    std::u16string why;
    std::optional<LayerBinding> binding;
    if (elemIndex < 0)
      why = Format(u"ElemIndex %d below 0", elemIndex);
    else
      binding = ReadBinding(elem, layerId, why);
    // Both failures end up here, since a negative index leaves `binding` empty without reading it.
    // The line carries the array's TagId: element 2 without a field name is reported as "Elem 2:
    // FieldName empty".
    if (!binding) {
      dropped.push_back({tagId, Format(u"Elem %d: %s", elemIndex, why)});
      return;
    }
    // Elements read as their array does.
    TagConfig element;
    element.kind = kTagKindDaElem;
    element.TagId = array.TagId;
    element.RefreshRate = array.RefreshRate;
    element.SubscriptionType = array.SubscriptionType;
    element.ElemIndex = elemIndex;
    element.bindings.push_back(*binding);
    array.elements.push_back(std::move(element));
  });
  // When every element failed, this entry follows the ones already recorded for the elements
  // themselves.
  if (array.elements.empty()) {
    dropped.push_back({tagId, u"no usable array element"});
    return std::nullopt;
  }
  return array;
}

// identifierNumeric names a UInt32: unsigned decimal up to 4294967295 or the
// signed form the keys keep (from -2147483648), hexadecimal behind "0x" as
// for every integer attribute. The result is the identifier's 32 bits as a
// signed number; none for a text that is not such a number.
std::optional<int32_t> NumericIdentifier(std::u16string_view v) {
  while (!v.empty() && (v.front() == u' ' || v.front() == u'\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == u' ' || v.back() == u'\t')) v.remove_suffix(1);
  int base = 10;
  bool negative = false;
  // A bare "0x" is too short for this branch and fails later, as a decimal, at the 'x'. A sign
  // cannot be combined with "0x" either: "-0x10" goes to the branch below and stops at the same
  // letter.
  if (v.size() > 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) {
    base = 16;
    v.remove_prefix(2);
  } else if (!v.empty() && (v.front() == u'-' || v.front() == u'+')) {
    negative = v.front() == u'-';
    v.remove_prefix(1);
  }
  // Blank text and a lone sign end here; without this check they would read as 0.
  if (v.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (char16_t c : v) {
    int digit = -1;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * uint64_t(base) + uint64_t(digit);
    // Tested after each digit, so `magnitude` is at most 0xFFFFFFFF before the next multiplication
    // by 10 or 16 and the 64 bits cannot overflow, however long the text is.
    if (magnitude > 0xFFFFFFFFu) return std::nullopt;
  }
  if (negative) {
    // The limit is one above the largest positive int32_t, because "-2147483648" has the magnitude
    // 2147483648. For the same reason the sign is applied in 64 bits.
    if (magnitude > 0x80000000u) return std::nullopt;
    return int32_t(-int64_t(magnitude));
  }
  // Values above 2147483647 wrap to the negative number with the same bits. "4294967295",
  // "0xFFFFFFFF" and "-1" thus all give -1, and so one and the same tag key.
  return int32_t(uint32_t(magnitude));
}

// The key of an "OPCUATag", or none (with the reason in `why`).
std::optional<std::u16string> ReadUaTagKey(const ConfigNode& e, std::u16string& why) {
  // The namespace index must fit the 16 bits of a node id.
  const int32_t namespaceIndex = Int(e, lo::kNamespaceIndex, -1);
  // -1 is also the default, so the attribute's text decides between the two cases: empty means
  // missing, while a written "-1" goes on to the range check.
  if (namespaceIndex == -1 && std::u16string_view(e.GetAttribute(lo::kNamespaceIndex)).empty()) {
    why = u"namespaceIndex missing";
    return std::nullopt;
  }
  if (namespaceIndex < 0 || namespaceIndex > 0xFFFF) {
    why = Format(u"namespaceIndex %d out of range", namespaceIndex);
    return std::nullopt;
  }
  const int32_t identifierType = Int(e, lo::kIdentifierType, -1);
  if (identifierType == lo::kIdentifierStringType || identifierType == lo::kIdentifierByteStringType)
    return UaTagKey(identifierType, namespaceIndex, std::u16string_view(e.GetAttribute(lo::kIdentifierString)));
  // A missing identifierType reads as -1 and is reported here as unknown.
  if (identifierType != lo::kIdentifierNumericType) {
    why = Format(u"identifierType %d unknown", identifierType);
    return std::nullopt;
  }
  // Fetched as text and not through Int, because every 32-bit value is a possible identifier and
  // no default could stand for a missing one.
  const std::u16string_view numeric = e.GetAttribute(lo::kIdentifierNumeric);
  if (numeric.empty()) {
    why = u"identifierNumeric missing";  // not node i=4294967295, which -1 would name
    return std::nullopt;
  }
  const std::optional<int32_t> identifier = NumericIdentifier(numeric);
  if (!identifier) {
    why = Format(u"identifierNumeric \"%s\" not a UInt32", numeric);
    return std::nullopt;
  }
  // For namespace 2 and the identifier "4294967295" the key becomes "0:2:-1".
  return UaTagKey(identifierType, namespaceIndex, *identifier);
}

// "OPCUATag" with its key, or none when dropped.
std::optional<std::pair<std::u16string, TagConfig>> ReadUaTag(const ConfigNode& e, int32_t layerId,
                                                              DroppedTags& dropped) {
  std::u16string why;
  // The key comes first: if it fails, the tag itself is not examined, so the element gives one
  // entry. The TagId is then read just to name it in the log and may be -1.
  std::optional<std::u16string> key = ReadUaTagKey(e, why);
  if (!key) {
    dropped.push_back({Int(e, lo::kTagId, -1), why});
    return std::nullopt;
  }
  std::optional<TagConfig> tag = ReadBoundTag(kTagKindUa, e, layerId, dropped);
  // No entry is added here, since ReadBoundTag has already recorded its reason.
  if (!tag) return std::nullopt;
  return std::make_pair(std::move(*key), std::move(*tag));
}

// These lines do not ask for a flush, whereas the line for a layer whose configuration is not read
// does.
void LogDroppedTags(const LogSink& log, int32_t layerId, std::u16string_view server, const DroppedTags& dropped) {
  if (!log) return;
  for (const DroppedTag& d : dropped) log(logmsg::TagDropped(layerId, server, d.TagId, d.reason), false);
}

// Overwrites every field it handles. If a server element holds two sets of connection parameters,
// the later one counts as a whole, and attributes it lacks reset what the earlier one gave.
void ReadDaConnection(DaServerRecord& r, const ConfigNode& params) {
  r.ProgID = Text(params, lo::kProgID);
  r.Remote = Int(params, lo::kRemote, 0) != 0;
  r.Host = Text(params, lo::kHost);
  r.UserName = Text(params, lo::kUserName);
  r.Password = PlainPassword(params);
  r.Domain = Text(params, lo::kDomain);
  r.OPCDADEVICE = Int(params, lo::kOPCDADEVICE, 0);
}

void ReadUaConnection(UaServerRecord& r, const ConfigNode& params) {
  // Kept as narrow text, which MergeServer compares; ReadUaServerConfig converts it back for the
  // log.
  r.ServerUrl = text::Utf16ToAnsi(params.GetAttribute(lo::kServerUrl));
  r.uaAuthentication = Int(params, lo::kAuthentication, 0) != 0;
  r.uaUserName = Text(params, lo::kUserName);
  r.uaPassword = PlainPassword(params);
  r.Encrypt = Int(params, lo::kEncrypt, 0) != 0;
  r.Certificate = Text(params, lo::kCertificate);
  r.PrivateKey = Text(params, lo::kPrivateKey);
}

// Folds A to Z alone, independent of the locale. Both end iterators are passed, so texts of
// different length are unequal even if one begins with the other.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

// Layer, QiroID, database, query and field make up a binding's identity. A second binding that
// differs only in the rest, such as WriteHist or StatsFunc, is refused, and the settings of the
// first stay in force.
bool TagConfig::AddBinding(const LayerBinding& binding) {
  for (const LayerBinding& b : bindings)
    if (b.LayerID == binding.LayerID && b.QiroID == binding.QiroID && b.BaseID == binding.BaseID &&
        b.QueryIndex == binding.QueryIndex && b.FieldName == binding.FieldName)
      return false;
  bindings.push_back(binding);
  return true;
}

void OpcServerRecord::MergeTag(const std::u16string& key, TagConfig tag) {
  // try_emplace leaves `tag` untouched when the key is already there, which is why it can still be
  // read below. The existing tag keeps its own TagId, RefreshRate and SubscriptionType.
  auto [it, inserted] = tags.try_emplace(key, std::move(tag));
  if (inserted) return;
  TagConfig& existing = it->second;
  if (existing.isArray != tag.isArray) return;  // plain against array: the first stays as it is
  if (!existing.isArray) {
    for (const LayerBinding& b : tag.bindings) existing.AddBinding(b);
    return;
  }
  // Two arrays: the elements of both, read as the first array is read.
  for (TagConfig& element : tag.elements) {
    auto same = std::find_if(existing.elements.begin(), existing.elements.end(),
                             [&](const TagConfig& e) { return e.ElemIndex == element.ElemIndex; });
    // Elements are matched by ElemIndex. If an array with elements 0 and 1 meets one with 1 and 2,
    // element 1 gains the new bindings and element 2 is appended.
    if (same != existing.elements.end()) {
      for (const LayerBinding& b : element.bindings) same->AddBinding(b);
      continue;
    }
    // TagID and TagId are two separate fields, and an adopted element takes both from the array it
    // joins.
    element.TagID = existing.TagID;
    element.TagId = existing.TagId;
    element.RefreshRate = existing.RefreshRate;
    element.SubscriptionType = existing.SubscriptionType;
    existing.elements.push_back(std::move(element));
  }
}

std::u16string UaTagKey(int32_t identifierType, int32_t namespaceIndex, int32_t identifierNumeric) {
  return Format(u"%d:%d:%d", identifierType, namespaceIndex, identifierNumeric);
}

// The identifier comes last, so colons inside it cannot be taken for separators. The leading type
// keeps the numeric 5, "0:2:5", apart from the string "5", "3:2:5".
std::u16string UaTagKey(int32_t identifierType, int32_t namespaceIndex, std::u16string_view identifierString) {
  return Format(u"%d:%d:%s", identifierType, namespaceIndex, identifierString);
}

bool LoadLayerOpcConfig(ServerList& servers, LayerRecord& layer, PeriodRule& periods, const LogSink& log) {
  // A closed layer gives false without a log line.
  if (!layer.layer) return false;
  // Returns false in every case, so each failure can be logged and returned in one statement. Up
  // to that point the server list and the history settings are untouched.
  auto notRead = [&](std::u16string_view why) {
    if (log) log(logmsg::LayerConfigNotRead(layer.DisplayPath(), layer.LayerID, why), true);
    return false;
  };
  LayerItemContent item;
  try {
    item = ReadLayerItem(layer.layer.Get(), kLayerOpcItemName);
  } catch (const com::ComError& e) {
    return notRead(text::Utf8ToUtf16(e.what()));  // the layer failed: nothing of it is configured
  }
  if (item.status == LayerItemRead::TooLarge)
    return notRead(Format(u"larger than %u bytes", uint32_t(kMaxConfigDocumentBytes)));
  if (item.status != LayerItemRead::Read) return notRead(u"cannot be read");
  return ReadLayerOpcBytes(servers, layer, item.bytes, periods, log);
}

bool ReadLayerOpcBytes(ServerList& servers, LayerRecord& layer, std::string_view bytes, PeriodRule& periods,
                       const LogSink& log) {
  ConfigNodePtr document = MakeConfigTree();
  // The length is passed as 32 bits; the limit of kMaxConfigDocumentBytes on `bytes` has to keep
  // it within them.
  const ConfigBytesFault fault = LoadConfigDocument(document.get(), bytes.data(), uint32_t(bytes.size()));
  std::u16string why = ConfigBytesFaultText(fault);
  if (fault == ConfigBytesFault::None && !FindLayerOpcRoot(document.get())) why = u"no \"QiroOPC\" element";
  // `why` alone decides, so ConfigBytesFaultText must give an empty text for None.
  if (!why.empty()) {
    if (log) log(logmsg::LayerConfigNotRead(layer.DisplayPath(), layer.LayerID, why), true);
    return false;
  }
  // The tree ends with this call. The records hold their own strings, copied out of the
  // attributes, and no pointers into it.
  return ReadLayerOpcDocument(servers, layer, *document, periods, log);
}

bool ReadLayerOpcDocument(ServerList& servers, LayerRecord& layer, const ConfigTree& document, PeriodRule& periods,
                          const LogSink& log) {
  // Looked up here as well, since a caller may come directly with a document it has read itself.
  const ConfigNode* root = FindLayerOpcRoot(&document);
  if (!root) return false;
  ForEachChildElement(*root, [&](const ConfigNode& e) {
    if (IsElement(&e, lo::kOPCUAServer))
      ReadUaServerConfig(servers, layer, e, periods, log);
    else if (IsElement(&e, lo::kOPCDAServer))
      ReadDaServerConfig(servers, layer, e, periods, log);
    else if (IsElement(&e, lo::kOPCHistory))
      ReadHistoryConfig(layer, e);
    // OPCRESTServer belongs to the administrator; other names are not ours.
  });
  // True even if no server was kept: it tells that the document was read, not that it configured
  // anything.
  return true;
}

// Sets every field of the history settings, so a second history element replaces the first
// completely. A layer without the element keeps what it had, while an element without BaseID gives
// 0.
void ReadHistoryConfig(LayerRecord& layer, const ConfigNode& e) {
  HistorySettings& h = layer.history;
  h.WriteHistory = Int(e, lo::kWriteHistory, 0) != 0;
  h.BaseID = Int(e, lo::kBaseID, 0);
  h.QueryName = Text(e, lo::kQueryName);
  h.FieldQiroID = Text(e, lo::kFieldQiroID);
  h.FieldTagID = Text(e, lo::kFieldTagID);
  h.FieldTagReal = Text(e, lo::kFieldTagReal);
  h.FieldTagString = Text(e, lo::kFieldTagString);
  h.FieldTagTimeStamp = Text(e, lo::kFieldTagTimeStamp);
  h.FieldTagQuality = Text(e, lo::kFieldTagQuality);
  h.FieldTagInfo = Text(e, lo::kFieldTagInfo);
}

void ReadDaServerConfig(ServerList& servers, const LayerRecord& layer, const ConfigNode& serverElement,
                        PeriodRule& periods, const LogSink& log) {
  auto record = std::make_unique<DaServerRecord>();
  // Starting from the upkeep period, tags can only lower the value: with 5000 and tags of 1000 and
  // 250, 250 is applied.
  int32_t m = periods.UpkeepPeriod();
  DroppedTags dropped;
  ForEachChildElement(serverElement, [&](const ConfigNode& e) {
    std::optional<TagConfig> tag;
    if (IsElement(&e, lo::kOPCDATag))
      tag = ReadBoundTag(kTagKindDa, e, layer.LayerID, dropped);
    else if (IsElement(&e, lo::kOPCDAArrayTag))
      tag = ReadDaArrayTag(e, layer.LayerID, dropped);
    else if (IsElement(&e, lo::kConnectionParams))
      ReadDaConnection(*record, e);
    if (!tag) return;
    // Taken before the tag is moved away, and also for a tag whose key exists already: its
    // RefreshRate is lost in the merge but still counts for the period.
    m = std::min(m, tag->RefreshRate);
    record->MergeTag(Text(e, lo::kName), std::move(*tag));
  });
  // Logged only now, because the connection parameters may stand behind the tags and ProgID would
  // still be empty. It comes before the return below, so the reasons appear even when the whole
  // server is left out.
  LogDroppedTags(log, layer.LayerID, record->ProgID, dropped);
  // A server left out here does not influence the periods.
  if (record->ProgID.empty() || record->tags.empty()) return;
  periods.Apply(kServerDa, m);
  MergeServer(servers, std::move(record));
}

void ReadUaServerConfig(ServerList& servers, const LayerRecord& layer, const ConfigNode& serverElement,
                        PeriodRule& periods, const LogSink& log) {
  auto record = std::make_unique<UaServerRecord>();
  int32_t m = periods.UpkeepPeriod();
  DroppedTags dropped;
  ForEachChildElement(serverElement, [&](const ConfigNode& e) {
    if (IsElement(&e, lo::kConnectionParams)) {
      ReadUaConnection(*record, e);
      return;
    }
    if (!IsElement(&e, lo::kOPCUATag)) return;
    auto keyed = ReadUaTag(e, layer.LayerID, dropped);
    if (!keyed) return;
    // Read before the move in the next statement, which hands the tag over.
    m = std::min(m, keyed->second.RefreshRate);
    record->MergeTag(keyed->first, std::move(keyed->second));
  });
  LogDroppedTags(log, layer.LayerID, text::AnsiToUtf16(record->ServerUrl), dropped);
  if (record->ServerUrl.empty() || record->tags.empty()) return;
  periods.Apply(kServerUa, m);
  MergeServer(servers, std::move(record));
}

OpcServerRecord& MergeServer(ServerList& servers, std::unique_ptr<OpcServerRecord> record) {
  if (const UaServerRecord* ua = record->AsUa()) {
    for (auto& existing : servers) {
      // Null for a DA server, which is passed over.
      const UaServerRecord* same = existing->AsUa();
      if (!same || !EqualsAsciiNoCase(same->ServerUrl, ua->ServerUrl)) continue;
      // Only the tags move across; the new record, with its own connection values, is destroyed on
      // return.
      for (auto& [key, tag] : record->tags) existing->MergeTag(key, std::move(tag));
      return *existing;
    }
  }
  // Numbers run from 1 in the order of appending and stay unique as long as no record is removed
  // from the list.
  record->OPCID = int32_t(servers.size()) + 1;
  servers.push_back(std::move(record));
  return *servers.back();
}

}  // namespace qiro::service
