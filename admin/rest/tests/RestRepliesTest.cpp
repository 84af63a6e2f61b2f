/*
 * Feeds literal JSON replies to the REST parsers and checks what comes back. A login reply yields
 * a token or nullopt, reading types go into a map the caller passes in, and objects and places
 * come back as lists that leave out unfit rows. The tests share no state. Several inputs differ
 * from a good reply in one detail, so a failure points at one rule.
 */
#include <gtest/gtest.h>

#include "admin/rest/RestReplies.h"

namespace qiro::admin::rest {
namespace {

TEST(RestReplies, Login) {
  // Exactly at the cap: this token comes back whole, while the row with one more "a" gives
  // nullopt, so the limit is inclusive.
  const std::string longToken(kMaxTokenLength, 'a');
  const struct {
    std::string reply;
    std::optional<std::u16string> token;
  } cases[] = {
      {R"({"status":"OK","token":"t1"})", u"t1"},
      {" \r\n\t{\"Status\":\"ok\",\"TOKEN\":\"t2\"}", u"t2"},  // blanks, names in any case
      {"\xEF\xBB\xBF{\"status\":\"ok\",\"token\":\"t3\"}", u"t3"},
      {R"({"status":"ok","token":"a","token":"b"})", u"a"},  // the first member counts
      {R"({"status":"ok","token":"Токен"})", u"Токен"},
      {R"({"status":"ok","token":")" + longToken + "\"}", std::u16string(kMaxTokenLength, u'a')},
      {R"({"status":"ok","token":")" + longToken + "a\"}", std::nullopt},  // over the cap: not cut
      {R"({"status":"ok"})", std::nullopt},
      {R"({"status":"ok","token":12345})", std::nullopt},
      {R"({"status":"error","token":"t"})", std::nullopt},
      {R"({"status":true,"token":"t"})", std::nullopt},
      {R"({"status":"ok","token":"t\r\nX-Evil: 1"})", std::nullopt},  // would inject a header
      {R"({"status":"ok","token":"t\u0001"})", std::nullopt},
      {R"({"status":"ok","token":"t\u007f"})", std::nullopt},
      {R"([{"status":"ok","token":"t"}])", std::nullopt},
      {"<html>502</html>", std::nullopt},
      {R"({"status":"ok","token":"t")", std::nullopt},
      {"", std::nullopt},
  };
  // The reply is streamed so that a failing row can be told from the others.
  for (const auto& c : cases) EXPECT_EQ(ParseLoginReply(c.reply), c.token) << c.reply;
}

// Five rows leave three keys: the row without an id is dropped, "abc" has no leading digits and
// lands on key 0, and the second "1" replaces the first.
TEST(RestReplies, ReadingTypesKeyedByIdPrefixLastOneWins) {
  std::map<int32_t, RestReadingType> table;
  ASSERT_TRUE(ParseReadingTypes(R"([
      {"id":"1","name":"Температура","short":"T","mes":"°C"},
      {"name":"без id"},
      {"id":"abc","name":"буквы"},
      {"id":"2","name":5,"short":"P"},
      {"id":"1","name":"Заново","short":"T2","mes":"K"}])",
                                table));
  // The size is asserted first because operator[] would insert any key that is missing.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].name, u"буквы");
  EXPECT_EQ(table[1].name, u"Заново");
  EXPECT_EQ(table[1].mes, u"K");
  // A name that is a number reads as empty text, but its row stays.
  EXPECT_EQ(table[2].name, u"");
  EXPECT_EQ(table[2].shortName, u"P");

  // One map goes through all three calls, which shows that neither an empty list nor a failed
  // parse adds an entry.
  std::map<int32_t, RestReadingType> untouched;
  EXPECT_TRUE(ParseReadingTypes("[]", untouched));
  EXPECT_FALSE(ParseReadingTypes(R"({"id":"1","name":"x"})", untouched));  // an object is not a list
  EXPECT_FALSE(ParseReadingTypes("[{", untouched));
  EXPECT_TRUE(untouched.empty());
}

TEST(RestReplies, ObjectsNeedStringIdAndName) {
  auto rows = ParseObjectList(R"([
      {"id":"10","object_name":"Котельная"},
      {"id":11,"object_name":"числовой id"},
      {"id":"12"},
      {"ID":"13","OBJECT_NAME":"Регистр"},
      "не объект"])");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, 10);
  EXPECT_EQ(rows[0].name, u"Котельная");
  EXPECT_EQ(rows[1].id, 13);
  EXPECT_TRUE(ParseObjectList(R"({"id":"10","object_name":"A"})").empty());
}

// A missing or numeric crt keeps the row with no readings, whereas a numeric oid or a missing name
// drops it: five rows give three.
TEST(RestReplies, PlacesNeedStringIdNameAndObjectAndKeepPositiveReadings) {
  auto rows = ParsePlaces(R"([
      {"id":"1","name":"Подача","oid":"10","crt":",3,,0,-2,7,"},
      {"id":"2","name":"Без crt","oid":"10"},
      {"id":"3","name":"crt числом","oid":"10","crt":5},
      {"id":"4","name":"oid числом","oid":10,"crt":"1"},
      {"id":"5","oid":"10"}])");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].objectId, 10);
  EXPECT_EQ(rows[0].readingTypes, (std::vector<int32_t>{3, 7}));
  EXPECT_TRUE(rows[1].readingTypes.empty());
  EXPECT_TRUE(rows[2].readingTypes.empty());
  // " 4" gives 4 and "12abc" gives 12; "x" and the empty pieces give nothing.
  EXPECT_EQ(ParseReadingTypeList(u" 4, x,12abc,,"), (std::vector<int32_t>{4, 12}));
}

}  // namespace
}  // namespace qiro::admin::rest
