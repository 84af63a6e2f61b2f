/*
 * Checks class registration, activation and the class registry file from the caller's side. One
 * fixture registers three ticker classes whose factories note the context they were asked for, so
 * a test sees both the result and where the request was routed. The other writes JSON files to a
 * temporary folder and loads classes from them, with the code coming from a shared module.
 * Registrations, hosts, faults and recorded blankets live outside the fixtures, so they have to be
 * removed again by hand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/com/Com.h"
#include "platform/com/testing/LiveCountTest.h"
#include "platform/com/tests/TestObjects.h"
#include "platform/text/Text.h"

namespace {

using namespace qiro::com;
using namespace qiro::com::test;
using qiro::com::testing::LiveCountTest;

constexpr CLSID kInproc{0x7A3C0010, 0x5E1D, 0x4C0B, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x10}};
constexpr CLSID kLocalOnly{0x7A3C0011, 0x5E1D, 0x4C0B, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x11}};
constexpr CLSID kRemote{0x7A3C0012, 0x5E1D, 0x4C0B, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x12}};
constexpr CLSID kUnknown{0x7A3C0013, 0x5E1D, 0x4C0B, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x13}};
// The text {7A3C0100-5E1D-4C0B-9F10-223344556610} in the registry file below is this same value:
// the first three fields print as numbers, the eight bytes in order.
constexpr CLSID kModuleClass{0x7A3C0100, 0x5E1D, 0x4C0B, {0x9F, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x10}};
constexpr CATID kServers{0x63D5F432, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};

// The COM structs declare their text fields non-const. The cast holds only while nothing writes
// through the pointer, because string literals may not be modified.
OLECHAR* Mutable(const char16_t* s) { return const_cast<OLECHAR*>(s); }

// Keeps pointers and copies no text, so the strings have to outlive the result; literals do.
// Lengths count UTF-16 units without the NUL: u"plant" gives 5.
COAUTHIDENTITY Identity(const char16_t* user, const char16_t* domain, const char16_t* password) {
  auto len = [](const char16_t* s) { return ULONG(std::u16string_view(s).size()); };
  return COAUTHIDENTITY{Mutable(user),
                        len(user),
                        Mutable(domain),
                        len(domain),
                        Mutable(password),
                        len(password),
                        SEC_WINNT_AUTH_IDENTITY_UNICODE};
}

class ActivationTest : public LiveCountTest {
 protected:
  void SetUp() override {
    LiveCountTest::SetUp();
    ASSERT_EQ(com_.Result(), S_OK);
    inprocFactory_ = Make<TickerFactory>();
    localFactory_ = Make<TickerFactory>();
    remoteFactory_ = Make<TickerFactory>();
    ClassRegistration inproc;
    inproc.clsid = kInproc;
    inproc.progId = u"Qiro.InprocTicker.1";
    inproc.contexts = CLSCTX_INPROC_SERVER;
    inproc.factory = inprocFactory_;
    inproc.userType = u"In-process ticker";
    ASSERT_EQ(RegisterClass(inproc), S_OK);
    ASSERT_EQ(RegisterClass(kLocalOnly, u"Qiro.LocalTicker.1", CLSCTX_LOCAL_SERVER, {kServers}, localFactory_), S_OK);
    // The remote class: its ProgID is known here, it runs on "plant-b".
    ASSERT_EQ(RegisterClass(kRemote, u"Qiro.RemoteTicker.1", 0, {}, nullptr), S_OK);
    // A CLSID can have one entry per host. The entry above has no context and no factory, so it
    // only resolves the ProgID; this one, filed under plant-b, can create objects. TearDown has to
    // unregister both.
    ASSERT_EQ(
        RegisterClass(kRemote, u"Qiro.RemoteTicker.1", CLSCTX_LOCAL_SERVER, {kServers}, remoteFactory_, u"plant-b"),
        S_OK);
    // Registered in capitals and looked up as plant-b, since host names ignore case. A caller has
    // to present the one account listed.
    RegisterRemoteHost(u"PLANT-B", {{u"opc", u"PLANT", u"s3cret"}});
  }
  void TearDown() override {
    for (const CLSID& c : {kInproc, kLocalOnly, kRemote}) UnregisterClass(c);
    UnregisterClass(kRemote, u"plant-b");
    UnregisterRemoteHost(u"plant-b");
    // The members are destroyed only after TearDown has returned, so their references are dropped
    // by hand before the base class compares the counts.
    inprocFactory_.Reset();
    localFactory_.Reset();
    remoteFactory_.Reset();
    ClearInjectedFaults();
    ClearRecordedBlankets();
    LiveCountTest::TearDown();
  }

  // CoCreateInstanceEx for ITicker and ITickSink (which no Ticker has).
  HRESULT CreateEx(const CLSID& clsid, DWORD clsctx, COSERVERINFO* server, MULTI_QI (&qi)[2]) {
    // The caller's array arrives uninitialized, so every field is set here. One of the two
    // interfaces is missing by design, so the best possible result is CO_S_NOTALLINTERFACES, not
    // S_OK.
    qi[0] = {&ITicker::kIid, nullptr, S_OK};
    qi[1] = {&ITickSink::kIid, nullptr, S_OK};
    return CoCreateInstanceEx(clsid, nullptr, clsctx, server, 2, qi);
  }
  static void Release(MULTI_QI (&qi)[2]) {
    for (auto& q : qi)
      if (q.pItf) q.pItf->Release();
  }

  // Constructed before SetUp and destroyed after TearDown, so the thread stays initialized while
  // classes are registered, removed and counted.
  ComScope com_;
  ComPtr<TickerFactory> inprocFactory_, localFactory_, remoteFactory_;
};

// Checks how the requested mask and the registered contexts combine. CLSCTX_ALL on kLocalOnly
// reaches the factory as plain CLSCTX_LOCAL_SERVER: the factory sees the one context chosen, not
// the mask. kRemote fails even with CLSCTX_SERVER, because its entry on this machine allows no
// context and no server is named.
TEST_F(ActivationTest, ContextsTable) {
  struct Case {
    const char* name;
    CLSID clsid;
    DWORD clsctx;
    HRESULT expected;
    // Null in the rows that must fail, which skips the context check, as no factory should have
    // been reached.
    TickerFactory* factory;
    DWORD context;
  } cases[] = {
      {"in-process", kInproc, CLSCTX_INPROC_SERVER, S_OK, inprocFactory_.Get(), CLSCTX_INPROC_SERVER},
      {"in-process asked as local", kInproc, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG, nullptr, 0},
      {"local-only asked in-process", kLocalOnly, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, nullptr, 0},
      {"local-only asked local", kLocalOnly, CLSCTX_LOCAL_SERVER, S_OK, localFactory_.Get(), CLSCTX_LOCAL_SERVER},
      {"local-only asked any", kLocalOnly, CLSCTX_ALL, S_OK, localFactory_.Get(), CLSCTX_LOCAL_SERVER},
      {"remote class not here", kRemote, CLSCTX_SERVER, REGDB_E_CLASSNOTREG, nullptr, 0},
      {"unknown class", kUnknown, CLSCTX_ALL, REGDB_E_CLASSNOTREG, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ITicker> ticker;
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.clsctx, ITicker::kIid, ticker.ReleaseAndGetVoidAddressOf()),
              c.expected);
    EXPECT_EQ(bool(ticker), c.expected == S_OK);
    if (c.factory) {
      EXPECT_EQ(c.factory->lastContext, c.context);
    }
  }
}

TEST_F(ActivationTest, RemoteHostsAndAccounts) {
  COAUTHIDENTITY right = Identity(u"OPC", u"plant", u"s3cret");  // user and domain ignore case
  COAUTHIDENTITY wrong = Identity(u"opc", u"PLANT", u"S3CRET");  // the password does not
  COAUTHINFO rightAuth{RPC_C_AUTHN_WINNT,           RPC_C_AUTHZ_NONE, nullptr,  RPC_C_AUTHN_LEVEL_CONNECT,
                       RPC_C_IMP_LEVEL_IMPERSONATE, &right,           EOAC_NONE};
  // Copies the struct but not the identity it points to; swapping that pointer makes the password
  // the only real difference.
  COAUTHINFO wrongAuth = rightAuth;
  wrongAuth.pAuthIdentityData = &wrong;
  COSERVERINFO withRight{0, Mutable(u"plant-b"), &rightAuth, 0};
  COSERVERINFO withWrong{0, Mutable(u"plant-b"), &wrongAuth, 0};
  COSERVERINFO withNone{0, Mutable(u"plant-b"), nullptr, 0};
  COSERVERINFO unknownHost{0, Mutable(u"plant-z"), &rightAuth, 0};
  COSERVERINFO thisMachine{0, Mutable(u"localhost"), nullptr, 0};
  struct Case {
    const char* name;
    CLSID clsid;
    COSERVERINFO* server;
    HRESULT expected;
  } cases[] = {
      {"right account", kRemote, &withRight, CO_S_NOTALLINTERFACES},
      {"wrong password", kRemote, &withWrong, E_ACCESSDENIED},
      {"caller's own login not accepted", kRemote, &withNone, E_ACCESSDENIED},
      {"unknown host", kRemote, &unknownHost, HRESULT(0x800706BA)},
      {"class not on that host", kLocalOnly, &withRight, REGDB_E_CLASSNOTREG},
      {"this machine by name", kLocalOnly, &thisMachine, CO_S_NOTALLINTERFACES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MULTI_QI qi[2];
    EXPECT_EQ(CreateEx(c.clsid, CLSCTX_REMOTE_SERVER, c.server, qi), c.expected);
    // CO_S_NOTALLINTERFACES is a success code, so the branch tests SUCCEEDED and not S_OK; each
    // slot then has its own result.
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(qi[0].hr, S_OK);
      EXPECT_NE(qi[0].pItf, nullptr);
      EXPECT_EQ(qi[1].hr, E_NOINTERFACE);
      EXPECT_EQ(qi[1].pItf, nullptr);
    } else {
      // On failure every slot repeats the overall code and holds no pointer.
      EXPECT_EQ(qi[0].hr, c.expected);
      EXPECT_EQ(qi[0].pItf, nullptr);
    }
    Release(qi);
  }
  // Each row asked for CLSCTX_REMOTE_SERVER. The factory on plant-b saw just that, while the
  // request naming localhost reached the local factory as CLSCTX_LOCAL_SERVER, so naming this
  // machine turns it into a local activation.
  EXPECT_EQ(remoteFactory_->lastContext, DWORD(CLSCTX_REMOTE_SERVER));
  EXPECT_EQ(localFactory_->lastContext, DWORD(CLSCTX_LOCAL_SERVER));

  MULTI_QI one[1] = {{&IStream::kIid, nullptr, S_OK}};
  // With no slot filled there is no partial success, so the call itself fails.
  EXPECT_EQ(CoCreateInstanceEx(kRemote, nullptr, CLSCTX_REMOTE_SERVER, &withRight, 1, one), E_NOINTERFACE);
  EXPECT_EQ(one[0].hr, E_NOINTERFACE);
}

TEST_F(ActivationTest, ProgIdsAndCategories) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"qiro.localticker.1", &clsid), S_OK);  // case does not matter
  EXPECT_EQ(clsid, kLocalOnly);
  ASSERT_EQ(CLSIDFromProgID(u"Qiro.RemoteTicker.1", &clsid), S_OK);
  EXPECT_EQ(clsid, kRemote);
  EXPECT_EQ(CLSIDFromProgID(u"Qiro.Missing.1", &clsid), CO_E_CLASSSTRING);
  // The failed lookup has overwritten the kRemote left by the call before.
  EXPECT_EQ(clsid, GUID_NULL);
  // Text that is not a braced GUID is tried as a ProgID.
  EXPECT_EQ(CLSIDFromString(u"Qiro.InprocTicker.1", &clsid), S_OK);
  EXPECT_EQ(clsid, kInproc);

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kInproc, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Qiro.InprocTicker.1");
  CoTaskMemFree(progId);
  EXPECT_EQ(ProgIDFromCLSID(kUnknown, &progId), REGDB_E_CLASSNOTREG);

  // Only entries for the host asked about count: kInproc has no category, and kRemote's entry on
  // this machine has none either, so one class remains.
  auto here = ClassesInCategories({kServers});
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(here[0].clsid, kLocalOnly);
  auto there = ClassesInCategories({kServers}, u"Plant-B");
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].progId, u"Qiro.RemoteTicker.1");
  EXPECT_EQ(FindClass(kInproc)->userType, u"In-process ticker");
}

TEST_F(ActivationTest, NeedsAnInitializedThread) {
  HRESULT hr = S_OK;
  // Initialization is per thread, so the fixture's com_ does not cover this one. Joining before
  // the check makes reading hr well defined.
  std::thread([&] {
    ComPtr<ITicker> ticker;
    hr = CoCreateInstance(kInproc, nullptr, CLSCTX_INPROC_SERVER, ITicker::kIid, ticker.ReleaseAndGetVoidAddressOf());
  }).join();
  EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // nested
  CoUninitialize();
  // The nested call succeeded with S_FALSE and so needed its own CoUninitialize. This one fails,
  // adds no count and must not be paired.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
}

TEST_F(ActivationTest, InjectedFaultsAndClassObjects) {
  // A fault is consumed by the first activation of its class: the same call fails once, then
  // passes.
  InjectActivationFault(kLocalOnly, RPC_E_SERVER_UNAVAILABLE);
  ComPtr<ITicker> ticker;
  EXPECT_EQ(
      CoCreateInstance(kLocalOnly, nullptr, CLSCTX_LOCAL_SERVER, ITicker::kIid, ticker.ReleaseAndGetVoidAddressOf()),
      RPC_E_SERVER_UNAVAILABLE);
  EXPECT_EQ(
      CoCreateInstance(kLocalOnly, nullptr, CLSCTX_LOCAL_SERVER, ITicker::kIid, ticker.ReleaseAndGetVoidAddressOf()),
      S_OK);  // used up
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kInproc, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIid,
                             factory.ReleaseAndGetVoidAddressOf()),
            S_OK);
  EXPECT_EQ(factory.Get(), static_cast<IClassFactory*>(inprocFactory_.Get()));
}

TEST_F(ActivationTest, ProxyBlanketIsRecorded) {
  ComPtr<ITicker> ticker;
  ASSERT_EQ(
      CoCreateInstance(kLocalOnly, nullptr, CLSCTX_LOCAL_SERVER, ITicker::kIid, ticker.ReleaseAndGetVoidAddressOf()),
      S_OK);
  EXPECT_FALSE(GetRecordedBlanket(ticker.Get()));
  COAUTHIDENTITY id = Identity(u"opc", u"PLANT", u"s3cret");
  ASSERT_EQ(CoSetProxyBlanket(ticker.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NAME, COLE_DEFAULT_PRINCIPAL,
                              RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IMPERSONATE, &id, EOAC_NONE),
            S_OK);
  auto b = GetRecordedBlanket(ticker.Get());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->authnSvc, RPC_C_AUTHN_WINNT);
  EXPECT_EQ(b->authzSvc, RPC_C_AUTHZ_NAME);
  // COLE_DEFAULT_PRINCIPAL is a marker value and not a string, so it is recorded as a flag.
  EXPECT_TRUE(b->defaultPrincipal);
  EXPECT_EQ(b->authnLevel, RPC_C_AUTHN_LEVEL_CONNECT);
  EXPECT_EQ(b->impersonationLevel, RPC_C_IMP_LEVEL_IMPERSONATE);
  EXPECT_EQ(b->user, u"opc");
  EXPECT_EQ(b->domain, u"PLANT");
  EXPECT_TRUE(b->hasPassword);
  EXPECT_EQ(b->identityFlags, SEC_WINNT_AUTH_IDENTITY_UNICODE);

  ASSERT_EQ(CoSetProxyBlanket(ticker.Get(), RPC_C_AUTHN_NONE, RPC_C_AUTHZ_NONE, COLE_DEFAULT_PRINCIPAL,
                              RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_DEFAULT, nullptr, EOAC_NONE),
            S_OK);
  b = GetRecordedBlanket(ticker.Get());  // the latest counts
  EXPECT_EQ(b->authnSvc, RPC_C_AUTHN_NONE);
  EXPECT_FALSE(b->hasIdentity);
  // Both calls stay on record even though they concern the same proxy.
  EXPECT_EQ(RecordedBlankets().size(), 2u);
}

// The registry file: a private folder per test, the module from the program folder.
class RegistryFileTest : public LiveCountTest {
 protected:
  void SetUp() override {
    LiveCountTest::SetUp();
    // mkdtemp fills in the X characters in place, so it needs a writable array.
    char pattern[] = "/tmp/qirocom-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    LiveCountTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of the statement, so the content is written out
    // before the file is loaded. The mode is set afterwards with chmod because the umask would
    // strip bits from a mode given at creation.
    std::ofstream(path) << content;
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
  ComScope com_;
};

TEST_F(RegistryFileTest, LoadsClassesFromTheNamedModule) {
  std::string path = Write("classes.json", R"({"classes": [
    {"clsid": "{7A3C0100-5E1D-4C0B-9F10-223344556610}", "progId": "Qiro.ModuleClass.1",
     "contexts": ["inproc"], "module": "libqirocom_testmodule.so", "factory": "QiroTestGetClassObject",
     "values": {"config": "/site/сервер.json", "empty": ""}},
    {"clsid": "{7A3C0101-5E1D-4C0B-9F10-223344556610}", "progId": "Qiro.NoModule.1",
     "contexts": ["inproc"], "module": "libqirocom_absent.so", "factory": "QiroTestGetClassObject"},
    {"clsid": "{7A3C0102-5E1D-4C0B-9F10-223344556610}", "progId": "Qiro.NoSymbol.1",
     "contexts": ["local"], "module": "libqirocom_testmodule.so", "factory": "Absent"}]})");
  // Loading succeeds although two entries cannot be created: module and factory are resolved at
  // activation, so each entry fails on its own there.
  ASSERT_EQ(LoadClassRegistryFile(path), S_OK);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"Qiro.ModuleClass.1", &clsid), S_OK);
  EXPECT_EQ(clsid, kModuleClass);
  // The class's own values, as its key in the registry holds them.
  EXPECT_EQ(ClassRegistryValue(clsid, "config"), "/site/сервер.json");
  EXPECT_EQ(ClassRegistryValue(clsid, "empty"), "");
  EXPECT_EQ(ClassRegistryValue(clsid, "other"), std::nullopt);
  {
    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IDispatch::kIid, object.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_TRUE(object);
  }
  ASSERT_EQ(CLSIDFromProgID(u"Qiro.NoModule.1", &clsid), S_OK);
  ComPtr<IUnknown> none;
  EXPECT_EQ(ClassRegistryValue(clsid, "config"), std::nullopt);
  ClearErrorDescription();
  // 0x8007007E and, further down, 0x8007007F wrap the Win32 codes 126 (module not found) and 127
  // (procedure not found): 0x80070000 plus 0x7E or 0x7F.
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IUnknown::kIid, none.ReleaseAndGetVoidAddressOf()),
            HRESULT(0x8007007E));
  // What was not found is described.
  EXPECT_NE(TakeErrorDescription().find(u"libqirocom_absent.so"), std::u16string::npos);
  ASSERT_EQ(CLSIDFromProgID(u"Qiro.NoSymbol.1", &clsid), S_OK);
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IUnknown::kIid, none.ReleaseAndGetVoidAddressOf()),
            HRESULT(0x8007007F));
  // Taking the description also clears it, so it is kept for both the check and the message.
  const std::u16string why = TakeErrorDescription();
  EXPECT_NE(why.find(u"libqirocom_testmodule.so has no Absent"), std::u16string::npos) << qiro::text::Utf16ToUtf8(why);
  // The fixture does not remove registrations, so the test does it, by ProgID.
  for (const char16_t* p : {u"Qiro.ModuleClass.1", u"Qiro.NoModule.1", u"Qiro.NoSymbol.1"}) {
    ASSERT_EQ(CLSIDFromProgID(p, &clsid), S_OK);
    UnregisterClass(clsid);
  }
}

TEST_F(RegistryFileTest, RefusesUntrustedOrMalformedFiles) {
  // Well formed, so the first two files below are refused for their mode alone: 0666 lets others
  // write, 0664 the group.
  const std::string good = R"({"classes": [{"clsid": "{7A3C0103-5E1D-4C0B-9F10-223344556610}",
      "progId": "Qiro.Untrusted.1", "contexts": ["inproc"], "module": "x.so", "factory": "F"}]})";
  EXPECT_EQ(LoadClassRegistryFile(Write("writable.json", good, 0666)), REGDB_E_READREGDB);
  EXPECT_EQ(LoadClassRegistryFile(Write("group.json", good, 0664)), REGDB_E_READREGDB);
  EXPECT_EQ(LoadClassRegistryFile(dir_ + "/missing.json"), REGDB_E_READREGDB);
  EXPECT_EQ(LoadClassRegistryFile(Write("broken.json", "{\"classes\": [")), REGDB_E_READREGDB);
  EXPECT_EQ(LoadClassRegistryFile(Write("badctx.json", R"({"classes": [{"clsid":
      "{7A3C0103-5E1D-4C0B-9F10-223344556610}", "contexts": ["remote"], "module": "x.so", "factory": "F"}]})")),
            REGDB_E_READREGDB);
  EXPECT_EQ(LoadClassRegistryFile(Write("badvalues.json", R"({"classes": [{"clsid":
      "{7A3C0103-5E1D-4C0B-9F10-223344556610}", "progId": "Qiro.Untrusted.1", "module": "x.so", "factory": "F",
      "values": {"config": 7}}]})")),
            REGDB_E_READREGDB);
  CLSID clsid;
  ClearErrorDescription();
  // A refused file must register nothing, so a ProgID that several of them name stays unknown.
  EXPECT_EQ(CLSIDFromProgID(u"Qiro.Untrusted.1", &clsid), CO_E_CLASSSTRING);
  const std::u16string why = TakeErrorDescription();
  EXPECT_EQ(why.rfind(u"\"Qiro.Untrusted.1\" is not registered", 0), 0u) << qiro::text::Utf16ToUtf8(why);
}

}  // namespace
