/*
 * Runs the service configuration through loading, repair, saving and reloading on real files. A
 * load fills a holder with a document whose passwords are plain, and normally writes the repaired
 * text back with passwords scrambled; a save does the same on demand. The tests therefore compare
 * two views, the holder's document and a separate parse of the file's bytes. Other cases make the
 * file unreadable, refused, unwritable or changed by another holder, and check that its content is
 * not lost. Each test has its own folder and its own root for the scrambling key.
 */
#include "common/config/ServiceConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/config/PasswordScramble.h"
#include "common/config/SafeFile.h"
#include "common/config/ScrambleKey.h"
#include "common/config/tests/TestFiles.h"
#include "common/doc/ConfigReader.h"
#include "platform/text/Text.h"
#include "platform/win32/tests/TempRoot.h"

namespace qiro {
namespace {

using testing::FileSizeLimit;
using testing::Lines;
using testing::ModeOf;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;
using text::U;

// The UTF-8 byte order mark, which begins each file the service writes.
const std::string kMark = "\xEF\xBB\xBF";

std::string Utf8(const char16_t* s) { return text::Utf16ToUtf8(s); }

// Lists the children of the layers element that the service itself would use. The pointers belong
// to the document and end with it; a document without that element gives an empty list.
std::vector<ConfigNode*> Layers(const ConfigTree* document) {
  std::vector<ConfigNode*> layers;
  ConfigNode* element = FindServiceLayers(document);
  for (ConfigNode* n = element ? element->firstChild : nullptr; n; n = n->nextSibling) layers.push_back(n);
  return layers;
}

// Keeps the order and the spelling of the file, so both a reordered element and a renamed one
// would show.
std::vector<std::string> TopLevelNames(const ConfigTree* document) {
  std::vector<std::string> names;
  for (ConfigNode* n = document->firstChild; n; n = n->nextSibling) names.push_back(Utf8(n->GetName()));
  return names;
}

class ServiceConfigFile : public ::testing::Test {
 protected:
  // The scrambling key is looked for in a data folder of the test's own.
  ServiceConfigFile() { ReloadProcessScrambler(); }

  // Members are built before the constructor's body runs, so the temporary root is in place when
  // the scrambler looks for its key.
  win32::testing::TempRoot root_;
  std::string path() const { return dir_ / std::string(kServiceConfigFileName); }

  // Each call starts with a fresh holder, as a program start would. The load's result is not
  // checked here, since many tests want it to go wrong and then look at the holder's state.
  ServiceConfigHolder Load() {
    ServiceConfigHolder holder(path());
    LoadServiceConfigDocument(holder);
    return holder;
  }

  // The file as the service reads it.
  ConfigNodePtr FileDocument() const {
    const std::string bytes = ReadBytes(path());
    ConfigNodePtr document = MakeConfigTree();
    // Parsed without the service's own load step, so passwords appear here as stored and nothing
    // is repaired.
    LoadConfigTree(document.get(), kConfigDetectEncoding, bytes.data(), uint32_t(bytes.size()));
    return document;
  }

  std::u16string FilePasswordOfLayer(size_t index) const {
    ConfigNodePtr document = FileDocument();
    // at() throws for a layer that is not there, which fails the test. The returned string is a
    // copy, as the document ends with this function.
    return Layers(document.get()).at(index)->GetAttribute(kLayerPassword);
  }

  static std::u16string Descrambled(const std::u16string& value) {
    std::u16string out = u"<failed>";
    // A plain value fails here too: the result must be Descrambled, so a password left in clear
    // cannot pass.
    EXPECT_EQ(DescramblePassword(value, out), DescrambleResult::Descrambled) << Utf8(value.c_str());
    return out;
  }

  TempFolder dir_;
};

TEST_F(ServiceConfigFile, MissingFileIsCreatedOwnerOnlyWithDefaults) {
  ::chmod(dir_.path().c_str(), 0700);
  ServiceConfigHolder holder = Load();
  EXPECT_EQ(holder.fileState, ServiceConfigFileState::Created);
  EXPECT_TRUE(holder.writtenAtLoad);
  // Both elements are written even though the layers are empty, and the parameters get their
  // defaults in this fixed order.
  EXPECT_EQ(ReadBytes(path()),
            kMark + Lines({"<OPC-Layers>", "</OPC-Layers>", "<OPC-Config>", "    DataWriteRate: 5000", "    LogUse: 1",
                           "    LogPeriod: 14", "    Debug: 0", "</OPC-Config>"}));
  EXPECT_EQ(ModeOf(path()), 0600u);
}

// Values are rewritten as decimal numbers: 0x7D0 is 7*256 + 13*16 = 2000. Text without digits
// gives 0, while a bare "0x" falls back to the default 14. The unknown key stays in its place, and
// the missing layers element is added at the end.
TEST_F(ServiceConfigFile, ParametersAreNormalisedInPlace) {
  WriteBytes(path(), Lines({"<OPC-Config>", "Debug: 3", "DataWriteRate: 0x7D0", "LogUse: abc", "LogPeriod: 0x",
                            "SSLCertFile: /etc/cert.pem", "</OPC-Config>"}));
  Load();
  EXPECT_EQ(ReadBytes(path()), kMark + Lines({"<OPC-Config>", "    Debug: 3", "    DataWriteRate: 2000",
                                              "    LogUse: 0", "    LogPeriod: 14", "    SSLCertFile: /etc/cert.pem",
                                              "</OPC-Config>", "<OPC-Layers>", "</OPC-Layers>"}));
}

// Too large a number stops at 2147483647, the greatest 32-bit signed value; leading digits count
// and the rest is dropped; an empty value takes the default. Keys match without regard to case, so
// "logUSE" is found as LogUse.
TEST_F(ServiceConfigFile, NumberRulesOfTheParameters) {
  const struct {
    const char* line;
    const char16_t* key;
    const char16_t* expected;
  } cases[] = {
      {"DataWriteRate: 0x7D0", kDataWriteRate, u"2000"},
      {"DataWriteRate: 99999999999", kDataWriteRate, u"2147483647"},
      {"DataWriteRate: 12abc", kDataWriteRate, u"12"},
      {"LogPeriod:", kLogPeriod, u"14"},
      {"Debug: -5", kDebug, u"-5"},
      {"logUSE: 7", kLogUse, u"7"},
  };
  for (const auto& c : cases) {
    // The file is overwritten for each row, so no row sees what an earlier load wrote.
    WriteBytes(path(), Lines({"<OPC-Config>", c.line, "</OPC-Config>"}));
    ServiceConfigHolder holder = Load();
    EXPECT_EQ(std::u16string(FindServiceParams(holder.document.get())->GetAttribute(c.key)), c.expected) << c.line;
  }
}

TEST_F(ServiceConfigFile, PasswordsArePlainInMemoryAndScrambledInTheFile) {
  // Three kinds of layer: a password in clear, no password line at all, and an empty one.
  WriteBytes(path(), Lines({"<OPC-Layers>", "<Layer>", "Path: qiro://host/a", "WinLogin: false", "UserName: op",
                            "Password: typed by hand", "</Layer>", "<Layer>", "Path: /maps/b.lay", "WinLogin: true",
                            "</Layer>", "<Layer>", "Password:", "</Layer>", "</OPC-Layers>"}));
  ::chmod(path().c_str(), 0640);
  ServiceConfigHolder holder = Load();
  std::vector<ConfigNode*> layers = Layers(holder.document.get());
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(std::u16string(layers[0]->GetAttribute(kLayerPassword)), u"typed by hand");
  // The load has already rewritten the file, so the clear text is gone from it before any explicit
  // save.
  const std::u16string stored = FilePasswordOfLayer(0);
  EXPECT_TRUE(HasScrambleMarker(stored));
  EXPECT_EQ(Descrambled(stored), u"typed by hand");
  EXPECT_EQ(ModeOf(path()), 0640u) << "mode of an existing file kept";

  ConfigNodePtr file = FileDocument();
  // No password line is invented for a layer without one, and an empty password stays empty;
  // scrambling it would give a marker and a 16-byte block.
  EXPECT_EQ(Layers(file.get())[1]->FindChild(kFindAttributes, kLayerPassword), nullptr);
  EXPECT_EQ(std::u16string(Layers(file.get())[2]->GetAttribute(kLayerPassword)), u"");

  layers[0]->SetAttribute(kLayerPassword, u"Новый пароль");
  ASSERT_TRUE(SaveServiceConfigDocument(holder));
  ASSERT_TRUE(SaveServiceConfigDocument(holder));  // saving twice scrambles once
  // Saving scrambles for the file alone; the document in memory must be plain again afterwards, or
  // the second save would work on scrambled text.
  EXPECT_EQ(std::u16string(layers[0]->GetAttribute(kLayerPassword)), U("Новый пароль"));
  EXPECT_EQ(Descrambled(FilePasswordOfLayer(0)), U("Новый пароль"));
  EXPECT_EQ(ReadBytes(path()).find("Новый"), std::string::npos) << "no password in clear";

  // The next start reads it back plain.
  ServiceConfigHolder again = Load();
  EXPECT_EQ(std::u16string(Layers(again.document.get())[0]->GetAttribute(kLayerPassword)), U("Новый пароль"));
}

// The cut to 63 bytes happens in memory as well, so the running program and the next start use the
// same password.
TEST_F(ServiceConfigFile, LongPasswordIsCutAsStored) {
  const std::string seventy(70, 'p');
  WriteBytes(path(), Lines({"<OPC-Layers>", "<Layer>", ("Password: " + seventy).c_str(), "</Layer>", "</OPC-Layers>"}));
  ServiceConfigHolder holder = Load();
  const std::u16string cut(63, u'p');
  EXPECT_EQ(Descrambled(FilePasswordOfLayer(0)), cut);
  EXPECT_EQ(std::u16string(Layers(holder.document.get())[0]->GetAttribute(kLayerPassword)), cut);
}

TEST_F(ServiceConfigFile, EncodingsAreRewrittenAsUtf8WithMark) {
  const std::u16string text = U("<OPC-Layers>\r\n<Layer>\r\nPath: /карты/слой.lay\r\n</Layer>\r\n</OPC-Layers>\r\n");
  std::string utf16;
  // Low byte first: the letter U+043A becomes 3A 04.
  for (char16_t c : text) utf16 += {char(c & 0xFF), char(c >> 8)};
  const struct {
    const char* name;
    std::string bytes;
    // Code page in force during the load; it decides how the Windows-1251 row is read, which has
    // no mark.
    text::CodePage ansi;
  } cases[] = {
      {"UTF-16LE with mark", "\xFF\xFE" + utf16, text::CodePage::Utf8},
      {"UTF-16LE without mark", utf16, text::CodePage::Utf8},
      {"UTF-8 without mark", text::Utf16ToUtf8(text), text::CodePage::Utf8},
      {"Windows-1251", text::Utf16ToBytes(text, text::CodePage::Windows1251), text::CodePage::Windows1251},
  };
  for (const auto& c : cases) {
    text::SetAnsiCodePage(c.ansi);
    WriteBytes(path(), c.bytes);
    Load();
    // The setting is global to the process, so it is put back before anything is checked or
    // another test runs.
    text::SetAnsiCodePage(text::CodePage::Utf8);
    const std::string written = ReadBytes(path());
    EXPECT_EQ(written.substr(0, 3), kMark) << c.name;
    // The search text also covers the indentation of 4 and 8 blanks and the CR LF line ends.
    EXPECT_NE(written.find("    <Layer>\r\n        Path: /карты/слой.lay\r\n"), std::string::npos) << c.name;
  }
}

// "opc-layers" is the same name as "OPC-Layers", since case does not count, and so it is the
// second of its kind here. Elements after the first of a name are carried through as they stand:
// no scrambling, no number repair, no defaults.
TEST_F(ServiceConfigFile, OtherElementsStayAndTheFirstOfEachNameCounts) {
  WriteBytes(path(), Lines({"<Other>",       "x: 1",         "</Other>",    "<OPC-Config>",     "LogUse: 0",
                            "</OPC-Config>", "<OPC-Layers>", "<Layer>",     "Password: first",  "</Layer>",
                            "</OPC-Layers>", "<opc-layers>", "<Layer>",     "Password: second", "</Layer>",
                            "</opc-layers>", "<OPC-Config>", "LogUse: 0x1", "</OPC-Config>",    "<Tail>",
                            "</Tail>"}));
  ServiceConfigHolder holder = Load();
  ConfigNodePtr file = FileDocument();
  EXPECT_EQ(TopLevelNames(file.get()),
            (std::vector<std::string>{"Other", "OPC-Config", "OPC-Layers", "opc-layers", "OPC-Config", "Tail"}));
  EXPECT_EQ(std::u16string(file->firstChild->GetAttribute(u"x")), u"1");
  EXPECT_EQ(Descrambled(FilePasswordOfLayer(0)), u"first");
  // Steps on by sibling, because the search by name would return the first element again.
  ConfigNode* secondLayers = FindServiceLayers(file.get())->nextSibling;
  EXPECT_EQ(std::u16string(secondLayers->firstChild->GetAttribute(kLayerPassword)), u"second");
  ConfigNode* firstParams = FindServiceParams(file.get());
  // The first parameter element lacked this key and received the default; the 0 passed here would
  // show if it had not.
  EXPECT_EQ(firstParams->GetAttributeInt(kDataWriteRate, 0), 5000);
  ConfigNode* secondParams = secondLayers->nextSibling;
  EXPECT_EQ(std::u16string(secondParams->GetAttribute(kLogUse)), u"0x1");
  EXPECT_EQ(secondParams->FindChild(kFindAttributes, kDataWriteRate), nullptr);
}

// Three separate reasons to refuse: a holder that was not loaded, a holder without a path, and a
// file that vanished after the load.
TEST_F(ServiceConfigFile, SaveRefusesWithoutDocumentPathOrFile) {
  ServiceConfigHolder unloaded(path());
  EXPECT_FALSE(SaveServiceConfigDocument(unloaded));

  ServiceConfigHolder noPath;
  LoadServiceConfigDocument(noPath);
  EXPECT_EQ(noPath.fileState, ServiceConfigFileState::NoPath);
  ASSERT_NE(FindServiceParams(noPath.document.get()), nullptr) << "repaired in memory";
  EXPECT_FALSE(SaveServiceConfigDocument(noPath));

  ServiceConfigHolder holder = Load();
  // Removed behind the holder's back, so the save meets a path that it knew as an existing file.
  ASSERT_EQ(::unlink(path().c_str()), 0);
  std::string why;
  EXPECT_FALSE(SaveServiceConfigDocument(holder, &why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(dir_.EntryCount(), 0u) << "a missing file is not created by a save";
}

// Here the holder still gets a usable document of defaults, but saving it is refused, since it
// would replace content that nobody has seen.
TEST_F(ServiceConfigFile, FileThatCannotBeReadIsNeverTouched) {
  // A folder in place of the file, and a file too large to be a configuration.
  ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
  ServiceConfigHolder folder = Load();
  EXPECT_EQ(folder.fileState, ServiceConfigFileState::Unreadable);
  EXPECT_NE(FindServiceLayers(folder.document.get()), nullptr);
  std::string why;
  EXPECT_FALSE(SaveServiceConfigDocument(folder, &why));
  // The reason refers to the load, not to the present state of the path: the refusal is remembered
  // in the holder.
  EXPECT_EQ(why, "the file was not read when the program started");
  ASSERT_EQ(::rmdir(path().c_str()), 0);

  WriteBytes(path(), Lines({"<OPC-Config>", "Debug: 1", "</OPC-Config>"}));
  // One mebibyte over the greatest size accepted.
  const off_t largeSize = off_t(kMaxConfigDocumentBytes) + (1 << 20);
  ASSERT_EQ(::truncate(path().c_str(), largeSize), 0);  // sparse
  ServiceConfigHolder large = Load();
  EXPECT_EQ(large.fileState, ServiceConfigFileState::Unreadable);
  EXPECT_EQ(large.refusal, U("larger than " + std::to_string(kMaxConfigDocumentBytes) + " bytes"));
  EXPECT_FALSE(large.writtenAtLoad);
  EXPECT_FALSE(SaveServiceConfigDocument(large));
  struct stat st {};
  ::stat(path().c_str(), &st);
  EXPECT_EQ(st.st_size, largeSize);
  // 14 characters are the first line with its CR LF. Size and beginning together show that the
  // file was left alone, without reading all of it.
  std::string head(14, '\0');
  std::ifstream(path(), std::ios::binary).read(head.data(), 14);
  EXPECT_EQ(head, "<OPC-Config>\r\n");
  ASSERT_EQ(::unlink(path().c_str()), 0);

  // A FIFO nobody writes is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  ServiceConfigHolder fifo = Load();
  EXPECT_EQ(fifo.fileState, ServiceConfigFileState::Unreadable);
  EXPECT_FALSE(SaveServiceConfigDocument(fifo));
}

// The limit equals the size of the original. The new text is longer, with a 3-byte mark,
// indentation and a scrambled password, so writing it fails partway.
TEST_F(ServiceConfigFile, FailedWriteKeepsOldFileAndPlainMemory) {
  const std::string original = Lines({"<OPC-Layers>", "<Layer>", "Password: secret", "</Layer>", "</OPC-Layers>",
                                      "<OPC-Config>", "DataWriteRate: 0x7D0", "</OPC-Config>"});
  WriteBytes(path(), original);
  // Declared outside the scope of the limit because the last save below uses the same holder.
  ServiceConfigHolder holder;
  {
    FileSizeLimit limit(original.size());
    holder = Load();
    EXPECT_EQ(holder.fileState, ServiceConfigFileState::Read);
    EXPECT_FALSE(holder.writtenAtLoad);
    std::string why;
    EXPECT_FALSE(SaveServiceConfigDocument(holder, &why));
    // Removing the temporary file comes after the failed write and could overwrite errno, so the
    // reason has to be taken first.
    EXPECT_EQ(why, "File too large") << "the write's reason, not the clean-up's";
  }
  EXPECT_EQ(ReadBytes(path()), original);
  EXPECT_EQ(dir_.EntryCount(), 1u) << "no temporary file left";
  // The failed write leaves the document as loaded and repaired: the password is plain and 0x7D0
  // has become 2000. The same holder can be saved once writing works again.
  ConfigNode* layer = Layers(holder.document.get())[0];
  EXPECT_EQ(std::u16string(layer->GetAttribute(kLayerPassword)), u"secret");
  EXPECT_EQ(FindServiceParams(holder.document.get())->GetAttributeInt(kDataWriteRate, 0), 2000);

  ASSERT_TRUE(SaveServiceConfigDocument(holder));
  EXPECT_EQ(Descrambled(FilePasswordOfLayer(0)), u"secret");
}

// One value has a character outside the alphabet and the other is a marker without a body. Both
// must come back exactly, even in the case of the marker's letters; scrambling them again would
// bury the original value under a second layer.
TEST_F(ServiceConfigFile, UndecodablePasswordIsKeptAsItWas) {
  WriteBytes(path(), Lines({"<OPC-Layers>", "<Layer>", "Password: $qs3$damaged!", "</Layer>", "<Layer>",
                            "Password: $QS3$", "</Layer>", "</OPC-Layers>"}));
  ServiceConfigHolder holder = Load();
  std::vector<ConfigNode*> layers = Layers(holder.document.get());
  EXPECT_EQ(std::u16string(layers[0]->GetAttribute(kLayerPassword)), u"$qs3$damaged!");
  EXPECT_TRUE(IsPasswordKeptScrambled(layers[0]));
  EXPECT_TRUE(IsPasswordKeptScrambled(layers[1]));
  ASSERT_TRUE(SaveServiceConfigDocument(holder));
  EXPECT_EQ(FilePasswordOfLayer(0), u"$qs3$damaged!");
  EXPECT_EQ(FilePasswordOfLayer(1), u"$QS3$");

  // A password typed over it is a new password and is scrambled.
  layers[0]->SetAttribute(kLayerPassword, u"replaced");
  // The mark for a kept value depends on its text, so setting a new password ends it without a
  // further call.
  EXPECT_FALSE(IsPasswordKeptScrambled(layers[0]));
  ASSERT_TRUE(SaveServiceConfigDocument(holder));
  EXPECT_EQ(Descrambled(FilePasswordOfLayer(0)), u"replaced");
  // The neighbouring layer was not edited and keeps its old text through a second save.
  EXPECT_EQ(FilePasswordOfLayer(1), u"$QS3$");
}

TEST_F(ServiceConfigFile, DocumentNestedTooDeepIsKeptWhole) {
  std::string text = Lines({"<OPC-Layers>", "<Layer>", "Password: secret", "</Layer>", "</OPC-Layers>"});
  // One level more than the parser accepts; the elements need no closing tags to exceed the limit.
  for (int i = 0; i < kConfigMaxDepth + 1; ++i) text += "<Deep>\r\n";
  WriteBytes(path(), text);
  ServiceConfigHolder holder = Load();
  EXPECT_EQ(holder.fileState, ServiceConfigFileState::Refused);
  EXPECT_FALSE(holder.writtenAtLoad);
  // The well-formed layer in front of the deep part is dropped as well, so a half-read document
  // can never be taken for the whole one.
  EXPECT_TRUE(Layers(holder.document.get()).empty()) << "nothing of the text is taken";
  EXPECT_NE(FindServiceParams(holder.document.get()), nullptr);
  EXPECT_EQ(ReadBytes(path()), text);
  // A save writes only once the text is kept beside it.
  ASSERT_TRUE(SaveServiceConfigDocument(holder));
  EXPECT_EQ(holder.keptCopy, path() + ".refused");
  EXPECT_EQ(ReadBytes(holder.keptCopy), text);
}

// A file the service does not read is judged alike here: not written at
// load, the reason kept; the first save keeps it as an owner-only copy
// beside it (never over an earlier copy), later saves keep none.
TEST_F(ServiceConfigFile, FileTheServiceDoesNotReadIsKeptAsACopyAtTheFirstSave) {
  const std::string layers =
      Lines({"<OPC-Layers>", "<Layer>", "Path: /maps/water.qlayer", "</Layer>", "</OPC-Layers>"});
  std::string utf16be = "\xFE\xFF";
  // High byte first, which is 0 for these ASCII characters.
  for (char c : layers) utf16be += {'\0', c};
  const struct {
    const char* what;
    std::string bytes;
    const char16_t* refusal;
  } cases[] = {
      {"UTF-16 big-endian with mark", utf16be, u"not text"},
      {"a 0 byte after the first line", "<OPC-Layers>\r\n" + std::string(1, '\0') + layers.substr(14), u"not text"},
      {"neither element", Lines({"<Layers>", "<Layer>", "Path: /maps/water.qlayer", "</Layer>", "</Layers>"}),
       u"no \"OPC-Layers\" or \"OPC-Config\" element"},
  };
  ::chmod(dir_.path().c_str(), 0700);
  // Takes the first name for a copy, so the service must move on to ".refused-2".
  WriteBytes(path() + ".refused", "an earlier copy");
  // Counts the copies present, starting with the earlier one; the number after the next increment
  // is also the suffix of the next name.
  int copies = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path(), c.bytes);
    // The loop reuses the path, and a new holder makes each row a first save of its own.
    ServiceConfigHolder holder = Load();
    EXPECT_EQ(holder.fileState, ServiceConfigFileState::Refused);
    EXPECT_EQ(holder.refusal, c.refusal);
    EXPECT_FALSE(holder.writtenAtLoad);
    EXPECT_TRUE(Layers(holder.document.get()).empty());
    EXPECT_EQ(ReadBytes(path()), c.bytes);

    ASSERT_TRUE(SaveServiceConfigDocument(holder));
    const std::string copy = path() + ".refused-" + std::to_string(++copies);
    EXPECT_EQ(holder.keptCopy, copy);
    EXPECT_EQ(ReadBytes(copy), c.bytes);
    // The refused text may hold passwords, so its copy is readable by the owner alone.
    EXPECT_EQ(ModeOf(copy), 0600u);
    EXPECT_EQ(ReadBytes(path() + ".refused"), "an earlier copy");
    EXPECT_NE(ReadBytes(path()).find("<OPC-Config>"), std::string::npos);
    // From here on the holder counts as having read the file, which is why the next save makes no
    // copy.
    EXPECT_EQ(holder.fileState, ServiceConfigFileState::Read);
    ASSERT_TRUE(SaveServiceConfigDocument(holder));
    EXPECT_TRUE(holder.keptCopy.empty()) << "the file holds the document now";
  }
  // Four copies, the earlier one and three from the rows, plus the configuration itself.
  EXPECT_EQ(dir_.EntryCount(), size_t(copies) + 1);
}

// A copy that cannot be made stops the save: the refused file stays.
TEST_F(ServiceConfigFile, RefusedFileStaysWhenNoCopyCanBeKept) {
  const std::string bytes = "<OPC-Layers>\r\n" + std::string(1, '\0') + "<Layer>\r\n";
  WriteBytes(path(), bytes);
  ServiceConfigHolder holder = Load();
  ASSERT_EQ(holder.fileState, ServiceConfigFileState::Refused);
  {
    // Small enough to stop the copy, which is made before the configuration is touched.
    FileSizeLimit limit(4);
    std::string why;
    EXPECT_FALSE(SaveServiceConfigDocument(holder, &why));
    // The message names the step that failed and then the system's reason.
    EXPECT_EQ(why, "the file the service does not read could not be kept as a copy: File too large");
  }
  EXPECT_EQ(ReadBytes(path()), bytes);
  EXPECT_EQ(dir_.EntryCount(), 1u) << "no part of a copy left";
}

// Two programs with the file loaded: once one has saved, the other sees that
// the file changed since it read it, until it writes the file itself.
TEST_F(ServiceConfigFile, AChangeByAnotherProgramIsSeen) {
  // The first load creates the file and the second reads what the first wrote, so both holders
  // start from the same content.
  ServiceConfigHolder first = Load();
  ServiceConfigHolder second = Load();
  EXPECT_FALSE(ServiceConfigChangedOnDisk(first));
  EXPECT_FALSE(ServiceConfigChangedOnDisk(second));

  FindServiceParams(first.document.get())->SetAttributeInt(kDataWriteRate, 3000);
  ASSERT_TRUE(SaveServiceConfigDocument(first));
  // A holder's own save is not a change by another program, so what it remembers of the file is
  // renewed by saving.
  EXPECT_FALSE(ServiceConfigChangedOnDisk(first));
  EXPECT_TRUE(ServiceConfigChangedOnDisk(second));

  FindServiceParams(second.document.get())->SetAttributeInt(kLogPeriod, 20);
  // The save succeeds although the file has changed: the check informs the caller and does not
  // block. The first holder's rate of 3000 was not in the second's document, and the roles are now
  // reversed.
  ASSERT_TRUE(SaveServiceConfigDocument(second));
  EXPECT_FALSE(ServiceConfigChangedOnDisk(second));
  EXPECT_TRUE(ServiceConfigChangedOnDisk(first));

  // An emptied or removed file holds nothing a save could lose.
  WriteBytes(path(), "");
  EXPECT_FALSE(ServiceConfigChangedOnDisk(first));
  ASSERT_EQ(::unlink(path().c_str()), 0);
  EXPECT_FALSE(ServiceConfigChangedOnDisk(first));
}

// A key file that exists but cannot be used is reported at every load, with
// its path and never its content; the built-in key is used meanwhile.
TEST_F(ServiceConfigFile, UnusableKeyFileIsReportedAtEveryLoad) {
  // The data folder as seen under the test's temporary root, so no key of the machine is read or
  // altered.
  const std::string keyFolder = root_.path() + "/var/lib/Qiro/QiroOPCService";
  const std::string keyFile = keyFolder + "/QiroOPCService.key";
  ASSERT_EQ(::system(("mkdir -p '" + keyFolder + "'").c_str()), 0);
  const std::string damagedKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddee";  // 62 digits

  const struct {
    const char* what;
    // Brings the key path into the row's state. The rows run in order and rely on it: the folder
    // row first unlinks the damaged file, and the last row removes that folder before writing.
    std::function<void()> prepare;
    ScrambleKeySource source;
    const char* problem;
  } cases[] = {
      {"no key file", [&] { ::unlink(keyFile.c_str()); }, ScrambleKeySource::BuiltIn, ""},
      {"damaged", [&] { WriteBytes(keyFile, damagedKey); }, ScrambleKeySource::KeyFileUnusable,
       "does not hold exactly 64 hexadecimal digits"},
      {"a folder",
       [&] {
         ::unlink(keyFile.c_str());
         ::mkdir(keyFile.c_str(), 0700);
       },
       ScrambleKeySource::KeyFileUnusable, "is not a readable file"},
      {"good",
       [&] {
         ::rmdir(keyFile.c_str());
         // The 62 digits plus "ff" make the required 64.
         WriteBytes(keyFile, damagedKey + "ff");
       },
       ScrambleKeySource::KeyFile, ""},
  };
  for (const auto& c : cases) {
    c.prepare();
    const ServiceConfigHolder holder = Load();
    EXPECT_EQ(holder.scrambleKey.source, c.source) << c.what;
    const std::string report = ScrambleKeyProblemText(holder.scrambleKey);
    // The report is empty for a missing key file as well, since working with the built-in key is a
    // normal state.
    EXPECT_EQ(report.empty(), c.source != ScrambleKeySource::KeyFileUnusable) << c.what;
    if (report.empty()) continue;
    EXPECT_NE(report.find(keyFile), std::string::npos) << report;
    EXPECT_NE(report.find(c.problem), std::string::npos) << report;
    // These digits begin the damaged key, so finding them would mean that file content had leaked
    // into the message.
    EXPECT_EQ(report.find("00112233"), std::string::npos) << "the key stays out of the report";
  }
}

TEST_F(ServiceConfigFile, StaleTemporariesGoAtTheNextLoad) {
  // Follows the pattern of a temporary: a dot, the file name, a dot and six letters or digits.
  const std::string stale = dir_ / ("." + std::string(kServiceConfigFileName) + ".k3J9xQ");
  // A load that writes could clear leftovers as part of replacing the file. The second round makes
  // the text too deep, so the load refuses it and writes nothing, and the clean-up must happen on
  // its own.
  for (bool written : {true, false}) {
    std::string text = Lines({"<OPC-Config>", "Debug: 1", "</OPC-Config>"});
    if (!written)
      for (int i = 0; i <= kConfigMaxDepth; ++i) text += "<Deep>\r\n";
    WriteBytes(path(), text);
    WriteBytes(stale, "a copy with scrambled passwords");
    EXPECT_EQ(Load().writtenAtLoad, written);
    EXPECT_FALSE(testing::Exists(stale)) << (written ? "a load that writes" : "a load that does not write");
  }
}

// Both the write at load and the later save go through the link. Renaming a new file over the
// link's own path would leave the target with old content.
TEST_F(ServiceConfigFile, SaveThroughASymbolicLinkReplacesItsTarget) {
  const std::string target = dir_ / "elsewhere.cfg";
  WriteBytes(target, Lines({"<OPC-Config>", "Debug: 2", "</OPC-Config>"}));
  ::chmod(target.c_str(), 0600);
  ASSERT_EQ(::symlink("elsewhere.cfg", path().c_str()), 0);
  ServiceConfigHolder holder = Load();
  ASSERT_TRUE(holder.writtenAtLoad);
  FindServiceParams(holder.document.get())->SetAttributeInt(kDebug, 5);
  ASSERT_TRUE(SaveServiceConfigDocument(holder));

  struct stat st {};
  ASSERT_EQ(::lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(ReadBytes(target).find("Debug: 5"), std::string::npos);
  EXPECT_EQ(ModeOf(target), 0600u);
  // The link and its target; no temporary or copy was left in the folder.
  EXPECT_EQ(dir_.EntryCount(), 2u);
}

}  // namespace
}  // namespace qiro
