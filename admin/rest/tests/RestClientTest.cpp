#include <gtest/gtest.h>

#include <deque>

#include "admin/rest/RestEndpoint.h"
#include "admin/rest/RestRequest.h"
#include "admin/rest/RestTelemetryClient.h"
#include "admin/rest/RestText.h"
#include "admin/rest/tests/RecordingTree.h"

namespace qiro::admin::rest {
namespace {

using testing::RecordingTree;

class FakeTransport : public IHttpsTransport {
 public:
  HttpsReply Send(const HttpsRequest& request) override {
    sent.push_back(request);
    if (replies.empty()) return {};
    HttpsReply reply = replies.front();
    replies.pop_front();
    return reply;
  }
  void Answer(std::string body, int status = 200) { replies.push_back({true, status, std::move(body)}); }

  std::vector<HttpsRequest> sent;
  std::deque<HttpsReply> replies;
};

TEST(RestRequest, HeadersOfPostAndGet) {
  FakeTransport transport;
  RestRequest request(transport, BuiltInRestEndpoint());
  const HeaderList post{
      {"User-Agent", "QiroGIS 2021"}, {"Authorization", "Basic Og=="}, {"Content-Type", "application/json"}};
  EXPECT_EQ(request.Headers(false), post);

  request.ExtraHeader = u"Authorization: tok en";
  const HeaderList get{
      {"User-Agent", "QiroGIS 2021"}, {"Authorization", "tok en"}, {"Content-Type", "application/json"}};
  EXPECT_EQ(request.Headers(true), get);
  EXPECT_EQ(request.Headers(false), post);  // POST adds it only when absent

  request.ExtraHeader = u"X-Other: 1\r\n";
  request.UserName = u"Иван";
  request.Password = u"p:w";
  auto headers = request.Headers(true);
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(headers[1].second, "Basic 0JjQstCw0L06cDp3");
  EXPECT_EQ(headers[3], (std::pair<std::string, std::string>{"X-Other", "1"}));
}

TEST(RestRequest, PerformHandsOverAnyBodyWithATerminator) {
  FakeTransport transport;
  transport.Answer(R"({"error":"unauthorized"})", 401);
  RestRequest request(transport, {"example.test", 8443, {}});
  request.Path = u"/api/x";
  request.Body = u"тело";
  ASSERT_EQ(request.Perform(0), 1);
  EXPECT_EQ(request.ReplyText(), R"({"error":"unauthorized"})");
  EXPECT_EQ(request.ReplySize, int32_t(request.ReplyText().size() + 1));
  EXPECT_EQ(request.Reply.back(), '\0');
  EXPECT_EQ(transport.sent[0].method, "POST");
  EXPECT_EQ(transport.sent[0].host, "example.test");
  EXPECT_EQ(transport.sent[0].port, 8443);
  EXPECT_EQ(transport.sent[0].body, "тело");

  EXPECT_EQ(request.Perform(1), 0);  // nothing came back
  EXPECT_TRUE(request.Reply.empty());
  EXPECT_EQ(request.ReplySize, 0);
  EXPECT_EQ(transport.sent[1].method, "GET");
  EXPECT_EQ(transport.sent[1].body, "");
}

TEST(RestClient, LoginThenTheThreeLoadsBuildTheTree) {
  FakeTransport transport;
  transport.Answer(R"({"status":"ok","token":"T0K"})");
  transport.Answer(R"([{"id":"3","name":"Давление","short":"P","mes":"МПа"}])");
  transport.Answer(R"([{"id":"10","object_name":"Старое"},{"id":"20","object_name":"Пустое"},
                       {"id":"10","object_name":"Котельная"}])");
  transport.Answer(R"([{"id":"101","name":"Подача","oid":"10","crt":",3,,0,-2,7,"},
                       {"id":"301","name":"Чужое","oid":"30","crt":"3"}])");
  RestTelemetryClient client(transport, BuiltInRestEndpoint());
  RecordingTree tree;
  ASSERT_TRUE(client.Login(u"оператор", u"a&b#c d+е"));
  ASSERT_TRUE(client.LoadReadingTypes());
  client.LoadObjects(tree);
  client.LoadPlaces(tree);
  client.DeleteEmptyObjects(tree);

  EXPECT_EQ(tree.Lines(),
            (std::vector<std::string>{"Котельная", "  Подача", "    reading 3@101", "    reading 7@101"}));
  EXPECT_EQ(client.token(), u"T0K");
  ASSERT_EQ(client.objects().size(), 1u);
  EXPECT_EQ(client.objects().at(10).name, u"Котельная");

  ASSERT_EQ(transport.sent.size(), 4u);
  EXPECT_EQ(transport.sent[0].target,
            "/api/users/login?username=%D0%BE%D0%BF%D0%B5%D1%80%D0%B0%D1%82%D0%BE%D1%80"
            "&password=a%26b%23c%20d%2B%D0%B5");
  EXPECT_EQ(transport.sent[0].host, "telemetry.qirogis.ru");
  EXPECT_EQ(transport.sent[0].port, 443);
  const char* paths[] = {"/api/data/reading_types", "/api/object/get_object_list", "/api/place/get_all"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(transport.sent[i + 1].method, "GET");
    EXPECT_EQ(transport.sent[i + 1].target, paths[i]);
    EXPECT_EQ(transport.sent[i + 1].headers[1], (std::pair<std::string, std::string>{"Authorization", "T0K"}));
  }
}

TEST(RestClient, NothingIsSentAfterARefusedLogin) {
  const std::vector<HttpsReply> refusals = {
      {},  // no connection
      {true, 200, R"({"status":"fail","token":"x"})"},
      {true, 200, "not json"},
      {true, 200, R"({"status":"ok","token":"a\nb"})"},
  };
  for (const HttpsReply& refusal : refusals) {
    FakeTransport transport;
    transport.replies.push_back(refusal);
    RestTelemetryClient client(transport, BuiltInRestEndpoint());
    RecordingTree tree;
    EXPECT_FALSE(client.Login(u"", u""));
    EXPECT_FALSE(client.LoadReadingTypes());
    client.LoadObjects(tree);
    client.LoadPlaces(tree);
    EXPECT_EQ(transport.sent.size(), 1u) << refusal.body;
    EXPECT_FALSE(client.loggedIn());
  }
}

TEST(RestClient, ReadingTypesFailWhenEmptyOrUnreachable) {
  FakeTransport transport;
  transport.Answer(R"({"status":"ok","token":"t"})");
  transport.Answer("[]");
  transport.replies.push_back({});
  transport.Answer(R"({"error":"denied"})", 403);
  RestTelemetryClient client(transport, BuiltInRestEndpoint());
  ASSERT_TRUE(client.Login(u"", u""));
  EXPECT_FALSE(client.LoadReadingTypes());
  EXPECT_FALSE(client.LoadReadingTypes());
  EXPECT_FALSE(client.LoadReadingTypes());
}

TEST(RestEndpoint, SettingsPointTheClientElsewhere) {
  EXPECT_EQ(BuiltInRestEndpoint().Url(), u"https://telemetry.qirogis.ru/");
  auto builtIn = RestEndpointFromSettings(u"", u"/etc/ca.pem");
  ASSERT_TRUE(builtIn);
  EXPECT_EQ(builtIn->host, "telemetry.qirogis.ru");
  EXPECT_EQ(builtIn->caFile, "/etc/ca.pem");
  auto local = RestEndpointFromSettings(u"https://127.0.0.1:8443/", u"");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->host, "127.0.0.1");
  EXPECT_EQ(local->port, 8443);
  EXPECT_EQ(local->Url(), u"https://127.0.0.1:8443/");
  for (const char16_t* bad : {u"http://127.0.0.1/", u"https://", u"https://h:0", u"https://h:65536", u"https://h:80x",
                              u"https://user@host/", u"https://host/path", u"https://ho st", u"https://[::1]:443"})
    EXPECT_FALSE(RestEndpointFromSettings(bad, u""))
        << std::string(bad, bad + std::char_traits<char16_t>::length(bad)).size();
}

// The server URL is compared with the endpoint as URLs are: the request
// goes to the endpoint only when scheme, host and port name it.
TEST(RestEndpoint, ServerUrlsComparedAsUrls) {
  const RestEndpoint local{"telemetry.example", 8443, {}};
  const RestEndpoint builtIn = BuiltInRestEndpoint();
  struct Case {
    const char16_t* url;
    const RestEndpoint* endpoint;
    EndpointMismatch expected;
  };
  const Case cases[] = {
      {u"https://telemetry.example:8443/api", &local, EndpointMismatch::None},
      {u"HTTPS://TELEMETRY.Example:8443/api", &local, EndpointMismatch::None},
      {u"https://telemetry.example:8443", &local, EndpointMismatch::None},  // without its path
      {u"https://telemetry.example:08443/x?y#z", &local, EndpointMismatch::None},
      {u"https://telemetry.qirogis.ru/api", &builtIn, EndpointMismatch::None},
      {u"https://telemetry.qirogis.ru:443/api", &builtIn, EndpointMismatch::None},  // the default port
      {u"https://telemetry.qirogis.ru:/api", &builtIn, EndpointMismatch::None},
      {u"http://telemetry.example:8443/api", &local, EndpointMismatch::Scheme},
      {u"telemetry.example:8443/api", &local, EndpointMismatch::Scheme},
      {u"", &local, EndpointMismatch::Scheme},
      {u"https://elsewhere.example:8443/api", &local, EndpointMismatch::Host},
      {u"https://telemetry.example.evil:8443/", &local, EndpointMismatch::Host},
      {u"https://telemetry.example:8443@evil/", &local, EndpointMismatch::Host},
      {u"https://user@telemetry.example:8443/", &local, EndpointMismatch::Host},
      {u"https://[::1]:8443/", &local, EndpointMismatch::Host},
      {u"https:///api", &local, EndpointMismatch::Host},
      {u"https://telemetry.example/api", &local, EndpointMismatch::Port},
      {u"https://telemetry.example:443/api", &local, EndpointMismatch::Port},
      {u"https://telemetry.example:84430/", &local, EndpointMismatch::Port},
      {u"https://telemetry.example:8x/", &local, EndpointMismatch::Port},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareWithEndpoint(c.url, *c.endpoint), c.expected) << WideToUtf8(c.url);
}

}  // namespace
}  // namespace qiro::admin::rest
