/*
 * Guards the hand-typed identifiers and numbers of the OPC declarations, where a slip would
 * compile and show up only against a real server.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/opcda/OpcDa.h"

namespace {

TEST(OpcDaDeclarations, IdentifiersAreDistinctAndReadBackFromText) {
  const GUID ids[] = {IID_IOPCServer,         IID_IOPCBrowseServerAddressSpace,
                      IID_IOPCItemProperties, IID_IOPCGroupStateMgt,
                      IID_IOPCItemMgt,        IID_IEnumOPCItemAttributes,
                      IID_IOPCSyncIO,         IID_IOPCAsyncIO2,
                      IID_IOPCDataCallback,   IID_IOPCServerList,
                      IID_IOPCServerList2,    IID_IOPCEnumGUID,
                      CATID_OPCDAServer10,    CATID_OPCDAServer20,
                      CLSID_OpcServerList};
  std::set<std::string> texts;
  for (const GUID& id : ids) texts.insert(qiro::com::GuidToUtf8(id));
  // A repeated identifier would collapse in the set, leaving 14 texts for the 15 entries.
  EXPECT_EQ(texts.size(), std::size(ids));

  GUID parsed{};
  // Parsing the published text separately catches a wrong digit that would still leave the
  // identifiers distinct.
  ASSERT_TRUE(qiro::com::ParseGuid(u"{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}", parsed));
  EXPECT_EQ(parsed, CATID_OPCDAServer20);
}

TEST(OpcDaDeclarations, EnumerationsHaveTheirPublishedNumbers) {
  EXPECT_EQ(OPC_NS_HIERARCHIAL, 1u);
  EXPECT_EQ(OPC_NS_FLAT, 2u);
  EXPECT_EQ(OPC_BRANCH, 1u);
  EXPECT_EQ(OPC_FLAT, 3u);
  EXPECT_EQ(OPC_BROWSE_TO, 3u);
  EXPECT_EQ(OPC_DS_DEVICE, 2u);
  EXPECT_EQ(OPC_STATUS_COMM_FAULT, 6u);
  EXPECT_EQ(OPC_QUALITY_GOOD & OPC_QUALITY_MASK, OPC_QUALITY_GOOD);
  // The substatus must fall away under the mask: 0x44 & 0xC0 is 0x40, and 0x18 & 0xC0 on the next
  // line is 0.
  EXPECT_EQ(OPC_QUALITY_LAST_USABLE & OPC_QUALITY_MASK, OPC_QUALITY_UNCERTAIN);
  EXPECT_EQ(OPC_QUALITY_COMM_FAILURE & OPC_QUALITY_MASK, OPC_QUALITY_BAD);
}

}  // namespace
