// The export layer: exactly 23 exports, argument checks, the log channel.
#include <dlfcn.h>
#include <elf.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "dabridge/tests/BridgeTesting.h"
#include "platform/com/Memory.h"

namespace qiro::opcda::testing {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> kExports = {"opcConnectToHost",
                                        "opcGetServerListCount",
                                        "opcGetServerListItem",
                                        "opcConnectToServer",
                                        "opcDisconnectServers",
                                        "opcDisconnectServer",
                                        "opcLoadAddressSpace",
                                        "opcGetItemsCount",
                                        "opcGetItemName",
                                        "opcSubscribeItem",
                                        "opcGetItemPropCount",
                                        "opcGetItemPropId",
                                        "opcGetItemPropDescription",
                                        "opcGetItemPropValue",
                                        "opcGetTreeAddressSpace",
                                        "setLogCallback",
                                        "opcUseTagProperties",
                                        "opcGetItemProperties",
                                        "getVersion",
                                        "opcAddSyncItem",
                                        "opcReadItemValue",
                                        "opcRefreshAsyncGroups",
                                        "opcGetServerStatus"};

// Looks beside the running test program, so the result does not depend on the working directory.
std::string LibraryPath() { return (fs::read_symlink("/proc/self/exe").parent_path() / "libqiroopcda.so").string(); }

// The defined global symbols of an ELF shared object's dynamic table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The whole file is held in memory, and the ELF structures below are read in place at their file
  // offsets. The pointers into `bytes` are good only while it lives, which is why names are copied
  // into the set.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  std::set<std::string> names;
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its strings; st_name is
    // an offset into that section.
    const char* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
    for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) {
      const Elf64_Sym& s = symbols[k];
      // Undefined symbols are imports from other libraries, and local ones cannot be reached from
      // outside. Neither belongs to the exports, and the nameless entry at the start of the table
      // is dropped too.
      if (s.st_shndx == SHN_UNDEF || ELF64_ST_BIND(s.st_info) == STB_LOCAL || s.st_name == 0) continue;
      names.insert(strings + s.st_name);
    }
  }
  return names;
}

TEST(BridgeAbi, ExportsExactlyTheTwentyThreeFunctions) {
  // Comparing whole sets fails for a missing export as well as for an extra one, such as a helper
  // that became visible by accident. A new export has to be added to kExports as well.
  EXPECT_EQ(DefinedDynamicSymbols(LibraryPath()), kExports);
  void* lib = dlopen(LibraryPath().c_str(), RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string& name : kExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  // Called through the looked-up address, the way a program that loads the library at run time
  // reaches it.
  auto version = reinterpret_cast<int32_t (*)()>(dlsym(lib, "getVersion"));
  EXPECT_EQ(version(), 1);
  dlclose(lib);
  static_assert(sizeof(OPCITEMSTATE) == 40 && offsetof(OPCITEMSTATE, vDataValue) == 16);
}

TEST_F(BridgeTest, InvalidNumbersFailWithoutTouchingOutputsOrLogging) {
  const int32_t connected = ConnectLocal();
  ASSERT_EQ(connected, 0);
  TakeLog();
  // -1 and 256 lie just outside the slots 0 to 255. 5 is a valid slot number that holds neither a
  // host nor a connection, and it must fail in the same way.
  for (int32_t n : {-1, 256, 5}) {
    SCOPED_TRACE(n);
    // The outputs are preset to recognizable values that are never dereferenced, so a write on a
    // failure path shows up in the checks at the end of the turn.
    BSTR bstr = reinterpret_cast<BSTR>(0x1234);
    qiro::ConfigNode* node = reinterpret_cast<qiro::ConfigNode*>(0x5678);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 77;
    OPCITEMSTATE state{};
    state.hClient = 99;
    EXPECT_EQ(opcGetServerListCount(n), 0);
    EXPECT_EQ(opcGetServerListItem(n, 0, &bstr), 0);
    EXPECT_EQ(opcLoadAddressSpace(n), 0);
    EXPECT_EQ(opcGetItemsCount(n), 0);
    EXPECT_EQ(opcGetItemName(n, 0, &bstr), 0);
    // The failure value differs by function. Subscribing answers 0 on success, so its failure is
    // -1, while the counting functions fail with 0.
    EXPECT_EQ(opcSubscribeItem(n, u"A", 1, 1000), -1);
    EXPECT_EQ(opcGetItemPropCount(n, u"A"), 0);
    EXPECT_EQ(opcGetItemPropId(n, u"A", 0), -1);
    // This function and the next return 0 on success too. Here only the untouched output proves
    // that nothing was delivered.
    EXPECT_EQ(opcGetItemPropDescription(n, u"A", 0, &bstr), 0);
    EXPECT_EQ(opcGetItemPropValue(n, u"A", 0, &v), 0);
    EXPECT_EQ(opcGetTreeAddressSpace(n, &node), 0);
    EXPECT_EQ(opcUseTagProperties(n, 1), 0);
    EXPECT_EQ(opcGetItemProperties(n, u"A"), 0);
    EXPECT_EQ(opcAddSyncItem(n, u"A", 1), -1);
    EXPECT_EQ(opcReadItemValue(n, 1, &state), 0);
    EXPECT_EQ(opcRefreshAsyncGroups(n), 0);
    EXPECT_EQ(opcGetServerStatus(n), -1);
    EXPECT_EQ(opcDisconnectServer(n), 0);
    EXPECT_EQ(bstr, reinterpret_cast<BSTR>(0x1234));
    EXPECT_EQ(node, reinterpret_cast<qiro::ConfigNode*>(0x5678));
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 77);
    EXPECT_EQ(state.hClient, 99u);
  }
  // Only numbers outside the range are tried: a free host slot such as 5 is no error for this
  // call, because it connects locally.
  for (int32_t host : {-1, 300}) EXPECT_EQ(opcConnectToServer(host, u"Qiro.SimDA.Tree.1", nullptr, nullptr, 0), -1);
  // Covers all calls since the log was last emptied, including the two refused connects just
  // above.
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(opcGetServerStatus(connected), 1) << "the valid connection is untouched";

  // Null out pointers of a valid connection: the failure value, nothing written.
  EXPECT_EQ(opcGetServerListItem(0, 0, nullptr), 0);
  EXPECT_EQ(opcGetItemName(connected, 0, nullptr), 0);
  EXPECT_EQ(opcReadItemValue(connected, 1, nullptr), 0);
  EXPECT_EQ(opcGetTreeAddressSpace(connected, nullptr), 0);
}

TEST_F(BridgeTest, LogLinesCarryThePrefixAndCodes) {
  std::vector<std::u16string> lines;
  auto capture = [](const char16_t* line, void* context) {
    static_cast<std::vector<std::u16string>*>(context)->emplace_back(line);
  };
  // The prefix has 20 characters, of which the first 15 are kept, giving "twenty-characte". The
  // space after it in the expected lines is the one each message starts with.
  setLogCallback(capture, &lines, "twenty-characters!!!");
  int32_t host = opcConnectToHost(0, u"", u"", u"", u"");
  EXPECT_EQ(opcConnectToServer(host, u"No.Such.Server", nullptr, nullptr, 0), -1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), u"twenty-characte Processing connect to local host: user: ");
  const std::u16string failed =
      u"twenty-characte Get CLSID from ServerProgID failed: 0x800401F3: \"No.Such.Server\" is not registered";
  // Only the beginning is compared, because more text may follow the part that is fixed.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [&](const std::u16string& l) { return l.compare(0, failed.size(), failed) == 0; }),
            lines.end());

  lines.clear();
  // With an empty prefix the line begins directly with the message's own space.
  setLogCallback(capture, &lines, "");
  EXPECT_EQ(opcConnectToServer(host, u"No.Such.Server", nullptr, nullptr, 0), 0 - 1);
  EXPECT_EQ(lines.front(), u" Processing connect to server: No.Such.Server");

  lines.clear();
  // A null callback switches logging off, even though a context and a prefix are passed along with
  // it.
  setLogCallback(nullptr, &lines, "x");
  opcConnectToServer(host, u"No.Such.Server", nullptr, nullptr, 0);
  EXPECT_TRUE(lines.empty());

  // A callback that throws does not stop the operation.
  setLogCallback([](const char16_t*, void*) { throw 1; }, nullptr, "");
  // The earlier attempts with an unknown name took no slot, so this first working connection gets
  // 0.
  EXPECT_EQ(opcConnectToServer(host, u"Qiro.SimDA.Tree.1", nullptr, nullptr, 0), 0);
  EXPECT_EQ(getVersion(), 1);
}

TEST_F(BridgeTest, PeerTextCannotStartLogLines) {
  ASSERT_EQ(ConnectLocal(), 0);
  TakeLog();
  // If the line break were passed on, the second half of the item name would look like a log line
  // of its own.
  opcSubscribeItem(0, u"A\r\nforged line", 1, 1000);
  const std::vector<std::u16string> lines = TakeLog();
  size_t naming = 0;
  for (const std::u16string& line : lines) {
    EXPECT_EQ(line.find_first_of(u"\r\n"), std::u16string::npos) << "control characters reach the log";
    if (line.find(u"forged line") != std::u16string::npos) ++naming;
  }
  // The count also shows that the name is still logged in full: the text after the line break is
  // kept, on the same line.
  EXPECT_EQ(naming, 2u) << "the processing and completion lines name the item";
}

}  // namespace
}  // namespace qiro::opcda::testing
