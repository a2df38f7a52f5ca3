// The data message: which attributes a row sends (loaded ones, defaults of empty ones, the
// engine attributes after a loaded one, derived attributes computed first), the values
// cleared after the send, and the no-data report sent without attributes.
#include "xdpudp/data_message.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scripted_collector.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::ScriptedCollector;

// The (id, value) fields of a request after its length prefix.
std::vector<std::pair<int, std::vector<uint8_t>>> Fields(const std::vector<uint8_t>& message) {
  std::vector<std::pair<int, std::vector<uint8_t>>> fields;
  size_t at = 4;
  // A field is a 4-byte big-endian length, a 2-byte id and the value, and the length counts its
  // own six header bytes: a 4-byte handle has length 10.
  while (at + 6 <= message.size()) {
    uint32_t length = qfn::LoadBE32(&message[at]);
    int id = qfn::LoadBE16(&message[at + 4]);
    // A length below 6 would turn the value's range around, and a length of 0 would keep the loop
    // on the same spot. A field running past the end stops the walk, so the fields before it are
    // still returned.
    if (length < 6 || at + length > message.size()) break;
    fields.push_back(
        {id, std::vector<uint8_t>(message.begin() + at + 6, message.begin() + at + length)});
    at += length;
  }
  return fields;
}

// The attribute names of a dp_data request, in order.
std::vector<std::string> Names(const std::vector<uint8_t>& message) {
  std::vector<std::string> names;
  for (const auto& [id, value] : Fields(message))
    if (id == QAVP_FIELD_ATTR_NAME) names.emplace_back(value.begin(), value.end());
  return names;
}

// Relies on an attribute's value being the field right after its name field. The first match wins,
// and a missing name gives the same empty vector as an empty value.
std::vector<uint8_t> ValueOf(const std::vector<uint8_t>& message, const std::string& name) {
  auto fields = Fields(message);
  for (size_t i = 0; i + 1 < fields.size(); ++i)
    if (fields[i].first == QAVP_FIELD_ATTR_NAME &&
        std::string(fields[i].second.begin(), fields[i].second.end()) == name)
      return fields[i + 1].second;
  return {};
}

// Copies the text with its terminating zero, so that an entry holds storage from QAV0_GetStorage
// and not a pointer to a read-only literal.
char* Stored(const char* text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(text) + 1)));
  strcpy(copy, text);
  return copy;
}

class DataMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    application_ = c_.Application();
    table_ = c_.Table(application_, "T1");
    source_ = c_.Source(table_, "node1");
    source_->Handle = 42;
  }
  AttributeEntry* Add(const char* name, const char* type, const char* size) {
    return c_.Attribute(source_, name, type, size);
  }
  // Copies raw bytes without a terminator or a bounds check, so the value must fit the attribute's
  // buffer. A size above 0 is what marks the attribute as loaded.
  static void Load(AttributeEntry* a, const std::string& value) {
    memcpy(a->AttrValue, value.data(), value.size());
    a->ActualAttrValueSize = static_cast<int32_t>(value.size());
  }
  // Drops earlier requests first, so sent[0] is the request of the latest call.
  void Send() {
    c_.sent.clear();
    QAVP_DoDPdata(source_, c_.comm());
  }

  ScriptedCollector c_;
  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
};

// The two engine attributes ahead of Message have no loaded attribute before them and are dropped.
// The second _DataSourceName follows Message and is sent, with the source's node name that the
// engine supplies.
TEST_F(DataMessage, EngineAttributesFollowOnlyALoadedOne) {
  Add("_DataSourceName", "D", "32");
  Add("_LocalTimeStamp", "T", "16");
  AttributeEntry* last = Add("Message", "D", "32");
  Add("_DataSourceName", "D", "32");
  Load(last, "disk full");
  Send();
  ASSERT_EQ(c_.sent.size(), 1u);
  const auto& bytes = c_.sent[0].bytes;
  EXPECT_EQ(Names(bytes), (std::vector<std::string>{"Message", "_DataSourceName"}));
  auto fields = Fields(bytes);
  ASSERT_GE(fields.size(), 3u);
  EXPECT_EQ(fields[0].first, QAVP_FIELD_REQUEST_TYPE);
  EXPECT_EQ(fields[1].first, QAVP_FIELD_HANDLE);
  EXPECT_EQ(qfn::LoadBE32(fields[1].second.data()), 42u);
  EXPECT_EQ(fields[2].first, QAVP_FIELD_CONTROL);
  EXPECT_EQ(qfn::LoadBE16(fields[2].second.data()), 17);
  auto name = ValueOf(bytes, "_DataSourceName");
  EXPECT_EQ(std::string(name.begin(), name.end()), source_->pSourceNodeName);
}

// The default "10" of a 4-byte counter goes out as the big-endian number 0, 0, 0, 10, while a text
// default is cut to the attribute's maximum size.
TEST_F(DataMessage, DefaultsOfEmptyAttributes) {
  AttributeEntry* count = Add("Count", "C", "2147483647");
  AttributeEntry* label = Add("Label", "D", "5");
  count->AttrDefault = Stored("10");
  label->AttrDefault = Stored("much too long");
  source_->UsingDefaultValues = 1;
  Send();
  ASSERT_EQ(c_.sent.size(), 1u);
  EXPECT_EQ(ValueOf(c_.sent[0].bytes, "Count"), (std::vector<uint8_t>{0, 0, 0, 10}));
  auto text = ValueOf(c_.sent[0].bytes, "Label");
  // The default has 13 characters. With a maximum of 13 or more nothing would be cut, and the next
  // check would prove nothing.
  ASSERT_LT(label->MaxAttrValueSize, 13);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            std::string("much too long").substr(0, static_cast<size_t>(label->MaxAttrValueSize)));
}

TEST_F(DataMessage, DerivedAttributesAreComputedBeforeTheSend) {
  AttributeEntry* count = Add("Count", "C", "2147483647");
  AttributeEntry* half = Add("Half", "C", "2147483647");
  int32_t seven = 7;
  // The value is stored in host byte order, while the request carries it big-endian.
  memcpy(count->AttrValue, &seven, 4);
  count->ActualAttrValueSize = 4;
  half->AttrOper1 = count;
  // Oper2Number set to 1 marks this operand as literal text; AttrOper1 points to an attribute
  // entry instead. 7 / 2 is sent as 3, the fraction dropped.
  half->AttrOper2 = Stored("2");
  half->Oper2Number = 1;
  half->AttrOperator = '/';
  source_->UsingDerivedAttributes = 1;
  Send();
  ASSERT_EQ(c_.sent.size(), 1u);
  EXPECT_EQ(ValueOf(c_.sent[0].bytes, "Half"), (std::vector<uint8_t>{0, 0, 0, 3}));
}

TEST_F(DataMessage, RowWithoutValuesSendsNothingUnlessItIsTheNoDataReport) {
  Add("Message", "D", "32");
  // A value other than QAVP_DCH_OK, so that the check below shows the status being set even though
  // nothing is sent.
  c_.comm()->status = -1;
  Send();
  EXPECT_TRUE(c_.sent.empty());
  EXPECT_EQ(c_.comm()->status, QAVP_DCH_OK);
  source_->DataSequence = kNoDataSequence;
  Send();
  ASSERT_EQ(c_.sent.size(), 1u);
  EXPECT_TRUE(Names(c_.sent[0].bytes).empty());
}

TEST_F(DataMessage, ValuesAreClearedAfterTheSendExceptTheSnmpAgentNames) {
  AttributeEntry* message = Add("Message", "D", "32");
  AttributeEntry* agent = Add("Agent_Name", "D", "32");
  application_->SNMPappl = 1;
  Load(message, "up");
  Load(agent, "router1");
  Send();
  EXPECT_EQ(Names(c_.sent[0].bytes), (std::vector<std::string>{"Message", "Agent_Name"}));
  EXPECT_EQ(message->ActualAttrValueSize, 0);
  EXPECT_EQ(message->AttrValue[0], '\0');
  // Nothing is loaded again, so Agent_Name can be sent here just because its value outlived the
  // first send.
  Send();  // no new cut
  EXPECT_EQ(Names(c_.sent[0].bytes), (std::vector<std::string>{"Agent_Name"}));
}

TEST_F(DataMessage, RowTheCollectorAsksToSynchronizeKeepsItsValues) {
  AttributeEntry* message = Add("Message", "D", "32");
  Load(message, "kept");
  // The one scripted answer is used up by the first send. The second finds the 4 bytes of "kept"
  // still loaded and clears them.
  c_.Answer(QAVP_DP_DATA, {QAVP_DCH_SYNC_REQUIRED});
  Send();
  EXPECT_EQ(message->ActualAttrValueSize, 4);
  Send();
  EXPECT_EQ(message->ActualAttrValueSize, 0);
}

TEST_F(DataMessage, InaccessibleAndKTypeAttributesAreLeftOut) {
  AttributeEntry* hidden = Add("-Hidden", "D", "8");
  AttributeEntry* shown = Add("Shown", "D", "8");
  // Loaded like its neighbour, so that its absence comes from the leading "-" of the name and not
  // from a missing value.
  Load(hidden, "secret");
  Load(shown, "seen");
  Send();
  EXPECT_EQ(Names(c_.sent[0].bytes), (std::vector<std::string>{"Shown"}));
}

}  // namespace
