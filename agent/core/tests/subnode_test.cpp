// Subnode batches: the list, kinds and parameters, the attribute block and large lists.
#include "agent_test.h"

#include "qgn/subnode_request.h"

namespace agenttest {
namespace {

class RecordingSubnodes : public RecordingManager {
 public:
  int RegisterSubnodes(short length, const char* list, const char*, const char*, const char*,
                       const char* kind) override {
    sent.emplace_back(std::string(list, static_cast<size_t>(length)), kind);
    return 0;
  }
  std::vector<std::pair<std::string, std::string>> sent;
};

class Subnodes : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteManager::Install(&server);
    SubnodeRequest::ClearSubNodeAttrs();
  }
  RecordingSubnodes& server = *new RecordingSubnodes();
};

TEST_F(Subnodes, KindsAndParametersStayTheSameWithinABatch) {
  SubnodeRequest r;
  EXPECT_EQ(r.RegisterSubnode("A", "ORIGIN", "aff", "P1", "1.0"), 0);
  EXPECT_EQ(r.RegisterSubnode("B", "ORIGIN", "aff", "P1", "1.0"), 0);
  EXPECT_STREQ(r.List(), "A,B,");
  EXPECT_EQ(r.RegisterSubnode("C", "ORIGIN", "aff", "P1", "2.0"), 7);
  EXPECT_EQ(r.DeregisterSubnode("A"), 7);
  EXPECT_EQ(r.DeleteSubnode("A"), 7);
  EXPECT_STREQ(r.Kind(), "Y");
  SubnodeRequest d;
  EXPECT_EQ(d.DeleteSubnode("X"), 0);
  EXPECT_EQ(d.DeleteSubnode("Y"), 0);
  EXPECT_EQ(d.DeregisterSubnode("Z"), 7);
}

TEST_F(Subnodes, RemoveAndFindMatchWholeNames) {
  SubnodeRequest r;
  r.DeleteSubnode("anode");
  r.DeleteSubnode("node");
  EXPECT_EQ(r.RemoveEntry("node"), 0);
  EXPECT_STREQ(r.List(), "anode,");
  EXPECT_EQ(r.RemoveEntry("node"), 2);
  EXPECT_EQ(r.FindEntry(""), nullptr);
  EXPECT_NE(r.FindEntry("anode"), nullptr);
}

TEST_F(Subnodes, AttributeBlockOfARegistration) {
  ASSERT_EQ(SubnodeRequest::SetSubNodeAttr("A", "Linux~6", "10.0.0.1", "lab"), 0);
  SubnodeRequest r;
  r.RegisterSubnode("A", "ORIGIN", "aff", "P1", "1.0");
  r.RegisterSubnode("B", "ORIGIN", "aff", "P1", "1.0");
  ASSERT_EQ(r.SendRequest(), 0);
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(server.sent[0].first, std::string("A,B,\0;VER=00620;Linux~6<~>lab<~>10.0.0.1<~>;;", 45));
  EXPECT_EQ(server.sent[0].second, "Y");
  SubnodeAttr* attr = nullptr;
  EXPECT_EQ(SubnodeRequest::GetSubNodeAttr("B", &attr), 2);
  ASSERT_EQ(SubnodeRequest::GetSubNodeAttr("A", &attr), 0);
  EXPECT_EQ(attr->length, 7u + 3u + 8u);
  // Values longer than their fields are cut.
  SubnodeRequest::SetSubNodeAttr("A", std::string(40, 'i').c_str(), nullptr, nullptr);
  EXPECT_EQ(strlen(attr->hostinfo), 16u);
  EXPECT_STREQ(attr->hostaddr, "10.0.0.1");
}

TEST_F(Subnodes, DeletionsGoAsTheyAreAndLargeListsAreSplit) {
  SubnodeRequest d;
  d.DeleteSubnode("X");
  ASSERT_EQ(d.SendRequest(), 0);
  ASSERT_EQ(server.sent.size(), 1u);
  EXPECT_EQ(server.sent[0], std::make_pair(std::string("X,"), std::string("D")));
  server.sent.clear();
  // Registrations with attributes beyond one call's room go in two calls, names in order.
  SubnodeRequest big;
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    std::string name = "SUBNODE" + std::to_string(i);
    names.push_back(name);
    SubnodeRequest::SetSubNodeAttr(name.c_str(), "info", std::string(200, 'a').c_str(), "loc");
    big.RegisterSubnode(name.c_str(), "ORIGIN", "aff", "P1", "1.0");
  }
  ASSERT_EQ(big.SendRequest(), 0);
  ASSERT_EQ(server.sent.size(), 2u);
  std::string joined;
  for (const auto& [text, kind] : server.sent) {
    EXPECT_LE(text.size(), 32766u);
    joined += std::string(text.c_str());  // the list part before its NUL
  }
  std::string expected;
  for (const auto& n : names) expected += n + ",";
  EXPECT_EQ(joined, expected);
}

TEST_F(Subnodes, ListsNeedingManySendsGoWhole) {
  SubnodeRequest big;
  std::string expected;
  for (int i = 0; i < 700; ++i) {
    std::string name = "MANY" + std::to_string(i);
    expected += name + ",";
    SubnodeRequest::SetSubNodeAttr(name.c_str(), "info", std::string(200, 'b').c_str(), "loc");
    big.RegisterSubnode(name.c_str(), "ORIGIN", "aff", "P1", "1.0");
  }
  ASSERT_EQ(big.SendRequest(), 0);
  ASSERT_GT(server.sent.size(), 3u);
  std::string joined;
  for (const auto& [text, kind] : server.sent) joined += std::string(text.c_str());
  EXPECT_EQ(joined, expected);
}

TEST_F(Subnodes, AFullListTakesNoFurtherName) {
  // The list's length is 16 bits: names of 32 characters fit 1985 times.
  SubnodeRequest r;
  int added = 0;
  for (int i = 0; i < 2100; ++i) {
    char name[33];
    snprintf(name, sizeof name, "%032d", i);
    if (r.DeleteSubnode(name) != 0) break;
    ++added;
  }
  EXPECT_EQ(1985, added);
  EXPECT_EQ(static_cast<size_t>(added) * 33, strlen(r.List()));
  EXPECT_NE(nullptr, r.FindEntry("00000000000000000000000000000000"));
  EXPECT_EQ(0, r.RemoveEntry("00000000000000000000000000000007"));
  EXPECT_EQ(0, r.DeleteSubnode("LAST"));
}

}  // namespace
}  // namespace agenttest
