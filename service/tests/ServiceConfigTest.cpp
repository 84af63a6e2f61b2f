// Reading the service configuration file into the service's settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/doc/ConfigNode.h"
#include "platform/text/Text.h"
#include "platform/win32/tests/TempRoot.h"
#include "service/ModulePath.h"
#include "service/ServiceConfig.h"
#include "service/ServiceObject.h"
#include "service/log/DailyLog.h"
#include "service/tests/TempFolder.h"

namespace qiro::service {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;
using text::U;
using text::Utf16ToUtf8;

// Checks how loading a configuration file changes a ServiceObject: which settings are kept, reset
// or defaulted, and what is logged when a file is refused. The table tests seed the object through
// SetUp, load a file and compare the result with an Expected through Check. The initialisers of
// Expected mirror the seeded settings but hold 0 for the log settings, because a load resets those
// even when it reads nothing. The other tests cover the layer list, the log base path and the
// scrambling key file.
struct Expected {
  int32_t writeRate = 3000;  // the value before the load
  int32_t logUse = 0, logPeriod = 0, debug = 0;
  int32_t httpSupport = 1, httpPort = 80, sslSupport = 1, sslPort = 443;
  std::string certFile = "old.pem", keyFile = "old.key";
};

class ServiceConfigTest : public ::testing::Test {
 protected:
  // Settings as a previous load left them.
  void SetUp() override {
    svc_.settings.DataWriteRate = 3000;
    // The HTTP and SSL values differ from the defaults of a present OPC-Config (0, 6477, 0, 6478,
    // empty names), so a kept value cannot pass for a defaulted one. The log settings below are
    // non-zero so that a missing reset shows.
    svc_.settings.HttpSupport = 1;
    svc_.settings.HttpPort = 80;
    svc_.settings.SSLSupport = 1;
    svc_.settings.SSLPort = 443;
    svc_.settings.SSLCertFile = u"old.pem";
    svc_.settings.SSLCertKeyFile = u"old.key";
    svc_.log.LogUse = 1;
    svc_.log.LogPeriod = 7;
    svc_.log.Debug = 1;
  }

  // Writes the bytes unchanged under the same name on each call and loads by explicit path, so the
  // search for the data folder plays no part.
  void Load(const std::string& bytes) {
    fs::path file = dir_.path() / "QiroOPCService.cfg";
    WriteFileBytes(file, bytes);
    LoadServiceConfigFile(svc_, text::Utf8ToUtf16(file.string()));
  }

  void Check(const Expected& e, const std::string& what) {
    SCOPED_TRACE(what);
    const ServiceSettings& s = svc_.settings;
    EXPECT_EQ(s.DataWriteRate, e.writeRate);
    EXPECT_EQ(svc_.log.LogUse, e.logUse);
    EXPECT_EQ(svc_.log.LogPeriod, e.logPeriod);
    EXPECT_EQ(svc_.log.Debug, e.debug);
    EXPECT_EQ(s.HttpSupport, e.httpSupport);
    EXPECT_EQ(s.HttpPort, e.httpPort);
    EXPECT_EQ(s.SSLSupport, e.sslSupport);
    EXPECT_EQ(s.SSLPort, e.sslPort);
    EXPECT_EQ(Utf16ToUtf8(s.SSLCertFile), e.certFile);
    EXPECT_EQ(Utf16ToUtf8(s.SSLCertKeyFile), e.keyFile);
    EXPECT_EQ(Utf16ToUtf8(svc_.serviceName), "QiroOPCService");
  }

  TempFolder dir_;
  ServiceObject svc_;
};

// Defaults of a present "OPC-Config" for the keys it lacks.
Expected ConfigDefaults() {
  // writeRate stays 3000 here: a missing DataWriteRate keeps the value from before the load,
  // unlike the ports, which fall back to 6477 and 6478.
  Expected e;
  e.httpSupport = 0;
  e.httpPort = 6477;
  e.sslSupport = 0;
  e.sslPort = 6478;
  e.certFile = e.keyFile = "";
  return e;
}

TEST_F(ServiceConfigTest, FileContentTable) {
  struct Case {
    const char* what;
    std::string content;
    Expected want;
  };
  Expected resetOnly;  // log settings reset, everything else kept
  Expected full = ConfigDefaults();
  full.writeRate = 5000;
  full.logUse = 1;
  full.logPeriod = 14;
  full.httpSupport = 1;
  full.httpPort = 8080;
  full.sslSupport = 2;
  full.sslPort = 8443;
  full.certFile = "certs/server.pem";
  full.keyFile = "/etc/qiro/server.key";
  auto with = [](Expected e, auto change) {
    change(e);
    return e;
  };
  // Numbers are read from their leading digits, so 12abc gives 12 and abc gives 0. DataWriteRate
  // and the log settings take only positive values, so 0, -5 and abc leave the rate at 3000.
  // HttpSupport does take -1, and HttpPort takes the 0 read from x; they use their defaults only
  // when missing or empty. 0x without digits counts as empty, so SSLPort becomes 6478.
  Case cases[] = {
      {"empty file", "", resetOnly},
      {"no elements", "\x01\x02garbage\xff\xfe\n#", resetOnly},
      {"no OPC-Config", "<OPC-Layers>\n</OPC-Layers>\n", resetOnly},
      {"every key",
       "<OPC-Config>\nDataWriteRate: 5000\nLogUse: 1\nLogPeriod: 14\nDebug: 0\nHttpSupport: 1\n"
       "HttpPort: 8080\nSSLSupport: 2\nSSLPort: 8443\nSSLCertFile: certs/server.pem\n"
       "SSLCertKeyFile: /etc/qiro/server.key\n</OPC-Config>\n",
       full},
      {"names ignore case", "<opc-config>\nlogUSE: 1\n</opc-config>\n",
       with(ConfigDefaults(), [](Expected& e) { e.logUse = 1; })},
      {"first OPC-Config counts",
       "<OPC-Config>\nLogUse: 1\n</OPC-Config>\n<OPC-Config>\nLogUse: 3\nDebug: 1\n</OPC-Config>\n",
       with(ConfigDefaults(), [](Expected& e) { e.logUse = 1; })},
      {"LogUse 2 is taken", "<OPC-Config>\nLogUse: 2\n</OPC-Config>\n",
       with(ConfigDefaults(), [](Expected& e) { e.logUse = 2; })},
      {"zero and negatives are not taken",
       "<OPC-Config>\nDataWriteRate: 0\nLogUse: 0\nLogPeriod: -1\nDebug: -1\n</OPC-Config>\n", ConfigDefaults()},
      {"negative write rate", "<OPC-Config>\nDataWriteRate: -5\n</OPC-Config>\n", ConfigDefaults()},
      {"hexadecimal", "<OPC-Config>\nDataWriteRate: 0x7D0\nDebug: 0X1\n</OPC-Config>\n",
       with(ConfigDefaults(),
            [](Expected& e) {
              e.writeRate = 2000;
              e.debug = 1;
            })},
      {"junk reads its leading digits",
       "<OPC-Config>\nDataWriteRate: abc\nLogPeriod: 12abc\nHttpPort: x\n</OPC-Config>\n",
       with(ConfigDefaults(),
            [](Expected& e) {
              e.logPeriod = 12;
              e.httpPort = 0;
            })},
      {"empty values take the defaults", "<OPC-Config>\nDataWriteRate:\nHttpPort:\nSSLPort: 0x\n</OPC-Config>\n",
       ConfigDefaults()},
      {"any non-zero HttpSupport", "<OPC-Config>\nHttpSupport: -1\n</OPC-Config>\n",
       with(ConfigDefaults(), [](Expected& e) { e.httpSupport = -1; })},
      {"nested OPC-Config is not top level", "<Other>\n<OPC-Config>\nLogUse: 1\n</OPC-Config>\n</Other>\n", resetOnly},
  };
  for (const Case& c : cases) {
    // gtest runs SetUp once per test, so it is repeated here; otherwise a row would inherit the
    // settings of the row before.
    SetUp();
    Load(c.content);
    Check(c.want, c.what);
  }
}

TEST_F(ServiceConfigTest, MissingFileOrFolderReadsNothing) {
  // Having no file works like an empty one: the log settings are reset and the other settings are
  // kept.
  LoadServiceConfigFile(svc_, text::Utf8ToUtf16((dir_.path() / "missing.cfg").string()));
  Check(Expected{}, "missing file");
  SetUp();
  LoadServiceConfigFile(svc_, std::nullopt);
  Check(Expected{}, "no data folder");
}

// Writes each code unit low byte first, so U+0441 becomes 41 04; with mark set, FF FE goes in
// front.
std::string Utf16LeBytes(const std::u16string& s, bool mark) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (char16_t c : s) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

TEST_F(ServiceConfigTest, SameSettingsFromEveryEncoding) {
  // The Cyrillic name tells the encodings apart, since the rest is ASCII: its ten letters take one
  // byte each in Windows-1251 and two in UTF-8. 0x3E8 is 3*256 + 14*16 + 8 = 1000.
  const std::u16string content =
      u"<OPC-Config>\r\nLogUse: 1\r\nDataWriteRate: 0x3E8\r\nSSLCertFile: сертификат.pem\r\n</OPC-Config>\r\n";
  Expected want = ConfigDefaults();
  want.logUse = 1;
  want.writeRate = 1000;
  want.certFile = "сертификат.pem";

  // The code page lives outside the fixture, so it is saved here and put back at the end;
  // otherwise the last row's Windows-1251 would stay in force for later tests.
  text::CodePage saved = text::GetAnsiCodePage();
  struct Case {
    const char* what;
    text::CodePage ansi;
    std::string bytes;
  } cases[] = {
      {"UTF-8 with mark", text::CodePage::Utf8, "\xEF\xBB\xBF" + text::Utf16ToUtf8(content)},
      {"UTF-16LE with mark", text::CodePage::Utf8, Utf16LeBytes(content, true)},
      {"UTF-16LE without mark", text::CodePage::Utf8, Utf16LeBytes(content, false)},
      {"ANSI UTF-8", text::CodePage::Utf8, text::Utf16ToUtf8(content)},
      {"ANSI Windows-1251", text::CodePage::Windows1251, text::Utf16ToBytes(content, text::CodePage::Windows1251)},
  };
  for (const Case& c : cases) {
    // Must come before Load, because it decides how bytes without a mark are decoded.
    text::SetAnsiCodePage(c.ansi);
    SetUp();
    Load(c.bytes);
    Check(want, c.what);
  }
  text::SetAnsiCodePage(saved);
}

// The content holds two OPC-Layers elements, with two layers and one. Two loads call the seam
// twice, so only the first element is handed over, and the list ends with 2 entries instead of 4,
// so the second load did not append.
TEST_F(ServiceConfigTest, LayerListIsRebuiltOnEveryLoad) {
  int reads = 0;
  svc_.seams.readLayerList = [&](ServiceObject& s, const ConfigNode& layers) {
    ++reads;
    EXPECT_TRUE(s.model.layers.empty());  // emptied before
    for (ConfigNode* n = layers.firstChild; n; n = n->nextSibling) {
      s.model.layers.emplace_back();
      s.model.layers.back().path = n->GetAttribute(u"Path");
    }
  };
  // Stands for a server known from before; the load must drop it along with the layers, though the
  // seam never touches it.
  svc_.model.servers.push_back(std::make_unique<UaServerRecord>());
  const std::string content =
      "<OPC-Layers>\n<Layer>\nPath: a.map\n</Layer>\n<Layer>\nPath: b.map\n</Layer>\n</OPC-Layers>\n"
      "<OPC-Layers>\n<Layer>\nPath: c.map\n</Layer>\n</OPC-Layers>\n";
  Load(content);
  Load(content);
  EXPECT_EQ(reads, 2);
  ASSERT_EQ(svc_.model.layers.size(), 2u);
  EXPECT_EQ(svc_.model.layers[1].path, u"b.map");
  EXPECT_TRUE(svc_.model.servers.empty());
}

TEST_F(ServiceConfigTest, LogBasePath) {
  std::u16string beside;
  ASSERT_TRUE(MakeModulePath(u"QiroOPCService", beside));
  const std::u16string folder = text::Utf8ToUtf16((dir_.path() / "QiroOPCService").string());

  // First load of a run: the program folder.
  svc_.log.logBasePath.clear();
  LoadServiceConfigFile(svc_, std::nullopt);
  EXPECT_EQ(svc_.log.logBasePath, beside);

  // A later load whose base names a folder logs into that folder.
  fs::create_directory(dir_.path() / "QiroOPCService");
  svc_.log.logBasePath = folder;
  LoadServiceConfigFile(svc_, std::nullopt);
  // The base is a folder plus the start of a file name, so the service name is appended even
  // though the folder is itself called QiroOPCService.
  EXPECT_EQ(svc_.log.logBasePath, folder + u"/QiroOPCService");

  // A file of that name is no folder.
  fs::remove(dir_.path() / "QiroOPCService");
  WriteFileBytes(dir_.path() / "QiroOPCService", "not a folder");
  svc_.log.logBasePath = folder;
  LoadServiceConfigFile(svc_, std::nullopt);
  EXPECT_EQ(svc_.log.logBasePath, beside);
}

// A key file that exists but cannot be used: one line per load, with its
// path and without its content.
TEST_F(ServiceConfigTest, UnusableScrambleKeyFileIsLoggedOncePerLoad) {
  win32::testing::TempRoot root;
  const fs::path keyFolder = fs::path(root.path()) / "var/lib/Qiro/QiroOPCService";
  fs::create_directories(keyFolder);
  // One 16-character pattern three times over, so a logged third of the key is enough to be found.
  WriteFileBytes(keyFolder / "QiroOPCService.key", "0123456789abcdef0123456789abcdef0123456789abcdef");
  const fs::path logs = dir_.path() / "logs";
  fs::create_directory(logs);
  // Joins all log files, counts the message and checks each time that the key text is absent. It
  // neither flushes nor closes the log, so the lines must be in the file once Load returns.
  auto loggedLines = [&] {
    std::string all;
    for (const auto& entry : fs::directory_iterator(logs)) all += ReadFileBytes(entry.path());
    size_t count = 0;
    for (size_t at = all.find("Scrambling key file"); at != std::string::npos;
         at = all.find("Scrambling key file", at + 1))
      ++count;
    EXPECT_EQ(all.find("0123456789abcdef"), std::string::npos) << "the key stays out of the log";
    return count;
  };

  for (size_t load = 1; load <= 2; ++load) {
    // A load turns this folder into a file base inside it, so the folder has to be set again each
    // time.
    svc_.log.logBasePath = text::Utf8ToUtf16(logs.string());
    Load("<OPC-Config>\nLogUse: 1\n</OPC-Config>\n");
    EXPECT_EQ(loggedLines(), load);
  }
  fs::remove(keyFolder / "QiroOPCService.key");
  svc_.log.logBasePath = text::Utf8ToUtf16(logs.string());
  Load("<OPC-Config>\nLogUse: 1\n</OPC-Config>\n");
  EXPECT_EQ(loggedLines(), 2u) << "no key file is nothing to report";
  CloseLog(svc_.log);
}

TEST_F(ServiceConfigTest, AServiceRunLogsIntoThePlatformLogFolderWhenItExists) {
  TempFolder root;
  setenv("QIRO_ROOT", root.path().c_str(), 1);
  std::u16string beside;
  ASSERT_TRUE(MakeModulePath(u"QiroOPCService", beside));
  const fs::path logFolder = root.path() / "var/log/QiroOPCService";

  // The second load of a service run, no log folder: beside the program.
  svc_.log.logBasePath = beside;
  LoadServiceConfigFile(svc_, std::nullopt);
  EXPECT_EQ(svc_.log.logBasePath, beside);

  ASSERT_TRUE(CreateServiceLogFolder());
  EXPECT_EQ(fs::status(logFolder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(Utf16ToUtf8(ServiceLogFolder()), logFolder.string());
  // The same starting base as before, so the new folder is what must change the result.
  svc_.log.logBasePath = beside;
  LoadServiceConfigFile(svc_, std::nullopt);
  EXPECT_EQ(Utf16ToUtf8(svc_.log.logBasePath), (logFolder / "QiroOPCService").string());

  // A first load (a foreground run) never uses it.
  svc_.log.logBasePath.clear();
  // The folder still exists, so it is the empty base alone that makes this load choose the
  // program's path.
  LoadServiceConfigFile(svc_, std::nullopt);
  EXPECT_EQ(svc_.log.logBasePath, beside);
  unsetenv("QIRO_ROOT");
}

// A configuration file that is there but is no regular file of a sensible
// size is refused at once (never waited on, never read whole) with a line
// naming it and the reason, whatever the log settings.
TEST_F(ServiceConfigTest, AFileThatIsNoSensibleConfigurationIsRefusedWithALine) {
  const fs::path logs = dir_.path() / "logs";
  fs::create_directory(logs);
  const fs::path fifo = dir_.path() / "fifo.cfg";
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // loader that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir_.path() / "zero.cfg";
  // Reading this device to its end would never finish, and the check has to judge the target, not
  // the link.
  fs::create_symlink("/dev/zero", zero);
  // Settings at its start, then (sparse) zeros beyond the cap.
  const fs::path big = dir_.path() / "big.cfg";
  WriteFileBytes(big, "<OPC-Config>\nLogUse: 1\nDataWriteRate: 500\n</OPC-Config>\n");
  // 64 << 20 is 67108864, the cap named in the message, so one more byte is the least that exceeds
  // it.
  fs::resize_file(big, (64u << 20) + 1);
  const struct {
    fs::path file;
    std::string reason;
  } cases[] = {{fifo, "not a regular file"}, {zero, "not a regular file"}, {big, "larger than 67108864 bytes"}};
  for (const auto& c : cases) {
    SetUp();
    svc_.log.logBasePath = text::Utf8ToUtf16(logs.string());
    LoadServiceConfigFile(svc_, text::Utf8ToUtf16(c.file.string()));
    // LogUse is 0 after these loads, yet the line must still be logged. A rate of 500 would show
    // that the start of the big file had been taken.
    Check(Expected{}, c.file.string());
    CloseLog(svc_.log);
    std::string all;
    for (const auto& entry : fs::directory_iterator(logs)) all += ReadFileBytes(entry.path());
    EXPECT_NE(all.find("Configuration \"" + c.file.string() + "\" not read: " + c.reason), std::string::npos) << all;
  }
}

// A file whose bytes are no configuration document of the service is
// refused whole with a line that names it and the reason, at level 1 and on
// stderr, whatever the log settings; nothing of it is taken.
TEST_F(ServiceConfigTest, ADocumentThatCannotBeReadIsReportedWithItsReason) {
  const fs::path logs = dir_.path() / "logs";
  fs::create_directory(logs);
  // Opens elements without closing them; the rows that are read show that missing end tags are
  // accepted.
  auto nested = [](int depth, const std::string& inside) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<E>\n";
    return text + inside;
  };
  // Leaves OPC-Config open, so appended elements lie inside it and count one level more: 1 + 256 =
  // 257 is refused, 1 + 249 = 250 is read.
  const std::string settings = "<OPC-Config>\nLogUse: 3\nDataWriteRate: 500\n";
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(char((i * 7919) >> 3));
  const std::string utf16 = Utf16LeBytes(u"<OPC-Config>\r\nLogUse: 3\r\n</OPC-Config>\r\n", true);
  // The terminators are built as std::string(n, '\0'), since a plain literal would end at the 0.
  // One 0 character at the end is accepted in either encoding, but text after it gets the document
  // refused.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;  // empty: read
  } cases[] = {
      {"300 deep", nested(300, settings), "elements nested deeper than 256"},
      {"100 000 deep", nested(100000, ""), "elements nested deeper than 256"},
      {"257 deep inside OPC-Config", settings + nested(256, ""), "elements nested deeper than 256"},
      {"4 KB of binary", binary, "not text"},
      {"empty", "", "empty"},
      {"UTF-16 of an odd length", utf16 + "\n", "UTF-16 text of an odd number of bytes"},
      {"no element", "LogUse: 3\n# nothing else\n", "no \"OPC-Layers\" or \"OPC-Config\" element"},
      {"not this program's document", "<QiroOPC>\n" + settings + "</QiroOPC>\n",
       "no \"OPC-Layers\" or \"OPC-Config\" element"},
      {"250 deep inside OPC-Config", settings + nested(249, ""), ""},
      {"UTF-16", utf16, ""},
      {"UTF-8 and its stored terminator", settings + std::string(1, '\0'), ""},
      {"UTF-16 and its stored terminator", utf16 + std::string(2, '\0'), ""},
      {"text after a 0", settings + std::string(1, '\0') + "</OPC-Config>\n", "not text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs an empty folder, because the position check at the end expects the row's line
    // to be the first one logged.
    for (const auto& entry : fs::directory_iterator(logs)) fs::remove(entry.path());
    SetUp();
    svc_.log.logBasePath = text::Utf8ToUtf16(logs.string());
    ::testing::internal::CaptureStderr();
    Load(c.bytes);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    CloseLog(svc_.log);
    std::string logged;
    for (const auto& entry : fs::directory_iterator(logs)) logged += ReadFileBytes(entry.path());
    const std::string line =
        "Configuration \"" + (dir_.path() / "QiroOPCService.cfg").string() + "\" not read: " + c.reason;
    // A document that is read: its LogUse of 3 must arrive and no refusal may appear. Check is not
    // used, because not all of these rows set DataWriteRate.
    if (c.reason.empty()) {
      EXPECT_EQ(svc_.log.LogUse, 3);
      EXPECT_EQ(printed.find("not read"), std::string::npos) << printed;
      EXPECT_EQ(logged.find("not read"), std::string::npos) << logged;
      continue;
    }
    Check(Expected{}, c.what);
    EXPECT_EQ(printed, line + "\n");
    // Level 1: date and time.
    EXPECT_NE(logged.find(" opcsvc: " + line + " \r\n"), std::string::npos) << logged;
    // A date like 05.03.2024, a space and a time like 14:07:09 make 10 + 1 + 8 = 19 characters, so
    // nothing else stands before the tag.
    EXPECT_EQ(logged.find(" opcsvc: "), 19u) << logged;
  }
}

// Calls LoadServiceConfig, which is given no path and must find the file itself below QIRO_ROOT.
TEST(LoadServiceConfig, ReadsTheFileInTheDataFolder) {
  TempFolder root;
  setenv("QIRO_ROOT", root.path().c_str(), 1);
  fs::path folder = root.path() / "var/lib/Qiro/QiroOPCService";
  fs::create_directories(folder);
  WriteFileBytes(folder / "QiroOPCService.cfg", "<OPC-Config>\nLogPeriod: 9\n</OPC-Config>\n");
  ServiceObject svc;
  LoadServiceConfig(svc);
  unsetenv("QIRO_ROOT");
  EXPECT_EQ(svc.log.LogPeriod, 9);
}

}  // namespace
}  // namespace qiro::service
