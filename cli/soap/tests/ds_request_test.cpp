// Data-server requests without a server: calls in the wrong state, the input setters on
// an input area of each type, and what the hub's attribute answers make of it.
#include "qsoap/ds_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A created request whose input area has one entry of each given type and room.
class InputFixture : public DS_SQLRequest {
 public:
  struct Entry {
    uint16_t type;
    uint16_t room;
  };
  explicit InputFixture(const std::vector<Entry>& entries)
      : DS_SQLRequest(nullptr, "INSERT"),
        area_(SQL1_SqldaSize(entries.size())),
        values_(entries.size()) {
    input_ = reinterpret_cast<SQL1_Sqlda*>(area_.data());
    input_->header.sqln = static_cast<uint16_t>(entries.size());
    input_->header.sqld = input_->header.sqln;
    for (size_t i = 0; i < entries.size(); ++i) {
      values_[i].assign(entries[i].room, 'z');
      SQL1_Sqlvar& var = input_->sqlvar[i];
      var.sqltype = entries[i].type;
      var.columnLength = entries[i].room;
      var.sqllen = entries[i].room;
      var.sqldata = reinterpret_cast<unsigned char*>(values_[i].data());
    }
    state_ = DS_CREATED;
  }
  ~InputFixture() override {
    input_ = nullptr;
    state_ = DS_NO_PATH;
  }
  std::string Value(int i) const { return values_[i].substr(0, input_->sqlvar[i].sqllen); }

 private:
  std::vector<unsigned char> area_;
  std::vector<std::string> values_;
};

template <typename T>
std::string Bytes(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

TEST(DataServerRequest, TextSettersByType) {
  struct Case {
    uint16_t type;
    uint16_t room;
    const char* text;
    int length;
    int result;
    std::string stored;  // the entry's bytes for its length afterwards
  } cases[] = {
      {500, 2, "0x1F", -1, 0, Bytes<int16_t>(31)},
      {500, 2, "0x1F", 4, -1, std::string(2, '\0')},  // explicit length: cleared only
      {500, 2, "-2", -1, 0, Bytes<int16_t>(-2)},
      {2, 2, "65535", -1, 0, Bytes<uint16_t>(65535)},
      {496, 4, "017", -1, 0, Bytes<int32_t>(15)},
      {1006, 4, "4294967295", -1, 0, Bytes<uint32_t>(4294967295u)},
      {480, 8, "1.5", -1, 0, Bytes<double>(1.5)},
      {1000, 8, "-0.25", -1, 0, Bytes<double>(-0.25)},
      {1008, 2, "0x0a0b", -1, 0, Bytes<uint16_t>(0x0a0b)},
      {1008, 1, "0XfF", -1, 0, std::string("\xff")},
      {1008, 4, "0x01020304", -1, 0, Bytes<uint32_t>(0x01020304)},
      {1008, 3, "0x12345", -1, 0, "0x1"},                // room 3: the text itself
      {1008, 4, "ab", -1, 0, std::string("ab\0\0", 4)},  // no prefix: the bytes
      {452, 6, "ab", -1, 0, "ab    "},                   // the rest stays blank
      {452, 4, "abcdef", -1, 0, "abcd"},                 // cut at the room
      {1022, 5, "xyz", 2, 0, "xy   "},
      {448, 8, "abc", -1, 0, "abc"},  // the length is what was copied
      {1018, 8, "abcdef", 4, 0, "abcd"},
      {500, 1, "7", -1, -1, std::string("\0", 1)},  // no room for the value
      {496, 4, "", -1, 0, Bytes<int32_t>(0)},
  };
  for (const Case& c : cases) {
    InputFixture request({{c.type, c.room}});
    EXPECT_EQ(request.setInputValue(0, c.text, c.length), c.result) << c.type << " " << c.text;
    EXPECT_EQ(request.Value(0), c.stored) << c.type << " " << c.text;
  }
}

TEST(DataServerRequest, ByteAndIntegerSettersAndTheArea) {
  InputFixture request({{452, 4}, {496, 4}, {448, 6}});
  EXPECT_EQ(request.setInputValue(0, static_cast<const void*>("abcdefgh"), 8), 0);
  EXPECT_EQ(request.Value(0), "abcd");
  EXPECT_EQ(request.setInputValue(2, static_cast<const void*>("xy"), 2), 0);
  EXPECT_EQ(request.Value(2), "xy");
  EXPECT_EQ(request.setInputValue(1, int32_t{-7}), 0);
  EXPECT_EQ(request.Value(1), Bytes<int32_t>(-7));
  EXPECT_EQ(request.setInputValue(0, int32_t{1}), -1);
  // The entry is cleared for its length: blanks, zeros, or untouched for 448.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(request.cleanInputValue(0)->sqldata), 4), "    ");
  EXPECT_EQ(request.Value(1), Bytes<int32_t>(-7));
  request.cleanInputValue(1);
  EXPECT_EQ(request.Value(1), Bytes<int32_t>(0));
  request.cleanInputValue(2);
  EXPECT_EQ(request.Value(2), "xy");
  for (int index : {-1, 3}) {
    EXPECT_EQ(request.cleanInputValue(index), nullptr);
    EXPECT_EQ(request.setInputValue(index, "1", -1), -1);
  }
}

TEST(DataServerRequest, CallsInTheWrongStateGiveMinusOne) {
  DS_SQLSelect select(nullptr, "SELECT 1");
  char row[8];
  EXPECT_EQ(select.create(), -1);
  EXPECT_EQ(select.open(), -1);
  EXPECT_EQ(select.close(), -1);
  EXPECT_EQ(select.drop(), -1);
  EXPECT_EQ(select.fetch(), -1);
  EXPECT_EQ(select.fetch(0, row), -1);
  EXPECT_EQ(select.cleanInputValue(0), nullptr);
  EXPECT_EQ(select.setInputValue(0, int32_t{1}), -1);
  EXPECT_EQ(select.getState(), DS_NO_PATH);
  DS_SQLTransaction transaction(nullptr, "DELETE FROM t");
  EXPECT_EQ(transaction.executeTransaction(), -1);
  // Without a hub there is nothing to log on to.
  EXPECT_NE(transaction.login(), 0);
  // A created request is not opened twice, nor fetched before its open.
  InputFixture created({{452, 1}});
  EXPECT_EQ(created.create(), -1);
  EXPECT_EQ(created.close(), -1);
}

TEST(DataServerRequest, ValidateModesFromTheAttributeAnswers) {
  using wsql::HubAttributes;
  struct Case {
    const char* what;
    HubAttributes first;   // 100, 110, 103, 111
    HubAttributes second;  // 112, 108, 11, 12
    bool firstAnswered, secondAnswered;
    uint32_t mode;
    bool utf8;
  } cases[] = {
      {"103 at 399", {{360, 1, 399, 1}}, {{1, 0, 1, 1}}, true, true, 2, false},
      {"103 at 400, 112 = 1", {{360, 1, 400, 1}}, {{1, 0, 1, 1}}, true, true, 3, true},
      {"112 = 0", {{360, 1, 620, 1}}, {{0, 0, 1, 1}}, true, true, 1, true},
      {"112 = 2 (not told)", {{360, 1, 620, 1}}, {{2, 0, 1, 1}}, true, true, 2, true},
      {"second query failed", {{360, 1, 620, 1}}, {{1, 0, 1, 1}}, true, false, 2, false},
      {"first query failed", {{360, 1, 620, 1}}, {{1, 0, 1, 1}}, false, true, 2, false},
      {"server 350", {{350, 1, 620, 1}}, {{1, 0, 1, 1}}, true, true, 3, false},
      {"server without the national-language support",
       {{360, 1, 620, 1}},
       {{1, 0, 0, 1}},
       true,
       true,
       3,
       false},
      {"requester without it", {{360, 1, 620, 1}}, {{0, 0, 1, 0}}, true, true, 1, false},
  };
  for (const Case& c : cases) {
    const HubAttributes* first = c.firstAnswered ? &c.first : nullptr;
    const HubAttributes* second = c.secondAnswered ? &c.second : nullptr;
    EXPECT_EQ(wsql::ValidateMode(first, second), c.mode) << c.what;
    EXPECT_EQ(wsql::Utf8Capable(first, second), c.utf8) << c.what;
  }
}

}  // namespace
