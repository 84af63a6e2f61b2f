// Theme refresh, history row and statistics reset after a good record write.
#include "platform/com/ComError.h"
#include "platform/text/Text.h"
#include "service/log/LogMessages.h"
#include "service/model/TagValueStore.h"
#include "service/writer/BindingWrite.h"
#include "service/writer/HistoryRow.h"
#include "service/writer/WriteValues.h"

namespace qiro::service {
namespace {

// An error of a step after the record write, on its own line.
std::u16string StepErrorLine(const WrittenBinding& w, std::u16string_view step, const std::exception& e) {
  return WriteLinePrefix(w.tag, w.binding) + std::u16string(step) + WithoutLogin(ErrorText(e), w.layer);
}

void RefreshTheme(const WrittenBinding& w) {
  com::ComPtr<ILayerThemes> themes = w.layer.layer->GetThemes();
  if (!themes) return;
  themes->UpdateRecord(w.binding.QiroID, -1, w.binding.BaseID, w.query.GetName(), w.binding.FieldName, 0);
}

bool HistoryConfigured(const HistorySettings& h) {
  return h.BaseID > 0 && !h.QueryName.empty() && !h.FieldQiroID.empty() && !h.FieldTagID.empty() &&
         !h.FieldTagReal.empty() && !h.FieldTagString.empty() && !h.FieldTagTimeStamp.empty();
}

com::Variant Number(const HistoryRowData& row) {
  if (!row.hasNumber) {
    com::Variant null;
    null->vt = VT_NULL;
    return null;
  }
  return com::Variant::R8(row.number);
}

struct HistoryRowArguments {
  com::Variant fields;  // the five names (and the info field) joined by "\n"
  com::Variant values;  // VT_ARRAY|VT_VARIANT in the same order
  com::Variant count;   // VT_INT
};

HistoryRowArguments MakeHistoryRowArguments(const HistorySettings& h, const WrittenBinding& w,
                                            const HistoryRowData& row) {
  std::u16string fields = h.FieldQiroID + u"\n" + h.FieldTagID + u"\n" + h.FieldTagReal + u"\n" + h.FieldTagString +
                          u"\n" + h.FieldTagTimeStamp;
  std::vector<com::Variant> values = {com::Variant::I4(w.binding.QiroID), com::Variant::I4(w.tag.TagId), Number(row),
                                      com::Variant::String(row.text), DateValue(LocalDate(w.record.timeStamp))};
  if (!h.FieldTagInfo.empty()) {
    fields += u"\n" + h.FieldTagInfo;
    values.push_back(com::Variant::String(row.name));
  }
  HistoryRowArguments a;
  a.fields = com::Variant::String(fields);
  a.values = VariantArray(values);
  a.count->vt = VT_INT;
  a.count->intVal = INT(values.size());
  return a;
}

// Appends the row; the piece for the 403 line, or nothing when the history
// database or its query is not there (a missing query gets a line of its
// own, or the records' history would stay empty without a word).
std::u16string AppendHistoryRow(WriteContext& c, const WrittenBinding& w, const ValueToWrite& value,
                                std::vector<std::u16string>& lines) {
  const HistorySettings& h = w.layer.history;
  com::ComPtr<ILayerDatabase> layerDatabase = w.databases.ItemById(h.BaseID);
  if (!layerDatabase) return {};
  IDatabaseRoot* root = c.databaseLibrary.Root(c.log);
  if (!root) return {};
  // A server layer's history database needs the layer's login as much as
  // its value database does.
  const std::u16string path = DatabasePathWithLogin(*layerDatabase.Get(), w.layer);
  // A history database found locked in this pass is not waited on again:
  // the row is refused as the database would refuse it.
  if (c.locked.count(path)) return std::u16string(logmsg::kHistoryFailed);
  com::ComPtr<IDatabase> db = NewDatabase(*root);
  if (db->Open(path) != VARIANT_TRUE) {
    NoteLocked(c, *db, path, w.layer.LayerID, h.BaseID);
    return {};
  }
  com::ComPtr<IQueries> queries = db->GetQueries();
  if (!queries) com::ThrowComError(E_POINTER, IDatabase::kIid);
  com::ComPtr<IQuery> query = queries->Find(0, h.QueryName);
  if (!query) {
    lines.push_back(logmsg::HistoryQueryMissing(w.binding.LayerID, w.tag.TagID, w.tag.TagId, h.BaseID, h.QueryName));
    return {};
  }

  const HistoryRowData row = MakeHistoryRowData(w.binding, value.value, value.numeric, value.Text(), w.record);
  if (row.count == 0) return std::u16string(logmsg::kHistorySkip);
  const HistoryRowArguments args = MakeHistoryRowArguments(h, w, row);
  const bool appended = query->AppendRecord(*args.fields.Get(), *args.values.Get(), *args.count.Get()) == VARIANT_TRUE;
  if (!appended) NoteLocked(c, *db, path, w.layer.LayerID, h.BaseID);
  return std::u16string(appended ? logmsg::kHistoryOk : logmsg::kHistoryFailed);
}

}  // namespace

std::u16string AfterRecordWrite(WriteContext& c, const WrittenBinding& w, const ValueToWrite& value,
                                std::vector<std::u16string>& lines) {
  if (w.binding.UpdateTheme) {
    try {
      RefreshTheme(w);
    } catch (const std::exception& e) {
      lines.push_back(StepErrorLine(w, u"Theme update failed: ", e));
    }
  }
  if (!w.layer.history.WriteHistory || w.binding.WriteHist == 0) return {};
  const bool passed = StatisticsIntervalPassed(w.binding, w.tag);
  std::u16string piece;
  if (passed && HistoryConfigured(w.layer.history)) {
    try {
      piece = AppendHistoryRow(c, w, value, lines);
    } catch (const std::exception& e) {
      lines.push_back(StepErrorLine(w, u"History failed: ", e));
    }
  }
  if (w.binding.WriteOnlyStats != 0 && w.binding.StatsFunc != 0 && passed) ResetStatistics(w.record);
  return piece;
}

}  // namespace qiro::service
