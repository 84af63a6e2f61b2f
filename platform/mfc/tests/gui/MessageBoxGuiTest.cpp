// Message boxes on screen: a text of hundreds of characters without a space
// wraps, the box and all its buttons stay on the screen, and the buttons
// carry the program's texts. Screenshot kept in the build's artifacts.
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"
#include "platform/mfc/WxBinding.h"
#include "tests/gui/WxEnvironment.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/stattext.h>

namespace qiro::mfc {
namespace {

struct SeenBox {
  wxRect box, screen;
  std::vector<std::pair<wxString, wxRect>> buttons;
  wxString text;
};

wxDialog* ModalDialog() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen()) return d;
  return nullptr;
}

// Looks at the box once it is on screen, then answers with `answer`.
void InspectWhenShown(SeenBox& seen, int answer, int attempts = 500) {
  wxTheApp->CallAfter([&seen, answer, attempts] {
    wxDialog* d = ModalDialog();
    if (!d) {
      if (attempts > 0) {
        wxMilliSleep(5);
        InspectWhenShown(seen, answer, attempts - 1);
      }
      return;
    }
    testing::Pump(200);
    seen.box = d->GetScreenRect();
    seen.screen = wxDisplay(0u).GetClientArea();
    for (wxWindow* child : d->GetChildren()) {
      if (auto* b = dynamic_cast<wxButton*>(child)) seen.buttons.emplace_back(b->GetLabel(), b->GetScreenRect());
      if (auto* t = dynamic_cast<wxStaticText*>(child)) seen.text = t->GetLabel();
    }
    testing::SaveArtifact(testing::Screenshot(d), "message_box_long_name.png");
    d->EndModal(answer);
  });
}

class MessageBoxOnScreen : public ::testing::Test {
 protected:
  void SetUp() override { SetMessageBoxButtonTexts({u"ОК", u"Отмена", u"Да", u"Нет"}); }
  void TearDown() override { SetMessageBoxButtonTexts({}); }
};

TEST_F(MessageBoxOnScreen, ALongNameWrapsAndEveryButtonIsOnScreen) {
  const std::u16string progId = u"Qiro.Very.Long.Server." + std::u16string(400, u'X') + u".1";
  const std::u16string text = u"Удалить OPC сервер \"" + progId + u"\"?";
  SeenBox seen;
  InspectWhenShown(seen, wxID_NO);
  EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), u"Администратор QiroOPC", MB_YESNO | MB_ICONQUESTION), IDNO);

  ASSERT_FALSE(seen.box.IsEmpty()) << "no box was shown";
  EXPECT_TRUE(seen.screen.Contains(seen.box)) << seen.box.width << "x" << seen.box.height;
  EXPECT_LE(seen.box.width, seen.screen.width * 3 / 4);
  ASSERT_EQ(seen.buttons.size(), 2u);
  EXPECT_EQ(seen.buttons[0].first, wxString::FromUTF8("Да"));
  EXPECT_EQ(seen.buttons[1].first, wxString::FromUTF8("Нет"));
  for (const auto& [label, rect] : seen.buttons) {
    EXPECT_TRUE(seen.box.Contains(rect)) << label;
    EXPECT_TRUE(seen.screen.Contains(rect)) << label;
  }
  // Wrapped, and nothing of the text lost.
  EXPECT_GT(seen.text.Freq('\n'), 3);
  wxString shown = seen.text, sent = ToWx(text);
  for (wxString* s : {&shown, &sent}) {
    s->Replace("\n", "");
    s->Replace(" ", "");
  }
  EXPECT_EQ(shown, sent);
}

TEST_F(MessageBoxOnScreen, TheToolkitsTextsWithoutTheProgramsAndClosingAnswersTheWayOut) {
  SetMessageBoxButtonTexts({});
  // A Yes/No box has no way out but its buttons: closing leaves it open.
  const struct {
    UINT type;
    bool closes;
    int expected;
  } cases[] = {
      {MB_OK, true, IDOK}, {MB_YESNO, false, IDYES}, {MB_OKCANCEL, true, IDCANCEL}, {MB_YESNOCANCEL, true, IDCANCEL}};
  for (const auto& c : cases) {
    bool stayed = false;
    wxTheApp->CallAfter([&stayed] {
      testing::PumpUntil([] { return ModalDialog() != nullptr; }, 3000);
      wxDialog* d = ModalDialog();
      if (!d) return;
      d->Close();
      testing::Pump(100);
      if (ModalDialog() != d) return;
      stayed = true;
      d->EndModal(wxID_YES);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Текст", u"Заголовок", c.type), c.expected) << c.type;
    EXPECT_EQ(stayed, !c.closes) << c.type;
  }
}

}  // namespace
}  // namespace qiro::mfc
