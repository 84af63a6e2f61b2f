// The add-server dialog on screen against the simulated OPC DA servers:
// the server list in the toolkit's sorted combo box, the tab strip switching
// pages, and screenshots kept in the build's artifacts.
#include <gtest/gtest.h>

#include "admin/servers/OpcDaLibrary.h"
#include "admin/servers/OpcDaServerDlg.h"
#include "admin/servers/OpcServerAddDlg.h"
#include "admin/servers/ServerResources.h"
#include "platform/com/Activation.h"
#include "platform/mfc/WxBinding.h"
#include "platform/win32/TestSupport.h"
#include "standins/opcda-sim/SimConfig.h"
#include "standins/opcda-sim/Simulator.h"
#include "standins/opcda-sim/tests/Fixtures.h"
#include "tests/gui/WxEnvironment.h"

#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/window.h>

namespace qiro::admin {
namespace {

using namespace mfc;

class ServerDialogsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    sim().Load(opcdasim::ParseSimConfig(opcdasim::testing::kPlantConfig));
    RegisterServerDialogResources();
  }
  void TearDown() override {
    UnbindOPCDALibrary();
    testing::Pump(50);
    sim().Unload();
    CoUninitialize();
  }
  static opcdasim::Simulator& sim() { return opcdasim::Simulator::Instance(); }
};

TEST_F(ServerDialogsGui, AddServerDialogWithItsPages) {
  COPCServerAddDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_OPC_SERVER_ADD));
  wxWindow* window = WxWindowOf(&dlg);
  window->Centre();
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(testing::PumpUntil([&] { return window->IsShownOnScreen(); }, 3000));
  testing::Pump(300);

  COPCDAServerDlg& da = *dlg.m_pDAPage;
  auto* combo = dynamic_cast<wxComboBox*>(WxWindowOf(da.GetDlgItem(IDC_SERVER_LIST)));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetCount(), 2u);
  EXPECT_EQ(combo->GetString(0), "Qiro.SimDA.Flat.1");
  EXPECT_EQ(combo->GetValue(), "Qiro.SimDA.Flat.1") << "the first entry is selected";
  EXPECT_TRUE(WxWindowOf(&da)->IsShownOnScreen());
  EXPECT_FALSE(WxWindowOf(da.GetDlgItem(IDC_HOST))->IsEnabled()) << "enable rules ran on idle";
  testing::SaveArtifact(testing::Screenshot(window), "add_server_opcda.png");

  // A click on the tab strip: the notebook's change reaches the dialog.
  auto* book = dynamic_cast<wxNotebook*>(WxWindowOf(dlg.GetDlgItem(IDC_SERVER_TABS)));
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(book->GetPageCount(), 3u);
  EXPECT_EQ(book->GetPageText(2), "OPC WEB");
  book->SetSelection(1);
  testing::Pump(200);
  EXPECT_EQ(dlg.m_nSelectedKind, kServerKindOpcUa);
  EXPECT_FALSE(WxWindowOf(&da)->IsShown());
  EXPECT_TRUE(WxWindowOf(dlg.m_pUAPage)->IsShownOnScreen());
  testing::SaveArtifact(testing::Screenshot(window), "add_server_opcua.png");

  book->SetSelection(0);
  testing::Pump(100);
  SetItemText(da, IDC_PROGID, u"Vendor.Typed.2");
  CheckRadio(da, IDC_FROM_LIST, IDC_TYPED_PROGID, IDC_TYPED_PROGID);
  dlg.OnOK();
  EXPECT_EQ(dlg.m_nSelectedKind, kServerKindOpcDa);
  EXPECT_EQ(dlg.m_result.ProgID, u"Vendor.Typed.2");
  dlg.DestroyWindow();
  testing::Pump(50);
  EXPECT_EQ(OpcDaBindingState(), kOpcDaNotTried);
}

}  // namespace
}  // namespace qiro::admin
