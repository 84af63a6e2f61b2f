// The refresh around the check, without a display: the worker's loop with
// its progress and cancel, the progress dialog on a message-only window
// with its worker thread, and the questions with what each answer sends to
// the main frame.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "admin/servers/FrameMessages.h"
#include "admin/servers/tests/LogLineFrame.h"
#include "admin/res/AdminResources.h"
#include "admin/tagcheck/ProgressDlg.h"
#include "admin/tagcheck/TagRefreshQuestions.h"
#include "common/layercfg/LayerOpcSchema.h"
#include "platform/mfc/Constants.h"
#include "platform/mfc/Modal.h"

namespace qiro::admin {
namespace {

namespace lo = layeropc;
using namespace mfc;

// One message as the frame received it; PrintTo makes a failed comparison readable.
struct Sent {
  UINT msg;
  LPARAM lParam;
  bool operator==(const Sent& o) const { return msg == o.msg && lParam == o.lParam; }
  friend void PrintTo(const Sent& s, std::ostream* os) { *os << s.msg << "(" << s.lParam << ")"; }
};

// Stands in for the main frame: it notes the tag messages and carries none of them out, so
// elements named in a delete message stay in the document.
class RecordingFrame : public CWnd {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Relies on the tag and log messages having numbers between these two; others take the normal
    // path.
    if (msg >= WM_ADDTAG && msg <= WM_UPDATETAG) {
      EXPECT_EQ(wParam, 1u);
      // The lParam of a log line is a pointer to its text, which says nothing in a comparison, so
      // 0 is kept instead.
      sent.push_back({msg, msg == WM_LOGLINE ? 0 : lParam});
      return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<Sent> sent;
};

// Gives each test a window that records messages, an OPC UA server element in a fresh document,
// and message boxes answered from a list.
class TagRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAdminResources();
    ASSERT_TRUE(frame.CreateEx(0, u"Frame", u"", 0, RECT{0, 0, 400, 300}, nullptr, 0));
    server = doc->AddElement(lo::kOPCUAServer);
    server->AddElement(lo::kConnectionParams);
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& box) {
      boxes.push_back(box);
      // With no answers left a box gets No, so an unexpected question changes nothing but still
      // shows up in boxes.
      if (answers.empty()) return IDNO;
      int answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    });
  }
  // The handler captures this fixture, so it has to be taken out before the fixture dies.
  void TearDown() override { SetMessageBoxHandler(previous_); }

  // The display name also becomes the browse name and the identifier string. QiroID 17 and field
  // LEVEL are the binding that a moved tag has to keep.
  ConfigNode* Tag(int tagId, const char16_t* displayName, const char16_t* folder) {
    ConfigNode* tag = server->AddElement(lo::kOPCUATag);
    tag->SetAttributeInt(lo::kTagId, tagId);
    tag->SetAttribute(lo::kBrowseName, displayName);
    tag->SetAttribute(lo::kNamespaceIndex, u"1");
    tag->SetAttribute(lo::kDisplayName, displayName);
    tag->SetAttribute(lo::kIdentifierType, u"3");
    tag->SetAttribute(lo::kIdentifierString, displayName);
    tag->SetAttribute(lo::kBrowseFolder, folder);
    tag->SetAttributeInt(lo::kQiroID, 17);
    tag->SetAttribute(lo::kFieldName, u"LEVEL");
    return tag;
  }
  // Tag ids run from 1 and names from T0, so Tags(4) gives T0 to T3. One character holds the
  // number, which suits n up to 10.
  void Tags(int n) {
    for (int i = 0; i < n; ++i) Tag(i + 1, (u"T" + std::u16string(1, char16_t(u'0' + i))).c_str(), u"Objects\\");
  }
  // Leaves the names empty, as the question about a missing tag takes its text from the element.
  static TagCheckResult Missing(ConfigNode& tag) {
    TagCheckResult r;
    r.tag = &tag;
    r.missing = 1;
    return r;
  }

  RecordingFrame frame;
  ConfigNodePtr doc = MakeConfigTree();
  ConfigNode* server = nullptr;
  std::vector<MessageBoxRequest> boxes;
  std::vector<int> answers;
  MessageBoxHandler previous_;
};

// ---- the worker's loop ------------------------------------------------------------------------

TEST_F(TagRefresh, ProgressAfterEachTagAndFindingsInOrder) {
  Tags(4);
  server->AddElement(lo::kOPCDATag);  // not an OPC UA tag
  std::vector<int> progress;
  std::vector<TagCheckResult> results;
  std::atomic<bool> proceed{true};
  int checked = 0;
  CollectTagInfo(
      *server,
      [&](ConfigNode& tag) {
        ++checked;
        TagCheckResult nothing;
        nothing.tag = &tag;
        // Odd checks find something, so the first and third tags end up in the results.
        return checked % 2 ? Missing(tag) : nothing;
      },
      results, proceed, [&](int percent) { progress.push_back(percent); });
  EXPECT_EQ(checked, 4);
  // The percentage comes from the tag's index: 0, 1, 2 and 3 of 4 give 0, 25, 50 and 75, and 100
  // is not reported. Counting the OPC DA tag as a fifth would give steps of 20.
  EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].tag, UaTagsOf(*server)[0]);
  EXPECT_EQ(results[1].tag, UaTagsOf(*server)[2]);
}

TEST_F(TagRefresh, CancelStopsAfterTheTagInHand) {
  Tags(10);
  std::vector<TagCheckResult> results;
  std::atomic<bool> proceed{true};
  int checked = 0;
  CollectTagInfo(
      *server,
      [&](ConfigNode& tag) {
        // The flag is cleared in the middle of a check, and the loop honours it before it takes
        // the fourth tag.
        if (++checked == 3) proceed = false;  // Cancel while the third tag is checked
        return Missing(tag);
      },
      results, proceed, [](int) {});
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(results.size(), 3u) << "the finding of the tag in hand stays";
}

// ---- the dialog -----------------------------------------------------------------------------

TEST_F(TagRefresh, DialogWithoutTagsClosesAtOnce) {
  std::vector<TagCheckResult> results;
  int checked = 0;
  CProgressDlg dialog(
      [&](ConfigNode& tag) {
        ++checked;
        return Missing(tag);
      },
      server, &results, &frame);
  // An empty server ends like a finished check, with IDOK, and the callback is not called.
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(checked, 0);
  EXPECT_TRUE(results.empty());
}

// The worker's log lines reach the frame while the dialog runs (the modal
// loop serves them), and the dialog ends only after the last check.
TEST_F(TagRefresh, DialogRunsEveryTagOnItsWorker) {
  Tags(4);
  std::vector<TagCheckResult> results;
  std::atomic<int> checked{0};
  const std::thread::id gui = std::this_thread::get_id();
  bool onWorker = true;
  CProgressDlg dialog(
      [&](ConfigNode& tag) {
        // A plain bool will do: only the worker touches it while the dialog runs, and the test
        // reads it after DoModal has returned.
        onWorker = onWorker && std::this_thread::get_id() != gui;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A send to a window of another thread waits until that thread has handled it, so a dialog
        // that blocked its message loop would hang here.
        SendMessageW(&frame, WM_LOGLINE, 1, LPARAM(u"line"));
        ++checked;
        return Missing(tag);
      },
      server, &results, &frame);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(onWorker);
  EXPECT_EQ(checked, 4);
  EXPECT_EQ(results.size(), 4u);
  // Four tags give four log lines, each with the 0 that RecordingFrame puts in place of the text
  // pointer.
  EXPECT_EQ(frame.sent, (std::vector<Sent>(4, Sent{WM_LOGLINE, 0})));
}

// An exception on the worker ends the check: the findings so far stay, the
// dialog closes, and the frame's log says why.
TEST_F(TagRefresh, AWorkerErrorEndsTheCheckAndIsLogged) {
  // This frame keeps the text of the lines, which RecordingFrame drops.
  testing::LogLineFrame log;
  ASSERT_TRUE(log.CreateEx(0, u"Frame", u"", 0, RECT{0, 0, 100, 100}, nullptr, 0));
  Tags(4);
  std::vector<TagCheckResult> results;
  int checked = 0;
  CProgressDlg dialog(
      [&](ConfigNode& tag) {
        // The first tag has already given its finding when the second check throws, hence two
        // checks and one result.
        if (++checked == 2) throw std::runtime_error("session lost");
        return Missing(tag);
      },
      server, &results, &log);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(checked, 2);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(log.lines, std::vector<std::u16string>{u"Сбор информации по тегам прерван: session lost"});
  log.DestroyWindow();
}

TEST_F(TagRefresh, CancelKeepsTheDialogUntilTheWorkerEnds) {
  Tags(10);
  std::vector<TagCheckResult> results;
  int checked = 0;
  // The callback needs the dialog's address before the dialog exists, so it goes through this
  // pointer, set before DoModal can start the worker.
  CProgressDlg* shown = nullptr;
  CProgressDlg dialog(
      [&](ConfigNode& tag) {
        if (++checked == 2) {
          // The user presses "Отмена" while the second tag is checked.
          PostMessageW(shown, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
          // The posted command is handled on the dialog's thread, so the worker waits for it to
          // take effect. The ten-second limit turns a lost cancel into a failed test instead of an
          // endless wait.
          auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (!shown->Cancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // The dialog is still there while the worker works.
          EXPECT_TRUE(IsWindow(shown));
        }
        return Missing(tag);
      },
      server, &results, &frame);
  shown = &dialog;
  // A cancelled check also ends with IDOK; only Cancelled() tells the difference. RunUaTagRefresh
  // looks at neither and goes on to ask about the findings collected so far.
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(dialog.Cancelled());
  EXPECT_EQ(checked, 2);
  // The second tag was in hand when the cancel came, and its finding is kept.
  EXPECT_EQ(results.size(), 2u);
}

// ---- questions and answers --------------------------------------------------------------------

TEST_F(TagRefresh, OneResultIsAskedWithYesNo) {
  ConfigNode* tag = Tag(1, u"Gone", u"Objects\\Plant\\");
  answers = {IDYES};
  AskTagRefreshQuestions(&frame, {Missing(*tag)});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type, UINT(MB_ICONQUESTION | MB_YESNO));
  // The tag is named by its stored folder path followed directly by its display name, the path
  // bringing its own final backslash.
  EXPECT_EQ(boxes[0].text, u"Тег \"Objects\\Plant\\Gone\" не найден на сервере. Удалить тег?");
  EXPECT_EQ(frame.sent, (std::vector<Sent>{{WM_DELETETAG, LPARAM(tag)}}));
}

TEST_F(TagRefresh, AHandWrittenTagIsNamedAsTheTreeNamesIt) {
  // With no display name the browse name is used, and with neither the node id. Namespace 1 and
  // identifier type 3 then read as "ns=1;s=".
  ConfigNode* byBrowseName = Tag(1, u"", u"");
  byBrowseName->SetAttribute(lo::kBrowseName, u"Pump01.Speed");
  ConfigNode* byNodeId = Tag(2, u"", u"");
  byNodeId->SetAttribute(lo::kBrowseName, u"");
  byNodeId->SetAttribute(lo::kIdentifierString, u"Site.Tank01.Level");
  EXPECT_EQ(TagRefreshQuestionText(Missing(*byBrowseName)), u"Тег \"Pump01.Speed\" не найден на сервере. Удалить тег?");
  EXPECT_EQ(TagRefreshQuestionText(Missing(*byNodeId)),
            u"Тег \"ns=1;s=Site.Tank01.Level\" не найден на сервере. Удалить тег?");
}

TEST_F(TagRefresh, SeveralResultsHaveCancelWhichSkipsTheRest) {
  ConfigNode* a = Tag(1, u"A", u"");
  ConfigNode* b = Tag(2, u"B", u"");
  ConfigNode* c = Tag(3, u"C", u"");
  ConfigNode* d = Tag(4, u"D", u"");
  // A is kept, B is deleted, and Cancel at C ends the round, so D is never asked about. The
  // deletion of B stands, because each answer is applied before the next question.
  answers = {IDNO, IDYES, IDCANCEL};
  AskTagRefreshQuestions(&frame, {Missing(*a), Missing(*b), Missing(*c), Missing(*d)});
  ASSERT_EQ(boxes.size(), 3u);
  // The buttons follow from the number of findings, four here, so the boxes all offer Cancel.
  for (const MessageBoxRequest& box : boxes) EXPECT_EQ(box.type, UINT(MB_ICONQUESTION | MB_YESNOCANCEL));
  EXPECT_EQ(frame.sent, (std::vector<Sent>{{WM_DELETETAG, LPARAM(b)}}));
}

TEST_F(TagRefresh, NewFolderMovesACopyThatKeepsTheBinding) {
  ConfigNode* tag = Tag(7, u"Temp", u"Objects\\OldPlant\\");
  // A second tag after the first, so that a new last child can only be the appended copy.
  ConfigNode* other = Tag(8, u"Other", u"Objects\\");
  // The three numbers are namesChanged, folderChanged and missing: new names and a new folder for
  // a node that still exists.
  TagCheckResult r{tag, u"Temperature", u"Temperature", u"Objects\\Plant\\", 1, 1, 0};
  EXPECT_EQ(
      TagRefreshQuestionText(r),
      u"Описание тега \"Objects\\OldPlant\\Temp\" изменилось на \"Objects\\Plant\\Temperature\". Обновить данные?");
  // Applies the finding directly, as a Yes would, without showing a box.
  ApplyTagCheckResult(&frame, r);
  ConfigNode* copy = server->lastChild;
  ASSERT_NE(copy, other);
  // The old element is reported as deleted before the copy is reported as added. The copy has the
  // same tag id, 7, so the two would otherwise be present together.
  EXPECT_EQ(frame.sent, (std::vector<Sent>{{WM_DELETETAG, LPARAM(tag)}, {WM_ADDTAG, LPARAM(copy)}}));
  EXPECT_EQ(std::u16string(copy->GetName()), lo::kOPCUATag);
  EXPECT_EQ(copy->GetAttributeInt(lo::kTagId, -1), 7);
  EXPECT_EQ(copy->GetAttributeInt(lo::kQiroID, -1), 17);
  EXPECT_EQ(std::u16string(copy->GetAttribute(lo::kFieldName)), u"LEVEL");
  // The identifier still says Temp: the names changed, but the node they belong to did not.
  EXPECT_EQ(std::u16string(copy->GetAttribute(lo::kIdentifierString)), u"Temp");
  EXPECT_EQ(std::u16string(copy->GetAttribute(lo::kDisplayName)), u"Temperature");
  EXPECT_EQ(std::u16string(copy->GetAttribute(lo::kBrowseName)), u"Temperature");
  EXPECT_EQ(std::u16string(copy->GetAttribute(lo::kBrowseFolder)), u"Objects\\Plant\\");
}

TEST_F(TagRefresh, NewNamesAreSetInPlace) {
  ConfigNode* tag = Tag(7, u"Temp", u"Objects\\Plant\\");
  // Only the names changed, so the folder in the result stays empty.
  TagCheckResult r{tag, u"Temp", u"Температура %2", u"", 1, 0, 0};
  // Text from the server is put in once, never read as a placeholder.
  EXPECT_EQ(TagRefreshQuestionText(r),
            u"Описание тега \"Objects\\Plant\\Temp\" изменилось на \"Температура %2\". Обновить данные?");
  answers = {IDYES};
  AskTagRefreshQuestions(&frame, {r});
  // One update message and no delete and add pair, as the tag keeps its place in the tree.
  EXPECT_EQ(frame.sent, (std::vector<Sent>{{WM_UPDATETAG, LPARAM(tag)}}));
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kDisplayName)), u"Температура %2");
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kBrowseName)), u"Temp");
  // The empty folder of the result must not overwrite the stored one, as folderChanged is 0.
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kBrowseFolder)), u"Objects\\Plant\\");
}

TEST_F(TagRefresh, NoChangesNothing) {
  ConfigNode* tag = Tag(7, u"Temp", u"Objects\\Plant\\");
  answers = {IDNO};
  AskTagRefreshQuestions(&frame, {TagCheckResult{tag, u"Temp", u"Temperature", u"", 1, 0, 0}});
  EXPECT_TRUE(frame.sent.empty());
  // The element is written only after a Yes, so the old name is still there.
  EXPECT_EQ(std::u16string(tag->GetAttribute(lo::kDisplayName)), u"Temp");
}

}  // namespace
}  // namespace qiro::admin
