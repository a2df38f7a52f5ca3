// The decoders of dp_register and dp_online on requests written byte by byte from the
// field layout (4-byte length of 6 + value, 2-byte id, value; big-endian), and the calls
// of the host's routines.
#include "xdpudp/host_decoders.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "xdpudp/dch_comm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One field as the wire has it.
Bytes Field(uint16_t id, const std::string& value) {
  uint32_t length = static_cast<uint32_t>(value.size() + 6);
  Bytes bytes = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                 static_cast<uint8_t>(length >> 8),  static_cast<uint8_t>(length),
                 static_cast<uint8_t>(id >> 8),      static_cast<uint8_t>(id)};
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

// A message: its length prefix, then the fields.
Bytes Message(const std::vector<Bytes>& fields) {
  Bytes message(4);
  for (const Bytes& field : fields) message.insert(message.end(), field.begin(), field.end());
  uint32_t length = static_cast<uint32_t>(message.size());
  message[0] = static_cast<uint8_t>(length >> 24);
  message[1] = static_cast<uint8_t>(length >> 16);
  message[2] = static_cast<uint8_t>(length >> 8);
  message[3] = static_cast<uint8_t>(length);
  return message;
}

struct StatusCall {
  std::string application, table, source;
  int status;
};
std::vector<StatusCall> status_calls;

int RecordStatus(const char* application, const char* table, const char* source, int status) {
  status_calls.push_back({application, table, source, status});
  return 0;
}
int ThrowingStatus(const char*, const char*, const char*, int) {
  throw std::runtime_error("host fault");
}

int Online(DCHcomm* comm, Bytes message) {
  return QAVP_ExtractdpOnline(comm, message.data(), static_cast<int32_t>(message.size()),
                              message.data() + 4);
}
int Register(Bytes message) {
  return QAVP_ExtractdpRegister(nullptr, message.data(), static_cast<int32_t>(message.size()),
                                message.data() + 4);
}

TEST(DecodeOnline, GoldenBytesReachTheStatusRoutine) {
  // dp_online of application "AB", table "T", source "S" written out by hand.
  Bytes message = {0x00, 0x00, 0x00, 0x1f,                        // total length 31
                   0x00, 0x00, 0x00, 0x08, 0x00, 0x20, 'A', 'B',  // field 32
                   0x00, 0x00, 0x00, 0x07, 0x00, 0x23, 'T',       // field 35
                   0x00, 0x00, 0x00, 0x07, 0x00, 0x22, 'S',       // field 34
                   0x00, 0x00, 0x00, 0x06, 0x00, 0x40};           // a further field
  DCHcomm comm;
  comm.pStatusCallbackFunc = RecordStatus;
  status_calls.clear();
  EXPECT_EQ(Online(&comm, message), 0);
  ASSERT_EQ(status_calls.size(), 1u);
  EXPECT_EQ(status_calls[0].application, "AB");
  EXPECT_EQ(status_calls[0].table, "T");
  EXPECT_EQ(status_calls[0].source, "S");
  EXPECT_EQ(status_calls[0].status, 1);
}

TEST(DecodeOnline, MissingFieldsLongNamesAndTheMessageEnd) {
  std::string longSource(40, 's');
  struct Case {
    const char* what;
    Bytes message;
    int result;
    int calls;
    std::string source;
  };
  const Case cases[] = {
      {"no application", Message({Field(35, "T"), Field(34, "S")}), 1, 0, ""},
      {"no table", Message({Field(32, "A"), Field(34, "S")}), 1, 0, ""},
      {"no source: nothing passed on", Message({Field(32, "A"), Field(35, "T")}), 0, 0, ""},
      {"source cut to 32", Message({Field(32, "A"), Field(35, "T"), Field(34, longSource)}), 0, 1,
       std::string(32, 's')},
      {"empty message", Message({}), 1, 0, ""},
  };
  DCHcomm comm;
  comm.pStatusCallbackFunc = RecordStatus;
  for (const Case& c : cases) {
    status_calls.clear();
    EXPECT_EQ(Online(&comm, c.message), c.result) << c.what;
    ASSERT_EQ(static_cast<int>(status_calls.size()), c.calls) << c.what;
    if (c.calls == 1) {
      EXPECT_EQ(status_calls[0].source, c.source) << c.what;
    }
  }
  // A length prefix that claims more than the buffer holds: the source field past the
  // buffer is missing, never read.
  Bytes message = Message({Field(32, "A"), Field(35, "T"), Field(34, "S")});
  status_calls.clear();
  EXPECT_EQ(QAVP_ExtractdpOnline(&comm, message.data(), static_cast<int32_t>(message.size() - 1),
                                 message.data() + 4),
            0);
  EXPECT_TRUE(status_calls.empty());
  // Without a status routine nothing is called.
  DCHcomm none;
  EXPECT_EQ(Online(&none, Message({Field(32, "A"), Field(35, "T"), Field(34, "S")})), 0);
}

TEST(DecodeOnline, FaultOfTheHostRoutineIsCaught) {
  DCHcomm comm;
  comm.pStatusCallbackFunc = ThrowingStatus;
  EXPECT_EQ(Online(&comm, Message({Field(32, "A"), Field(35, "T"), Field(34, "S")})), 0);
  EXPECT_EQ(QAVP_PerformStatusCallback(ThrowingStatus, "A", "T", "S", 0), 0);
  EXPECT_EQ(QAVP_PerformStatusCallback(RecordStatus, "A", "T", "S", 0), 1);
}

TEST(DecodeRegister, TableGroupsFieldByField) {
  auto group = [](const char* table) {
    return std::vector<Bytes>{Field(35, table),      Field(144, "help"), Field(48, "\x01"),
                              Field(64, "\x00\x3c"), Field(384, "\x02"), Field(52, "N"),
                              Field(96, "A D 8")};
  };
  auto with = [](std::vector<Bytes> head, const std::vector<Bytes>& tail, size_t drop) {
    head.insert(head.end(), tail.begin(), tail.end() - static_cast<long>(drop));
    return Message(head);
  };
  std::vector<Bytes> head = {Field(32, "APPL"), Field(144, "application help")};
  std::vector<Bytes> two = group("T1");
  std::vector<Bytes> second = group("T2");
  two.insert(two.end(), second.begin(), second.end());
  two.push_back(Field(200, "after"));
  struct Case {
    const char* what;
    Bytes message;
    int result;
  };
  const Case cases[] = {
      {"two complete groups and a further field", with(head, two, 0), 0},
      {"no groups", Message(head), 0},
      {"group without its registration string", with(head, group("T1"), 1), 1},
      {"group with its name only", with(head, group("T1"), 6), 1},
      {"no application help", Message({Field(32, "APPL"), Field(35, "T1")}), 1},
      {"no application", Message({Field(144, "help")}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Register(c.message), c.result) << c.what;
}

}  // namespace
