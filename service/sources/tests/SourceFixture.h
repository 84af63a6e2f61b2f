// A service object of its own for each test: its daily log in a temporary
// folder (read back as lines), the virtual clock, a fresh tag store, and
// server records built in place and registered.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Messages.h"
#include "platform/win32/TestSupport.h"
#include "service/ServiceObject.h"
#include "service/log/DailyLog.h"
#include "service/model/TagValueStore.h"
#include "service/sources/ServerPasses.h"
#include "service/sources/UaSource.h"
#include "service/tests/TempFolder.h"

namespace qiro::service::test {

class SourceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QIRO_ROOT", root_.path().c_str(), 1);
    setenv("TZ", "UTC0", 1);
    if (useVirtualClock_) win32::test::UseVirtualClock(2024, 3, 5, 14, 7, 9);
    svc_.versionBanner = u"QiroOPCService/10.0.0.1u.x64";
    svc_.log.LogUse = 1;
    svc_.log.logBasePath = text::Utf8ToUtf16((root_.path() / "QiroOPCService").string());
  }
  void TearDown() override {
    if (win32::HWND hwnd = svc_.timers.hiddenWindow.load()) win32::DestroyWindow(hwnd);
    win32::test::RunUntilIdle();
    svc_.Destroy();
    CloseLog(svc_.log);
    win32::test::UseRealClock();
    unsetenv("QIRO_ROOT");
  }

  // Appends a record of the kind with the next OPCID.
  UaServerRecord& AddUaServer(const std::string& url = "") {
    auto record = std::make_unique<UaServerRecord>();
    record->ServerUrl = url;
    return Append(std::move(record));
  }
  DaServerRecord& AddDaServer() { return Append(std::make_unique<DaServerRecord>()); }
  template <class Record>
  Record& Append(std::unique_ptr<Record> record) {
    Record& added = *record;
    record->OPCID = int32_t(svc_.model.servers.size()) + 1;
    svc_.model.servers.push_back(std::move(record));
    return added;
  }
  // Adds a tag under the key and registers it; its TagID.
  int32_t AddTag(OpcServerRecord& record, const std::u16string& key, ReadMode subscriptionType,
                 int32_t refreshRate = 1000) {
    TagConfig tag;
    tag.kind = record.type == kServerUa ? kTagKindUa : kTagKindDa;
    tag.SubscriptionType = subscriptionType;
    tag.RefreshRate = refreshRate;
    record.tags[key] = std::move(tag);
    TagConfig& stored = record.tags[key];
    RegisterTag(svc_.model.tags, record, stored, [](std::u16string_view, bool) {});
    return stored.TagID;
  }

  // Connects the record and takes the connect up once it has ended.
  void Connect(UaServerRecord& record) {
    ConnectServer(svc_, record);
    SettleConnect(record);
  }
  // Waits for the record's connect in flight (bounded) and takes it up.
  void SettleConnect(UaServerRecord& record) {
    for (int i = 0; i < 600 && !TakeUpUaConnect(svc_.sourceParts(), record); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Log lines written since the last call (registration lines skipped).
  std::vector<std::string> TakeLog() {
    FlushLog(svc_.log);
    std::vector<std::string> lines;
    std::istringstream all(testing::ReadFileBytes(LogPath()));
    std::string line;
    size_t index = 0;
    while (std::getline(all, line)) {
      if (index++ < logLinesSeen_) continue;
      // "hh:mm:ss opcsvc: <text> \r": the text alone.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.back() == ' ') line.pop_back();
      const size_t text = line.find(" opcsvc: ");
      lines.push_back(text == std::string::npos ? line : line.substr(text + 9));
    }
    logLinesSeen_ = index;
    std::vector<std::string> kept;
    for (auto& l : lines)
      if (l.rfind("400:", 0) != 0 && l.rfind("402:", 0) != 0) kept.push_back(l);
    return kept;
  }
  std::string LogPath() const {
    win32::SYSTEMTIME now;
    win32::GetSystemTime(&now);
    char name[40];
    std::snprintf(name, sizeof name, "QiroOPCService_%02u%02u%04u.log", now.wDay, now.wMonth, now.wYear);
    return (root_.path() / name).string();
  }

  bool useVirtualClock_ = true;
  testing::TempFolder root_;
  ServiceObject svc_;
  size_t logLinesSeen_ = 0;
};

}  // namespace qiro::service::test
