// Window tests under Xvfb: a dialog from a template on screen (screenshot
// kept in the build's artifacts), a modal run ended from the queue, and a
// splitter dragged with the mouse.
#include "platform/mfc/Dialog.h"
#include "platform/mfc/SplitCtrl.h"
#include "platform/mfc/WxBinding.h"
#include "tests/gui/WxEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

#include <set>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace qiro::mfc {
namespace {

using testing::Pump;
using testing::PumpUntil;

// These tests build dialogs from templates registered as module resources and compare the layer's
// view of a window with the wx window that WxWindowOf returns for it. LayerDialog carries the data
// exchange. PlacedDialog adds a record of where the dialog stood at OK, and DisturbedDialog adds
// interference as it appears. Modeless tests call Create, show the window, pump the loop and
// destroy it themselves; modal ones rely on an OK command posted to the dialog, without which
// DoModal would not return. SplitDialog stands apart and gathers splitter notifications while
// simulated mouse input moves the bar.
constexpr UINT kLayerDialog = 9601;
constexpr UINT kSplitDialog = 9602;

// Each test calls this before it constructs a dialog, so a test can run alone; the same two ids
// are then added again on every call.
void RegisterTemplates() {
  ResourceSet& res = ModuleResources(nullptr);
  DialogTemplate t;
  t.id = kLayerDialog;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME;
  t.caption = u"Параметры слоя";
  t.rect = {0, 0, 260, 150};
  // Rectangles are left, top, right, bottom in dialog units: the edit 1019 at {72, 64, 244, 76} is
  // 172 wide and 12 high. The order of the items matters, since the first test expects the label
  // 1035 directly before 1019. Button 1002 has no WS_VISIBLE on purpose: the test checks that it
  // stays hidden. WS_GROUP on 1080 starts the radio group that also holds 1081.
  t.items = {
      {kStaticClass, -1, u"&Путь к слою:", {}, SS_LEFT | WS_VISIBLE, 0, {7, 9, 60, 19}, {}},
      {kEditClass,
       1016,
       u"",
       {},
       ES_AUTOHSCROLL | ES_READONLY | WS_VISIBLE | WS_TABSTOP,
       WS_EX_CLIENTEDGE,
       {62, 7, 252, 21},
       {}},
      {kButtonClass, -1, u"Пользователь", {}, BS_GROUPBOX | WS_VISIBLE, 0, {7, 26, 252, 98}, {}},
      {kButtonClass,
       1080,
       u"&Учетные сведения Windows",
       {},
       BS_AUTORADIOBUTTON | WS_GROUP | WS_VISIBLE | WS_TABSTOP,
       0,
       {14, 38, 200, 48},
       {}},
      {kButtonClass,
       1081,
       u"&Использовать следующие логин и пароль:",
       {},
       BS_AUTORADIOBUTTON | WS_VISIBLE,
       0,
       {14, 50, 240, 60},
       {}},
      {kStaticClass, 1035, u"&логин:", {}, SS_LEFT | WS_VISIBLE, 0, {24, 66, 70, 76}, {}},
      {kEditClass, 1019, u"", {}, ES_AUTOHSCROLL | WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, {72, 64, 244, 76}, {}},
      {kStaticClass, 1036, u"п&ароль:", {}, SS_LEFT | WS_VISIBLE, 0, {24, 81, 70, 91}, {}},
      {kEditClass,
       1020,
       u"",
       {},
       ES_AUTOHSCROLL | ES_PASSWORD | WS_VISIBLE | WS_TABSTOP,
       WS_EX_CLIENTEDGE,
       {72, 79, 244, 91},
       {}},
      {kComboBoxClass, 1040, u"", {}, CBS_DROPDOWNLIST | WS_VISIBLE | WS_TABSTOP, 0, {7, 106, 120, 160}, {}},
      {kButtonClass, 1002, u"Сохранить", {}, BS_PUSHBUTTON | WS_TABSTOP, 0, {130, 106, 190, 120}, {}},
      {kButtonClass, IDOK, u"ОК", {}, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, {140, 128, 194, 142}, {}},
      {kButtonClass, IDCANCEL, u"Отмена", {}, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, {198, 128, 252, 142}, {}},
  };
  res.AddDialog(t);
  // The combo has no sort style, so the strings keep this order: index 0 is the first and index 1,
  // the default of LayerDialog::security, the second.
  res.AddDlgInit(kLayerDialog, {DlgInitEntry::ComboString(1040, u"Нет шифрования"),
                                DlgInitEntry::ComboString(1040, u"Подпись и шифрование")});

  DialogTemplate s;
  s.id = kSplitDialog;
  s.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  s.caption = u"Разделитель";
  s.rect = {0, 0, 200, 100};
  // The bar fills the gap between the panes exactly: tree 0 to 80, bar 80 to 84, list 84 to 200.
  s.items = {
      {u"SysTreeView32", 1128, u"", {}, WS_VISIBLE, WS_EX_CLIENTEDGE, {0, 0, 80, 100}, {}},
      {kStaticClass, 1041, u"", {}, SS_LEFT | WS_VISIBLE, 0, {80, 0, 84, 100}, {}},
      {kListBoxClass, 1112, u"", {}, WS_VISIBLE, WS_EX_CLIENTEDGE, {84, 0, 200, 100}, {}},
  };
  res.AddDialog(s);
}

class LayerDialog : public CDialog {
 public:
  LayerDialog() : CDialog(kLayerDialog) {}
  CString path = u"/srv/maps/Город.qlf";
  CString login = u"оператор";
  int kind = 1;
  int security = 1;
  bool postOk = false;
  int changes = 0;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Posted, not sent: the command waits in the queue until the modal loop runs. Sent, it would
    // end the dialog while it is still being initialised.
    if (postOk) PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
  }
  // One routine serves both directions: the members go to the controls when the dialog is
  // initialised and come back on OK. DDX_Radio takes the first button of the group, so kind 1
  // means button 1081.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1016, path);
    DDX_Radio(dx, 1080, kind);
    DDX_Text(dx, 1019, login);
    DDX_CBIndex(dx, 1040, security);
  }
  void OnLoginChange() { ++changes; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LayerDialog, CDialog)
  ON_EN_CHANGE(1019, &LayerDialog::OnLoginChange)
END_MESSAGE_MAP()

TEST(DialogOnScreen, TemplateRendersWithCyrillicTextAndLoadsQuietly) {
  RegisterTemplates();
  LayerDialog dlg;
  ASSERT_TRUE(dlg.Create(kLayerDialog));
  auto* window = dynamic_cast<wxDialog*>(WxWindowOf(&dlg));
  ASSERT_NE(window, nullptr);
  window->CentreOnScreen();
  dlg.ShowWindow(SW_SHOW);
  // Being shown does not mean being painted, so the loop runs on for a while before anything is
  // read or captured.
  ASSERT_TRUE(PumpUntil([&] { return window->IsShownOnScreen(); }));
  Pump(300);

  EXPECT_EQ(FromWx(window->GetTitle()), u"Параметры слоя");
  auto* label = dynamic_cast<wxStaticText*>(WxWindowOf(dlg.GetDlgItem(1035)));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(FromWx(label->GetLabel()), u"&логин:");
  auto* login = dynamic_cast<wxTextCtrl*>(WxWindowOf(dlg.GetDlgItem(1019)));
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(FromWx(login->GetValue()), u"оператор");
  // The exchange writes the login into the edit during Create, and that must not look like typing
  // to the handler.
  EXPECT_EQ(dlg.changes, 0);  // loading raised no EN_CHANGE
  auto* combo = dynamic_cast<wxChoice*>(WxWindowOf(dlg.GetDlgItem(1040)));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCount(), 2u);
  EXPECT_EQ(FromWx(combo->GetStringSelection()), u"Подпись и шифрование");
  EXPECT_FALSE(WxWindowOf(dlg.GetDlgItem(1002))->IsShown());  // hidden in the template

  // Controls sit where the template puts them, in template order.
  CRect edit;
  dlg.GetDlgItem(1019)->GetWindowRect(&edit);
  dlg.ScreenToClient(&edit);
  CRect expected{72, 64, 244, 76};
  // The template's rectangle is turned from dialog units into client pixels, and the edit's from
  // screen to client pixels, so the two can be compared.
  dlg.MapDialogRect(&expected);
  EXPECT_EQ(edit.left, expected.left);
  EXPECT_EQ(edit.top, expected.top);
  EXPECT_EQ(dlg.GetDlgItem(1019)->GetWindow(GW_HWNDPREV)->GetDlgCtrlID(), 1035);

  wxImage shot = testing::Screenshot(window);
  std::string path = testing::SaveArtifact(shot, "layer_dialog.png");
  ASSERT_TRUE(shot.IsOk());
  // Not a blank area: the picture has text and frames in it.
  std::set<uint32_t> colours;
  // Every third pixel in both directions is enough. Each is packed as 0xRRGGBB, so white counts
  // once as 0xFFFFFF; an empty area would give a single colour, smoothed text and frames give
  // many.
  for (int y = 0; y < shot.GetHeight(); y += 3)
    for (int x = 0; x < shot.GetWidth(); x += 3)
      colours.insert((shot.GetRed(x, y) << 16) | (shot.GetGreen(x, y) << 8) | shot.GetBlue(x, y));
  EXPECT_GT(colours.size(), 8u) << path;

  // The user's typing raises EN_CHANGE.
  login->AppendText(wxString::FromUTF8("1"));
  // No pump comes before this check: the notification has to arrive within AppendText itself.
  EXPECT_EQ(dlg.changes, 1);
  dlg.DestroyWindow();
  Pump(50);
}

TEST(DialogOnScreen, ModalRunEndsFromAPostedCommandAndSaves) {
  RegisterTemplates();
  LayerDialog dlg;
  dlg.postOk = true;
  dlg.kind = 0;
  // Nobody touches the controls, so what OK saves must equal what was loaded: kind 0 goes out to
  // button 1080 and comes back as 0.
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.kind, 0);
  EXPECT_EQ(dlg.login, u"оператор");
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

// A modal dialog whose owner is partly off the screen opens whole, inside
// the work area.
class PlacedDialog : public LayerDialog {
 public:
  // The base constructor passes only the template id, so the owner is set here, before DoModal
  // looks for it.
  explicit PlacedDialog(CWnd* owner) { m_pParentWnd = owner; }
  wxRect shown;
  void OnOK() override {
    // Taken before the base class ends the dialog; once DoModal has returned there is no window
    // left to measure.
    shown = WxWindowOf(this)->GetScreenRect();
    CDialog::OnOK();
  }
};

TEST(DialogOnScreen, ModalDialogOpensWholeCentredOnItsOwnerInsideTheScreen) {
  RegisterTemplates();
  const wxRect work = wxDisplay(0u).GetClientArea();
  // Owners are given by their edges. The first and third have their centres off the screen, at
  // (-100, -50) and 200 pixels past the work area's width, so a centred dialog could not be whole
  // and only containment is checked. The second, 800 by 600 around (600, 450), leaves room for
  // centring.
  const struct {
    RECT owner;
    bool centred;
  } cases[] = {{{-300, -200, 100, 100}, false},
               {{200, 150, 1000, 750}, true},
               {{work.width - 100, 300, work.width + 500, 900}, false}};
  for (const auto& c : cases) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"Владелец", WS_OVERLAPPEDWINDOW, c.owner, nullptr, 0));
    owner.ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return WxWindowOf(&owner)->IsShownOnScreen(); }, 3000));
    PlacedDialog dlg(&owner);
    dlg.postOk = true;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(work.Contains(dlg.shown)) << dlg.shown.x << "," << dlg.shown.y << " " << dlg.shown.width;
    if (c.centred) {
      // The owner's real place is read back, because a window manager may not have put it exactly
      // where it was asked to. The tolerance of 2 pixels covers halves lost in integer division.
      const wxRect o = WxWindowOf(&owner)->GetScreenRect();
      EXPECT_NEAR(dlg.shown.x + dlg.shown.width / 2, o.x + o.width / 2, 2);
      EXPECT_NEAR(dlg.shown.y + dlg.shown.height / 2, o.y + o.height / 2, 2);
    }
    owner.DestroyWindow();
    Pump(20);
  }
}

// What a window manager and the toolkit may do to a dialog as it appears:
// put it at the top-left corner whatever place the program asked for, or
// take the frame it learns of off the client area.
class DisturbedDialog : public PlacedDialog {
 public:
  DisturbedDialog(CWnd* owner, std::function<void(wxWindow*)> disturb)
      : PlacedDialog(owner), disturb_(std::move(disturb)) {}
  wxSize made, client;
  BOOL OnInitDialog() override {
    // This calls CDialog directly and passes over LayerDialog::OnInitDialog, so postOk has no
    // effect here and the OK cannot come before the disturbance.
    CDialog::OnInitDialog();
    wxWindow* w = WxWindowOf(this);
    // The client size before the dialog is shown is the one it must have again at the end.
    made = w->GetClientSize();
    w->Bind(wxEVT_SHOW, [this, w](wxShowEvent& e) {
      e.Skip();
      // Hiding raises the same event when the dialog closes; without this return it would be
      // disturbed again and a second OK posted.
      if (!e.IsShown()) return;
      disturb_(w);
      // Two nested CallAfter calls put the measurement behind work that the show event or the
      // disturbance has queued, so the layer can correct the dialog first. The OK follows the
      // measurement, and PlacedDialog::OnOK then records the final place.
      w->CallAfter([this, w] {
        w->CallAfter([this, w] {
          client = w->GetClientSize();
          PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
      });
    });
    return TRUE;
  }

 private:
  std::function<void(wxWindow*)> disturb_;
};

TEST(DialogOnScreen, ModalDialogMovedOrShrunkAsItAppearsGetsItsPlaceAndSizeBack) {
  RegisterTemplates();
  // The first moves the dialog to the corner and keeps its size; the second takes 25 pixels off
  // the client height, so 300 would become 275. Both results are checked after each.
  const std::function<void(wxWindow*)> disturbances[] = {
      [](wxWindow* w) { w->Move(0, 0); },
      [](wxWindow* w) { w->SetClientSize(w->GetClientSize() - wxSize(0, 25)); },
  };
  for (const auto& disturb : disturbances) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"Владелец", WS_OVERLAPPEDWINDOW, RECT{300, 200, 1100, 800}, nullptr, 0));
    owner.ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return WxWindowOf(&owner)->IsShownOnScreen(); }, 3000));
    DisturbedDialog dlg(&owner, disturb);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.client, dlg.made);
    const wxRect o = WxWindowOf(&owner)->GetScreenRect();
    EXPECT_NEAR(dlg.shown.x + dlg.shown.width / 2, o.x + o.width / 2, 2) << dlg.shown.x;
    EXPECT_NEAR(dlg.shown.y + dlg.shown.height / 2, o.y + o.height / 2, 2) << dlg.shown.y;
    owner.DestroyWindow();
    Pump(20);
  }
}

class SplitDialog : public CDialog {
 public:
  SplitDialog() : CDialog(kSplitDialog) {}
  CSplitCtrlVert splitter;
  std::vector<int> deltas;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The controls exist only after the base class call, so the splitter is attached and given its
    // panes here. The minimum widths must leave room for the 40 pixel drag of the test.
    splitter.SubclassDlgItem(1041, this);
    splitter.m_hwndLeft = GetDlgItem(1128);
    splitter.m_hwndRight = GetDlgItem(1112);
    splitter.m_nMinLeft = 60;
    splitter.m_nMinRight = 60;
    return TRUE;
  }
  // The cast holds because the message map sends only SPLN_MOVED from control 1041 here.
  void OnSplit(NMHDR* hdr, LRESULT*) { deltas.push_back(reinterpret_cast<NMSPLITTER*>(hdr)->delta); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SplitDialog, CDialog)
  ON_NOTIFY(SPLN_MOVED, 1041, &SplitDialog::OnSplit)
END_MESSAGE_MAP()

int WidthOf(CWnd* w) {
  CRect r;
  w->GetWindowRect(&r);
  return r.Width();
}

TEST(SplitterOnScreen, MouseDragMovesThePanesAndLostCaptureEndsIt) {
  RegisterTemplates();
  SplitDialog dlg;
  ASSERT_TRUE(dlg.Create(kSplitDialog));
  wxWindow* window = WxWindowOf(&dlg);
  window->SetPosition(wxPoint(100, 100));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return window->IsShownOnScreen(); }));
  Pump(300);
  CWnd* left = dlg.GetDlgItem(1128);
  int before = WidthOf(left);

  CRect bar;
  dlg.splitter.GetWindowRect(&bar);
  wxUIActionSimulator sim;
  // The simulator takes screen coordinates, as GetWindowRect returns them. The bar is only 4
  // dialog units wide, so the pointer aims at its middle.
  sim.MouseMove(bar.left + bar.Width() / 2, bar.top + 20);
  Pump(100);
  sim.MouseDown();
  Pump(100);
  EXPECT_TRUE(dlg.splitter.IsDragging());
  // The pointer goes to 10, 20, 30 and 40 pixels from the start. How many notifications that makes
  // is left open; only their sum, 40, must match the growth of the left pane.
  for (int step = 1; step <= 4; ++step) {
    sim.MouseMove(bar.left + bar.Width() / 2 + 10 * step, bar.top + 20);
    Pump(60);
  }
  sim.MouseUp();
  Pump(100);
  EXPECT_FALSE(dlg.splitter.IsDragging());
  EXPECT_EQ(WidthOf(left), before + 40);
  int sum = 0;
  for (int d : dlg.deltas) sum += d;
  EXPECT_EQ(sum, 40);
  EXPECT_FALSE(dlg.deltas.empty());

  // A second drag ends when the capture is lost.
  dlg.splitter.GetWindowRect(&bar);
  sim.MouseMove(bar.left + bar.Width() / 2, bar.top + 20);
  Pump(100);
  sim.MouseDown();
  Pump(100);
  ASSERT_TRUE(dlg.splitter.IsDragging());
  wxWindow* barWindow = WxWindowOf(&dlg.splitter);
  wxMouseCaptureLostEvent lost(barWindow->GetId());
  lost.SetEventObject(barWindow);
  // The event goes straight to the handler, so the drag must be over when this returns, with the
  // simulated button still down.
  barWindow->GetEventHandler()->ProcessEvent(lost);
  EXPECT_FALSE(dlg.splitter.IsDragging());
  // After the lost capture a move of 30 pixels must add no notification. The button is released
  // afterwards so that it does not stay pressed for later tests.
  size_t notes = dlg.deltas.size();
  sim.MouseMove(bar.left + bar.Width() / 2 + 30, bar.top + 20);
  Pump(100);
  EXPECT_EQ(dlg.deltas.size(), notes);
  sim.MouseUp();
  Pump(50);
  dlg.DestroyWindow();
  Pump(50);
}

}  // namespace
}  // namespace qiro::mfc
