/*
 * Writes one tag value to the record that one of the tag's bindings points at and builds the 403
 * line piece by piece on the way. WriteBinding resolves layer, layer database, database and query
 * in that order, and the line shows how far it got. Paths of databases found locked are shared
 * through the context: NoteLocked adds them and SkipLocked turns later writes away before the
 * database is opened again. The follow-up steps run only after a good write, and their error lines
 * are logged after the 403 line.
 */
#include "service/writer/BindingWrite.h"

#include "platform/com/ComError.h"
#include "platform/text/Text.h"
#include "service/log/LogMessages.h"
#include "service/log/TextFormat.h"
#include "service/writer/WriteValues.h"

namespace qiro::service {
namespace {

constexpr std::u16string_view kServerScheme = u"qiro://";

template <class T>
T& Require(const com::ComPtr<T>& p) {
  // Turns a null interface pointer into a ComError with E_POINTER and the interface's id, so
  // callers can use the reference without a check of their own.
  if (!p) com::ThrowComError(E_POINTER, T::kIid);
  return *p.Get();
}

bool BindingUsable(const TagConfig& tag, const LayerBinding& b) {
  // The ids must be positive, but QueryIndex is a position and may be 0.
  return tag.TagId > 0 && b.QiroID > 0 && b.BaseID > 0 && b.QueryIndex >= 0 && !b.FieldName.empty();
}

LayerRecord* FindLayer(std::vector<LayerRecord>& layers, int32_t layerId) {
  for (LayerRecord& layer : layers)
    if (layer.LayerID == layerId) return &layer;
  return nullptr;
}

std::u16string DatabaseError(IDatabase& db, const LayerRecord& layer) {
  const auto code = uint32_t(db.GetLastErrorCode());
  // The path given to Open can carry the layer's login part, so the database's error text goes
  // through WithoutLogin before it reaches the log.
  return logmsg::WriteErrorPiece(code, WithoutLogin(db.GetLastErrorText(), layer));
}

// The 403 line of a binding; a failure that only repeats is counted instead.
void LogWriteLine(WriteContext& c, const TagConfig& tag, size_t index, std::u16string line, bool failed) {
  if (!c.failures) {
    c.log(line, false);
    return;
  }
  // The element index keeps failures of different array elements apart under one TagID; other tags
  // use -1. The binding index separates the bindings of the same tag.
  const RepeatedFailures::Key key{tag.TagID, tag.kind == kTagKindDaElem ? tag.ElemIndex : -1, index};
  c.failures->Log(c.log, key, std::move(line), failed);
}

}  // namespace

ValueToWrite::ValueToWrite(const VARIANT& v) : value(v), numeric(IsNumericType(v.vt)) {}

const std::u16string& ValueToWrite::Text() const {
  // If ValueText raises, text_ stays unset and the next call tries again.
  if (!text_) text_ = ValueText(value);
  return *text_;
}

std::u16string WriteLinePrefix(const TagConfig& tag, const LayerBinding& b) {
  return tag.kind == kTagKindDaElem ? logmsg::WritePrefixElem(b.LayerID, tag.TagID, tag.ElemIndex)
                                    : logmsg::WritePrefix(b.LayerID, tag.TagID);
}

std::u16string DatabasePathWithLogin(ILayerDatabase& database, const LayerRecord& layer) {
  std::u16string path = database.GetPath();
  if (layer.serverLayer && !layer.loginPart.empty() && text::StartsWithNoCase(path, kServerScheme))
    path = InsertLoginPart(path, layer.loginPart);
  return path;
}

bool SkipLocked(WriteContext& c, const std::u16string& path) {
  auto held = c.locked.find(path);
  if (held == c.locked.end()) return false;
  // If the first of three writes to one path finds it locked, the other two end here and skipped
  // becomes 2.
  ++held->second.skipped;
  return true;
}

void NoteLocked(WriteContext& c, IDatabase& db, const std::u16string& path, int32_t layerId, int32_t baseId) {
  // emplace leaves an existing entry alone, so the ids of the first finder and the skipped count
  // survive a second note for the same path.
  if (db.GetLastErrorCode() == kDatabaseLockedError) c.locked.emplace(path, LockedDatabase{layerId, baseId, 0});
}

com::ComPtr<IDatabase> NewDatabase(IDatabaseRoot& root) {
  com::ComPtr<IDatabase> db;
  com::ThrowIfFailed(root.raw_CreateDatabase(IDatabase::kIid, db.ReleaseAndGetVoidAddressOf()), IDatabaseRoot::kIid);
  Require(db).SetOption(0);
  return db;
}

std::u16string ErrorText(const std::exception& e) {
  if (auto* com = dynamic_cast<const com::ComError*>(&e)) {
    std::u16string text = com->ErrorMessage();
    if (!com->Description().empty()) text += u" " + com->Description();
    return text;
  }
  return text::Utf8ToUtf16(e.what());
}

std::u16string BoundedLine(std::u16string line) {
  // Only longer lines are resized, since resize would pad a shorter one with null characters. A
  // line of 300 characters loses its last 36.
  if (line.size() > kWriteLineMax) line.resize(kWriteLineMax);
  return line;
}

bool WriteBinding(WriteContext& c, TagConfig& tag, TagValueRecord& record, size_t index, const ValueToWrite& value) {
  const LayerBinding& b = tag.bindings[index];
  // An unusable binding is passed over without a log line.
  if (!BindingUsable(tag, b)) return false;
  LayerRecord* layer = FindLayer(c.layers, b.LayerID);
  std::u16string line = WriteLinePrefix(tag, b);
  std::vector<std::u16string> lines;
  bool written = false;
  com::ComPtr<ILayerDatabases> databases;
  com::ComPtr<ILayerDatabase> layerDatabase;
  std::u16string why;
  if (!layer) {
    why = Format(u"no layer with LayerID %d", b.LayerID);
  } else if (!layer->OpenLayer(c.mapLibrary, c.log)) {
    why = u"layer not open";
  } else {
    databases = layer->layer->GetDatabases();
    layerDatabase = Require(databases).ItemById(b.BaseID);
    if (!layerDatabase) why = Format(u"no database with BaseID %d", b.BaseID);
  }
  if (!layerDatabase) {
    LogWriteLine(c, tag, index, BoundedLine(line + logmsg::WriteDataFailed(why)), true);
    return false;
  }
  const std::u16string path = DatabasePathWithLogin(*layerDatabase.Get(), *layer);
  // No line is logged for a skipped write; it shows only in the skipped count.
  if (SkipLocked(c, path)) return false;
  IDatabaseRoot* root = c.databaseLibrary.Root(c.log);
  if (!root) throw DatabaseLibraryUnavailable{};
  com::ComPtr<IDatabase> db = NewDatabase(*root);
  line += logmsg::kWriteDb;
  if (db->Open(path) != VARIANT_TRUE) {
    line += DatabaseError(*db, *layer);
    NoteLocked(c, *db, path, b.LayerID, b.BaseID);
  } else {
    line += logmsg::kWriteOk;
    com::ComPtr<IQueries> queries = db->GetQueries();
    com::ComPtr<IQuery> query = Require(queries).Item(b.QueryIndex);
    if (!query) {
      line += logmsg::kWriteQueryOpenFalse;
    } else {
      line += logmsg::kWriteQueryOk;
      static const std::u16string kNoText;
      // A number goes in with an empty text, so Text() is not worked out here. For other values
      // Text() can raise, which happens before the record is written.
      RecordWriteArguments args = MakeRecordWrite(b, value.value, value.numeric, value.numeric ? kNoText : value.Text(),
                                                  record.quality, record.timeStamp);
      line += args.logPiece;
      if (query->WriteRecord(*args.key.Get(), *args.fields.Get(), *args.values.Get(), *args.count.Get()) ==
          VARIANT_TRUE) {
        written = true;
        line += logmsg::kWriteDone;
        // The history piece joins this line, while errors of the later steps collect in lines;
        // they do not change written, because the record is already stored.
        line += AfterRecordWrite(c, {*layer, *databases.Get(), *query.Get(), tag, record, b}, value, lines);
      } else {
        line += DatabaseError(*db, *layer);
        NoteLocked(c, *db, path, b.LayerID, b.BaseID);
      }
    }
  }
  // A locked database is no failure of the binding, and its line comes once
  // per pass: it goes out every time.
  if (!written && c.locked.count(path))
    c.log(BoundedLine(std::move(line)), false);
  else
    LogWriteLine(c, tag, index, BoundedLine(std::move(line)), !written);
  // These go straight to the log and are not counted as repeated failures.
  for (auto& extra : lines) c.log(BoundedLine(std::move(extra)), true);
  return written;
}

}  // namespace qiro::service
