// A process that knows the simulator only through the runtime's class
// registry file of its platform root (as the service and the administrator
// do) activates it by ProgID: the registration names the configuration.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/opcda/OpcDa.h"
#include "platform/com/Activation.h"
#include "platform/com/ComError.h"
#include "platform/com/Enum.h"
#include "platform/com/Memory.h"
#include "platform/text/Text.h"
#include "standins/opcda-sim/tests/Fixtures.h"

namespace {

namespace fs = std::filesystem;
using qiro::com::ComPtr;

std::string ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

TEST(RegistryFile, ActivatesTheSimulatorByProgId) {
  fs::path root = fs::temp_directory_path() / ("opcdasim-" + std::to_string(::getpid()));
  fs::create_directories(root);
  fs::path config = root / "opcda-sim.json";
  std::ofstream(config) << qiro::opcdasim::testing::kPlantConfig;
  // Before the runtime's first activation, which reads the registry file;
  // the program is told nothing else.
  setenv("QIRO_ROOT", root.c_str(), 1);
  unsetenv("QIRO_OPCDASIM_CONFIG");
  std::string command =
      "cd " + root.string() + " && " + ProgramFolder() + "/qiro-opcdasim-register opcda-sim.json >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(fs::exists(qiro::com::DefaultClassRegistryPath()));

  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Qiro.SimDA.Tree.1", &clsid), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"Qiro.SimDA.Remote.1", &clsid), CO_E_CLASSSTRING);  // only on its host
    EXPECT_EQ(qiro::com::TakeErrorDescription(), u"\"Qiro.SimDA.Remote.1\" is not registered");
    ASSERT_EQ(CLSIDFromProgID(u"Qiro.SimDA.Flat.1", &clsid), S_OK);

    // A configuration gone since it was registered: the failure says which
    // file is missing, and the servers come once it is back.
    fs::rename(config, root / "moved.json");
    ComPtr<IOPCServer> server;
    qiro::com::ClearErrorDescription();
    EXPECT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, server.ReleaseAndGetVoidAddressOf()),
        CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(qiro::com::TakeErrorDescription(),
              u"OPC DA simulator: " + qiro::text::Utf8ToUtf16(config.string()) + u": cannot be read");
    fs::rename(root / "moved.json", config);

    EXPECT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOPCServer, server.ReleaseAndGetVoidAddressOf()),
        REGDB_E_CLASSNOTREG);
    ASSERT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer, server.ReleaseAndGetVoidAddressOf()),
        S_OK);
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    EXPECT_EQ(status->dwServerState, static_cast<DWORD>(OPC_STATUS_RUNNING));
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);

    ASSERT_EQ(CLSIDFromProgID(kOpcServerListProgId, &clsid), S_OK);
    ComPtr<IOPCServerList> list;
    ASSERT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServerList, list.ReleaseAndGetVoidAddressOf()),
        S_OK);
    CATID category = CATID_OPCDAServer20;
    ComPtr<IEnumGUID> classes;
    ASSERT_EQ(list->EnumClassesOfCategories(1, &category, 0, nullptr, classes.ReleaseAndGetAddressOf()), S_OK);
    GUID found[4]{};
    ULONG fetched = 0;
    classes->Next(4, found, &fetched);
    EXPECT_EQ(fetched, 2u);
  }
  CoUninitialize();
  fs::remove_all(root);
}

}  // namespace
