// Checksums of texts and the four-level trie of string ids.
#include <gtest/gtest.h>

#include "admin/lang/LangTable.h"
#include "admin/lang/TextKey.h"

namespace qiro::admin {
namespace {

TEST(TextKeyTest, ChecksumVectors) {
  // The standard check value over the bytes "123456789": the last unit's
  // high byte is 0x26 and is skipped, so exactly those nine bytes count.
  EXPECT_EQ(TextKeyCrc16(u"\u3231\u3433\u3635\u3837\u2639"), 0x29B1);
  EXPECT_EQ(TextKeyCrc16(u""), 0xFFFF);
  // Over UTF-16LE: the zero high bytes count.
  EXPECT_EQ(TextKeyCrc16(u"123456789"), 0x4D64);
  // "&File": the 0x26 byte is skipped, its zero high byte is not.
  EXPECT_EQ(TextKeyCrc16(u"&File"), 0x9BAC);
  EXPECT_EQ(TextKeyCrc16(u"File"), 0xB2E0);
  EXPECT_EQ(TextKeyCrc16(u"Имя сервера:"), 0xCD81);
  EXPECT_EQ(TextKeyCrc16(u"Имя сервера"), 0xDD26);
  EXPECT_EQ(TextKey(u"Вид"), u"@EAED");
  EXPECT_EQ(TextKeyName(0x00A), u"@000A");
  EXPECT_EQ(TextKeyName(0x12345), u"@12345");
}

TEST(LangTableTest, IdsOverAllLevelsRepeatsAndGrowth) {
  LangTable table;
  EXPECT_EQ(table.UsedInts(), 18);
  EXPECT_EQ(table.CapacityBytes(), 256);
  EXPECT_EQ(table.Get(0x1234), LangTable::kNone);
  const uint16_t keys[] = {0x0001, 0x000F, 0x00F0, 0x0F00, 0xF000, 0xFFFF, 0xE000, 0x1234};
  for (uint16_t key : keys) table.Set(key, key * 2);
  for (uint16_t key : keys) EXPECT_EQ(table.Get(key), key * 2) << std::hex << key;
  EXPECT_EQ(table.Get(0x1235), LangTable::kNone);
  EXPECT_EQ(table.Get(0x0002), LangTable::kNone);
  table.Set(0x1234, 7);
  EXPECT_EQ(table.Get(0x1234), 7);
  // Doubled as often as the rule asks: capacity >= 4 * used + 64 bytes.
  EXPECT_GE(table.CapacityBytes(), 4 * (table.UsedInts() - 16) + 64);
  EXPECT_EQ(table.CapacityBytes() & (table.CapacityBytes() - 1), 0);
}

}  // namespace
}  // namespace qiro::admin
