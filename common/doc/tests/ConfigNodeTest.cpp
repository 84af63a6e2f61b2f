/*
 * Checks the document tree's node operations: creating, finding, changing, moving, copying and
 * releasing nodes. Most tests build a small tree under a fresh root, act on it and compare its
 * dump, a one-line text, with the expected one; links, reference counts and flags are compared
 * directly where the dump does not show them. The last test builds a very deep chain on a thread
 * with little stack, so that recursion over the tree would fail there.
 */
#include "common/doc/ConfigNode.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <string>

#include "common/doc/tests/TreeDump.h"

namespace qiro {
namespace {

using testing::Dump;
using testing::DumpChildren;

// The framework makes a new fixture object for each test, so no test sees nodes left by another,
// and the root is released with the fixture.
class ConfigNodeTest : public ::testing::Test {
 protected:
  ConfigNodePtr doc = MakeConfigTree();
};

TEST_F(ConfigNodeTest, CreatorsLinkNodesInOrder) {
  ConfigNode* server = doc->AddElement(u"Server");
  server->AddAttribute(u"Empty");
  server->AddAttributeText(u"Name", u"\u0421\u0435\u0440\u0432\u0435\u0440");
  server->AddAttributeText(u"Null", nullptr);
  server->AddAttributeInt(u"Port", -4840);
  server->AddChild();
  // In a dump the first letter is the kind (P plain, E element, A attribute), then comes the name;
  // ~ marks an unset value, = a set one, and braces hold the children. A null text therefore gives
  // a set, empty value, unlike AddAttribute, which leaves it unset.
  EXPECT_EQ(Dump(doc.get()), "P~{EServer~{AEmpty~,AName=Сервер,ANull=,APort=-4840,P~}}");
  EXPECT_EQ(server->GetParent(), doc.get());
  EXPECT_EQ(doc->GetParent(), nullptr);
  EXPECT_EQ(server->lastChild->prevSibling->GetName(), std::u16string(u"Port"));
  EXPECT_EQ(server->refCount, 1);
}

TEST_F(ConfigNodeTest, GetAttributeIntFollowsTheNumberRules) {
  struct Case {
    const char16_t* value;
    int32_t expected;
  };
  // The default -7 comes back when there is nothing to convert, as in an empty text or a bare 0x;
  // text without a leading number gives 0 instead. Values out of range stop at the int32 limits:
  // 0xFFFFFFFF is 4294967295 and gives INT32_MAX, not -1.
  const Case cases[] = {
      {u"0x1F", 31},
      {u"0X1f", 31},
      {u"0x", -7},
      {u"", -7},
      {u"12abc", 12},
      {u"abc", 0},
      {u"-5", -5},
      {u"  +8", 8},
      {u"0xFFFFFFFF", INT32_MAX},
      {u"99999999999", INT32_MAX},
      {u"-99999999999", INT32_MIN},
      {u"0x-10", -16},
      {u"0xZZ", 0},
  };
  for (const auto& c : cases) {
    ConfigNode* e = doc->AddElement(u"E");
    e->AddAttributeText(u"V", c.value);
    // Asks for v although the attribute is V, so each case also needs the lookup to ignore case.
    EXPECT_EQ(e->GetAttributeInt(u"v", -7), c.expected) << testing::Dump(e);
  }
  ConfigNode* e = doc->AddElement(u"E");
  e->AddAttribute(u"Unset");
  EXPECT_EQ(e->GetAttributeInt(u"Unset", -7), -7);
  EXPECT_EQ(e->GetAttributeInt(u"Missing", -7), -7);
  e->AddElement(u"Elem")->AddAttributeText(u"X", u"5");
  EXPECT_EQ(e->GetAttributeInt(u"Elem", -7), -7);  // elements are not attributes
}

TEST_F(ConfigNodeTest, DuplicateNamesResolveToTheFirst) {
  ConfigNode* e = doc->AddElement(u"Srv");
  e->AddAttributeText(u"Port", u"1");
  e->AddAttributeText(u"port", u"2");
  EXPECT_EQ(std::u16string(e->GetAttribute(u"PORT")), u"1");
  EXPECT_EQ(e->FindChild(kFindAttributes, u"port"), e->firstChild);
  // Setting changes the first match in place and keeps its spelling, Port; adding, as below with
  // PORT, appends one more even when the name is taken.
  e->SetAttributeInt(u"port", 3);
  EXPECT_EQ(DumpChildren(e), "APort=3,Aport=2");
  e->AddAttributeText(u"PORT", u"4");
  EXPECT_EQ(DumpChildren(e), "APort=3,Aport=2,APORT=4");
  // A null value removes the first match and leaves the later duplicates, so the next lookup finds
  // port=2.
  EXPECT_EQ(e->SetAttribute(u"port", nullptr), nullptr);
  EXPECT_EQ(DumpChildren(e), "Aport=2,APORT=4");
  EXPECT_TRUE(e->RemoveAttribute(u"Port"));
  EXPECT_EQ(DumpChildren(e), "APORT=4");
  EXPECT_FALSE(e->RemoveAttribute(u"Missing"));
}

TEST_F(ConfigNodeTest, SetAttributeReplacesCreatesAndAcceptsItsOwnValue) {
  ConfigNode* e = doc->AddElement(u"E");
  e->AddElement(u"Name");  // an element of that name is not the attribute
  e->SetAttribute(u"Name", u"a");
  // The argument points into the very value being replaced, so the setter must not free or
  // overwrite the old text before it has taken the new one.
  e->SetAttribute(u"Name", e->GetAttribute(u"Name"));
  e->SetAttribute(u"Other", u"");
  EXPECT_EQ(DumpChildren(e), "EName~,AName=a,AOther=");
  EXPECT_EQ(std::u16string(e->GetAttribute(u"Missing")), u"");
}

TEST_F(ConfigNodeTest, ClearAttributeValueMakesItPresentWithoutValue) {
  ConfigNode* e = doc->AddElement(u"OPCHistory");
  e->AddAttributeText(u"QueryName", u"q");
  e->ClearAttributeValue(u"QueryName");
  e->ClearAttributeValue(u"FieldTagID");
  EXPECT_EQ(DumpChildren(e), "AQueryName~,AFieldTagID~");
}

TEST_F(ConfigNodeTest, FindChildKindMaskMatrix) {
  ConfigNode* plain = doc->AddChild();
  // The plain node comes first and has a matching name, so a search that let plain nodes through,
  // even under kFindAny, would return it instead of attr.
  ConfigStringSet(plain->name, u"X");
  ConfigNode* attr = doc->AddAttribute(u"x");
  ConfigNode* elem = doc->AddElement(u"X");
  ConfigNode* other = doc->AddElement(u"Y");
  struct Case {
    int32_t mask;
    const char16_t* name;
    ConfigNode* expected;
  };
  // A null name takes the first child of a permitted kind, while an empty name is compared like
  // others and matches none here.
  const Case cases[] = {
      {kFindElements, u"x", elem},    {kFindAttributes, u"X", attr},    {kFindAny, u"X", attr},
      {kFindElements, nullptr, elem}, {kFindAttributes, nullptr, attr}, {kFindAny, nullptr, attr},
      {kFindElements, u"y", other},   {kFindAttributes, u"Y", nullptr}, {0, nullptr, nullptr},
      {kFindAny, u"Z", nullptr},      {kFindAny, u"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(doc->FindChild(c.mask, c.name), c.expected) << c.mask;
}

TEST_F(ConfigNodeTest, AppendChildMovesAndRefusesCycles) {
  ConfigNode* a = doc->AddElement(u"A");
  ConfigNode* b = doc->AddElement(u"B");
  ConfigNode* a1 = a->AddElement(u"A1");
  ConfigNode* a11 = a1->AddElement(u"A11");
  a->AddElement(u"A2");

  EXPECT_TRUE(b->AppendChild(a1));
  EXPECT_EQ(Dump(doc.get()), "P~{EA~{EA2~},EB~{EA1~{EA11~}}}");
  EXPECT_EQ(a1->GetParent(), b);

  const std::string before = Dump(doc.get());
  // The tree is now doc, B, A1, A11 from the top down. The refused nodes are the target itself,
  // then its parent, grandparent and root; accepting one would close a loop of parent links.
  EXPECT_FALSE(a1->AppendChild(a1));
  EXPECT_FALSE(a11->AppendChild(a1));
  EXPECT_FALSE(a11->AppendChild(b));
  EXPECT_FALSE(a11->AppendChild(doc.get()));
  EXPECT_FALSE(a->AppendChild(nullptr));
  EXPECT_EQ(Dump(doc.get()), before);

  EXPECT_FALSE(a->RemoveChild(a11));  // not a's child
  EXPECT_EQ(Dump(doc.get()), before);
}

TEST_F(ConfigNodeTest, RemovedChildBelongsToTheCaller) {
  ConfigNode* a = doc->AddElement(u"A");
  ConfigNode* middle = a->AddElement(u"M");
  a->AddElement(u"Z");
  a->FindChild(kFindElements, nullptr)->AddAttributeText(u"k", u"v");
  // Stepping to the next sibling and back yields M again, provided that prevSibling is linked
  // correctly.
  ASSERT_TRUE(a->RemoveChild(a->firstChild->nextSibling->prevSibling));
  EXPECT_EQ(DumpChildren(a), "EZ~");
  EXPECT_EQ(middle->parent, nullptr);
  EXPECT_EQ(middle->nextSibling, nullptr);
  EXPECT_EQ(Dump(middle), "EM~{Ak=v}");
  middle->Release();  // ours now
}

TEST_F(ConfigNodeTest, ANodeHeldElsewhereOutlivesItsParent) {
  ConfigNode* a = doc->AddElement(u"A");
  ConfigNode* kept = a->AddElement(u"Kept");
  kept->AddAttributeText(u"k", u"v");
  // Two holders now: RemoveChildren gives up the tree's share, which leaves 1 and a detached node
  // with its own children intact.
  ++kept->refCount;  // a second holder
  doc->RemoveChildren();
  EXPECT_EQ(DumpChildren(doc.get()), "");
  EXPECT_EQ(kept->parent, nullptr);
  EXPECT_EQ(kept->refCount, 1);
  EXPECT_EQ(Dump(kept), "EKept~{Ak=v}");

  // Releasing a linked node unlinks it first.
  doc->AppendChild(kept);
  // Gives kept a following sibling, so unlinking it must mend both the root's first child and the
  // links of After.
  doc->AddElement(u"After");
  kept->Release();
  EXPECT_EQ(DumpChildren(doc.get()), "EAfter~");
}

TEST_F(ConfigNodeTest, ClearEmptiesARootAndKeepsItsLinks) {
  ConfigNode* a = doc->AddElement(u"A");
  a->flag = 7;
  a->AddElement(u"B")->AddAttribute(u"c");
  ConfigNode* after = doc->AddElement(u"After");
  a->Clear();
  EXPECT_EQ(a->kind, kConfigPlain);
  EXPECT_EQ(a->flag, 0);
  EXPECT_EQ(DumpChildren(doc.get()), "P~,EAfter~");
  // Clear resets the node's own content and drops its children, but its place among its siblings
  // stays.
  EXPECT_EQ(a->nextSibling, after);
  doc->Clear();
  EXPECT_EQ(Dump(doc.get()), "P~");
  EXPECT_EQ(doc->refCount, 1);
}

TEST_F(ConfigNodeTest, CopyFromReplacesChildrenAndKeepsTheTargetsLinks) {
  ConfigNode* source = doc->AddElement(u"Src");
  ConfigStringSet(source->value, u"text");
  source->flag = 2;
  source->AddAttributeText(u"a", u"1")->flag = 5;
  source->AddAttribute(u"unset");
  source->AddElement(u"child")->AddAttributeText(u"deep", u"\U0001F600");

  ConfigNodePtr other = MakeConfigTree();
  other->AddElement(u"Before");
  ConfigNode* target = other->AddElement(u"Target");
  other->AddElement(u"After");
  // More children than the source has, so an old one left behind would show in the dump.
  for (int i = 0; i < 5; ++i) target->AddAttributeInt(u"old", i);

  target->CopyFrom(source);
  // Copying turns unset values into empty ones: unset~ and child~ in the source become unset= and
  // child= here, at inner levels too. The source keeps its unset values, as the last check shows.
  EXPECT_EQ(Dump(target), "ESrc=text{Aa=1,Aunset=,Echild={Adeep=😀}}");
  EXPECT_EQ(target->flag, 2);
  EXPECT_EQ(target->firstChild->flag, 5);
  EXPECT_EQ(target->firstChild->nextSibling->value[0], 0);  // unset became set, empty
  EXPECT_EQ(target->parent, other.get());
  // EBefore~, is 9 characters, so 11 reach just into the copied name.
  EXPECT_EQ(DumpChildren(other.get()).substr(0, 11), "EBefore~,ES");
  EXPECT_EQ(other->lastChild->prevSibling, target);
  EXPECT_EQ(Dump(source), "ESrc=text{Aa=1,Aunset~,Echild~{Adeep=😀}}");
}

TEST_F(ConfigNodeTest, CopyFromARelativeGoesThroughATemporary) {
  ConfigNode* a = doc->AddElement(u"A");
  ConfigNode* b = a->AddElement(u"B");
  b->AddElement(u"C")->AddAttributeText(u"k", u"v");

  // b lies among the children that the copy replaces, so its content has to be taken before they
  // go.
  a->CopyFrom(b);  // from a descendant
  EXPECT_EQ(Dump(a), "EB={EC={Ak=v}}");

  ConfigNode* c = a->FindChild(kFindElements, u"C");
  c->CopyFrom(a);  // from an ancestor
  // The nested copy shows a as it was before the call, once; reading a while adding to c would
  // keep finding new nodes.
  EXPECT_EQ(Dump(a), "EB={EB={EC={Ak=v}}}");

  const std::string before = Dump(a);
  a->CopyFrom(a);
  EXPECT_EQ(Dump(a), before);
}

// Runs `work` on a thread with a small stack, where walking a deep tree by
// recursion would overflow.
void RunOnSmallStack(void (*work)(int*), int* result) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  struct Job {
    void (*work)(int*);
    int* result;
  } job{work, result};
  pthread_t thread;
  // job lives in this frame, which is sound because the join below waits for the thread before the
  // frame ends.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  j->work(j->result);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ConfigNodeDepth, DeepTreesCopyAndReleaseWithoutRecursion) {
  int depth = 0;
  RunOnSmallStack(
      [](int* copiedDepth) {
        ConfigNodePtr doc = MakeConfigTree();
        ConfigNode* n = doc.get();
        // 256 KiB over 20000 levels leaves about 13 bytes a level, less than a call frame needs.
        // Both trees are local to this function, so their release runs on the small stack as well.
        for (int i = 0; i < 20000; ++i) n = n->AddElement(u"d");
        ConfigNodePtr copy = MakeConfigTree();
        copy->CopyFrom(doc.get());
        for (const ConfigNode* c = copy.get(); c->firstChild; c = c->firstChild) ++*copiedDepth;
      },
      &depth);
  EXPECT_EQ(depth, 20000);
}

}  // namespace
}  // namespace qiro
