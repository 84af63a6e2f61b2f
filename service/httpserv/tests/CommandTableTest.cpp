// The command table and the JSON reply, without sockets.
#include <gtest/gtest.h>
#include <httplib.h>

#include <stdexcept>

#include "service/httpserv/CommandTable.h"

namespace qiro::service::httpserv {
namespace {

// Passed in explicitly, so the expected replies can spell it out in full.
constexpr char kVersion[] = "10.0.0.1u.x64";

// The key ends before the first question mark, so "/a-b_9?q?r" gives "/A-B_9". Just ASCII letters
// change case: the two UTF-8 bytes of the umlaut pass through untouched, and an empty path stays
// empty.
TEST(CommandKey, PathWithoutQueryInAsciiUpperCase) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/help", "/HELP"},
      {"/Help", "/HELP"},
      {"/help?x=1", "/HELP"},
      {"/", "/"},
      {"", ""},
      {"/st\xC3\xA4tus", "/ST\xC3\xA4TUS"},
      {"/a-b_9?q?r", "/A-B_9"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandKey(c.path), c.key) << c.path;
}

// Covers the three forms of a reply. Just the listing code adds "commands", and it leaves "error"
// empty even though its "retval" is 0, the same number as plain success.
TEST(ReplyText, CompactMembersInNameOrder) {
  EXPECT_EQ(ReplyText(kResultListCommands, DefaultCommandMap(), kVersion),
            R"({"commands":["/HELP"],"error":"","retval":0,"version":"10.0.0.1u.x64"})");
  EXPECT_EQ(ReplyText(kResultUnknownCommand, DefaultCommandMap(), kVersion),
            R"({"error":"Unknown command. Use command /HELP to get the commands list",)"
            R"("retval":-2,"version":"10.0.0.1u.x64"})");
  // A code without a text answers an empty "error".
  EXPECT_EQ(ReplyText(-7, DefaultCommandMap(), kVersion), R"({"error":"","retval":-7,"version":"10.0.0.1u.x64"})");
}

// The last line asks for a code that is not in the table and gets an empty text, not a failure.
TEST(ResultText, EveryCodeOfTheTable) {
  EXPECT_EQ(ResultText(0), "OK");
  EXPECT_EQ(ResultText(-1), "Common error");
  EXPECT_EQ(ResultText(-2), "Unknown command. Use command /HELP to get the commands list");
  EXPECT_EQ(ResultText(-101), "Layer not found");
  EXPECT_EQ(ResultText(-103), "Not enough parameters");
  EXPECT_EQ(ResultText(1), "");
}

TEST(DefaultCommandMap, HelpIsTheOnlyCommandAndNeedsNoAuthentication) {
  const auto& map = DefaultCommandMap();
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->first, "/HELP");
  EXPECT_FALSE(map.begin()->second.requiresAuthentication);
}

// Every call starts with a new response, so a status of -1 afterwards means that the dispatcher
// did not set one.
httplib::Response Dispatch(const std::string& path, const CommandMap& map = DefaultCommandMap()) {
  httplib::Request request;
  request.path = path;
  httplib::Response response;
  DispatchCommand(request, response, kVersion, map);
  return response;
}

// Success leaves the status at the library's initial -1; the dispatcher sets one just for
// failures.
TEST(DispatchCommand, FillsJsonAndLeavesStatusUnset) {
  auto response = Dispatch("/Help");
  EXPECT_EQ(response.status, -1);
  EXPECT_EQ(response.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(response.body, ReplyText(kResultListCommands, DefaultCommandMap(), kVersion));
}

// Plain functions, because the table stores a command as a function that takes nothing and returns
// a result code.
int Throws() { throw std::runtime_error("broken command"); }
int AnswersOk() { return kResultOk; }

// The exception must not leave the dispatcher, and its message must not reach the client. The
// table key is in upper case because the path is converted before the lookup.
TEST(DispatchCommand, FailureInsideIsA500WithoutBody) {
  CommandMap map = {{"/BROKEN", {&Throws, false}}};
  auto response = Dispatch("/broken", map);
  EXPECT_EQ(response.status, 500);
  EXPECT_TRUE(response.body.empty());
}

// Both entries run the same function, so the flag alone makes the difference. The second reply
// also shows that plain success carries "OK" in "error", unlike the listing.
TEST(DispatchCommand, CommandThatNeedsAuthenticationIsRefused) {
  CommandMap map = {{"/LAYERS", {&AnswersOk, true}}, {"/PING", {&AnswersOk, false}}};
  auto refused = Dispatch("/layers", map);
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.body.empty());
  auto answered = Dispatch("/ping", map);
  EXPECT_EQ(answered.status, -1);
  EXPECT_EQ(answered.body, R"({"error":"OK","retval":0,"version":"10.0.0.1u.x64"})");
}

}  // namespace
}  // namespace qiro::service::httpserv
