// The socket partner's record stream without sockets: wake-up and in-band records,
// association records, acknowledgements, the newline assembly of TCP reads, and the
// EBCDIC partner's bytes through the real converters (ICU's uconv makes them).
#include "xdpudp/socket_records.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "test_anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/storage.h"

namespace {

TEST(SocketRecords, OnlyTheWholeWakeUpTextIsAWakeUp) {
  struct Case {
    std::string data;
    bool wake;
  } cases[] = {
      {"*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*", true},
      {"*DP*SOCKET*SELECT*DELETE*INTERRUPT*", true},
      {"*", false},
      {"*DP", false},
      {"*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT", false},
      {"*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT**", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xdpudp::IsWakeUpText(c.data.data(), static_cast<int>(c.data.size())), c.wake)
        << "<" << c.data << ">";
}

TEST(SocketRecords, InBandRecordsAreNoAssociationRecords) {
  struct Case {
    std::string data;
    bool plain;     // without //SETSOURCENAME= and //CLEAR-PRIOR-DATA
    bool extended;  // with them
  } cases[] = {
      {"//END-DP-INPUT", true, true},
      {"//SOCKET-COMMAND-ENABLED=Y", true, true},
      {"//SETSOURCENAME=host", false, true},
      {"//CLEAR-PRIOR-DATA", false, true},
      {"//ORDERS", false, false},
      {"//END-DP", false, false},
  };
  for (const Case& c : cases) {
    int n = static_cast<int>(c.data.size());
    EXPECT_EQ(xdpudp::IsInBandRecord(c.data.data(), n, false), c.plain) << c.data;
    EXPECT_EQ(xdpudp::IsInBandRecord(c.data.data(), n, true), c.extended) << c.data;
  }
}

TEST(SocketRecords, AssociationRecordsNameTheMetafile) {
  struct Udp {
    std::string data, name;
  } udp[] = {{"//ORDERS\n", "ORDERS"},
             {"//ORDERS.mdl extra\n", "ORDERS.mdl"},
             {"//ORDERS\r\nrow", "ORDERS"},
             {"//", ""},
             {"row", ""}};
  for (const Udp& c : udp)
    EXPECT_EQ(xdpudp::UdpAssociationName(c.data.data(), static_cast<int>(c.data.size())), c.name)
        << c.data;

  struct Tcp {
    std::string data, name, rest;
  } tcp[] = {
      {"//ORDERS\r\nrow one\n", "ORDERS", "row one\n"},  // CR LF, then a record with its LF
      {"//ORDERS\n\rrow", "ORDERS", "row"},              // LF CR is one break as well
      {"//ORDERS\n", "ORDERS", ""},
      {"//ORDERS\r\n", "ORDERS", ""},
      {"//ORDERS extra words\nrow\n", "ORDERS", "row\n"},
      {"//ORDERS", "ORDERS", ""},
  };
  for (const Tcp& c : tcp) {
    xdpudp::TcpAssociation record =
        xdpudp::SplitTcpAssociation(c.data.data(), static_cast<int>(c.data.size()));
    EXPECT_EQ(record.name, c.name) << c.data;
    EXPECT_EQ(c.data.substr(record.dataOffset, record.dataLength), c.rest) << c.data;
  }
}

TEST(SocketRecords, AcknowledgementsOfEachConfirmMode) {
  uint32_t sequence = 0;
  struct Case {
    int mode;
    const char* text;
    uint32_t length;
    std::string bytes;
  } cases[] = {
      {0, nullptr, 10, ""},
      {1, nullptr, 0x01020304, std::string("\x01\x02\x03\x04", 4)},
      {1, nullptr, 0, std::string(4, '\0')},
      {2, "\x06", 7, "\x06"},
      {3, "OK", 7, "OK"},
      {4, nullptr, 7, std::string("\x00\x00\x00\x01", 4)},  // the first of a session is 1
      {4, nullptr, 9, std::string("\x00\x00\x00\x02", 4)},
      {9, "X", 7, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xdpudp::BuildAcknowledgement(c.mode, c.text, &sequence, c.length), c.bytes)
        << "mode " << c.mode;
}

// What a TCP session hands on for a run of reads: each completed record and piece, in
// order, "|" between the pieces of one read.
class NewlineAssembly : public ::testing::Test {
 protected:
  void TearDown() override { QAV0_FreeStorage(&io_.PartialRecord); }
  std::string Read(const std::string& data) {
    xdpudp::AssembledRead read =
        xdpudp::AssembleNewlineRecords(&io_, data.data(), static_cast<int>(data.size()));
    std::string out;
    if (read.hasFirst) out += "[" + read.first + "]";
    out += data.substr(read.offset, read.length);
    return out;
  }
  IOEntry io_{};
};

TEST_F(NewlineAssembly, ARecordSplitOverTwoReadsIsHandedOnBeforeTheRest) {
  EXPECT_EQ(Read("first\nsec"), "first\n");
  EXPECT_EQ(Read("ond\n"), "[second\n]");
  EXPECT_EQ(Read("third\nfou"), "third\n");
  EXPECT_EQ(Read("rth\nfifth\nsix"), "[fourth\n]fifth\n");
  EXPECT_EQ(Read("th\n"), "[sixth\n]");
}

TEST_F(NewlineAssembly, PartsWithoutALineBreakAreSavedUntilOneComes) {
  EXPECT_EQ(Read("a\n"), "a\n");
  EXPECT_EQ(Read("tr"), "");
  EXPECT_EQ(Read("ick"), "");
  EXPECT_EQ(Read("led\r\n"), "[trickled\r\n]");
}

TEST_F(NewlineAssembly, APartnerWithoutLineBreaksIsHandedEachReadWhole) {
  EXPECT_EQ(Read("no line end"), "no line end");
  EXPECT_EQ(Read("again"), "again");
}

// A record that outgrows the cap is dropped whole: what the later reads bring of it up
// to its line end goes too, and the stream goes on with the record after it.
TEST_F(NewlineAssembly, ARecordThatWouldExceedTheCapIsDroppedWithItsTail) {
  EXPECT_EQ(Read("x\n" + std::string(3000, 'a')), "x\n");
  // 3000 saved + 2000 more without a break: both go, nothing is handed on.
  EXPECT_EQ(Read(std::string(2000, 'b')), "");
  EXPECT_EQ(Read(std::string(4096, 'c')), "");
  EXPECT_EQ(Read("tail of it"), "");
  EXPECT_EQ(Read("still the tail\nnext\n"), "next\n");
  EXPECT_EQ(Read("after\n"), "after\n");
  EXPECT_EQ(Read(std::string(4000, 'c')), "");
  EXPECT_EQ(Read(std::string(200, 'd') + "\nnext\n"), "next\n")
      << "a completed record over 4096 bytes is dropped";
  EXPECT_EQ(Read("y\n" + std::string(4095, 'e')), "y\n");
  EXPECT_EQ(Read("ee"), "") << "one byte past the cap";
  EXPECT_EQ(Read("end\r\nlast"), "") << "the tail ends at its line end; the next record waits";
  EXPECT_EQ(Read("\n"), "[last\n]");
  EXPECT_EQ(io_.ReceivedPartialRecord, 0);
}

// EBCDIC bytes as ICU's uconv makes them from UTF-8 text.
std::string Uconv(const std::string& text, const char* from, const char* to) {
  std::optional<std::string> out = qtest::RunProgram({"uconv", "-f", from, "-t", to}, text, 30);
  return out.value_or("");
}

TEST(PartnerCodepages, EbcdicBytesOfUconvArriveAsUtf8AndGoBackAsUconvMakesThem) {
  const std::string text = "caf\xc3\xa9;42;\xc3\x84rger";  // "café;42;Ärger"
  std::string ebcdic = Uconv(text, "utf-8", "cp037");
  ASSERT_FALSE(ebcdic.empty()) << "uconv (icu-devtools) is needed";
  ASSERT_NE(ebcdic, text);
  std::vector<char> buffer(ebcdic.begin(), ebcdic.end());
  buffer.resize(xdpudp::kMaxSocketRecord + 1, '\0');
  int length = QAVP_ConvertBufferToLocal("IBM-037", "en_US", buffer.data(),
                                         static_cast<int>(ebcdic.size()), xdpudp::kMaxSocketRecord);
  EXPECT_EQ(std::string(buffer.data(), length), text);

  std::vector<char> back(text.begin(), text.end());
  back.resize(256 + 1, '\0');
  length = QAVP_ConvertBufferToNetwork("IBM-037", "en_US", back.data(),
                                       static_cast<int>(text.size()), 256);
  EXPECT_EQ(std::string(back.data(), length), ebcdic);

  // ASCII data is left as it is; without a code page the fixed table translates.
  std::string plain = "row;1";
  std::vector<char> ascii(plain.begin(), plain.end());
  ascii.push_back('\0');
  EXPECT_EQ(QAVP_ConvertBufferToLocal("IBM-037", nullptr, ascii.data(), 5, 5), 5);
  EXPECT_EQ(std::string(ascii.data(), 5), plain);
  std::string slashes = Uconv("//ORDERS", "utf-8", "cp037");
  std::vector<char> fixed(slashes.begin(), slashes.end());
  fixed.push_back('\0');
  QAVP_ConvertBufferToLocal(nullptr, nullptr, fixed.data(), static_cast<int>(slashes.size()),
                            static_cast<int>(slashes.size()));
  EXPECT_EQ(std::string(fixed.data(), slashes.size()), "//ORDERS");
}

}  // namespace

namespace {

// Partners found by address in the socket chain: an exact port, one candidate, a free
// entry of the host, and two entries that both recorded the partner's port.
class PartnerLookUp : public ::testing::Test {
 protected:
  PartnerLookUp() : anchor_(QAVP_DP_SOCK) {
    // Without a runtime the model frees I/O entries through this slot only.
    QAVP_RuntimeServices table{};
    table.ReleaseIOResources = [](DP_Anchor* a, IOEntry* io) { xdpudp::FreeIOEntry(a, io); };
    QAVP_RegisterRuntimeServices(&table);
    application_ = QAVP_InitializeApplicationEntry(anchor_.get(), "LOOKUP", 0, nullptr);
    table_ = QAVP_InitializeTableEntry(application_, "T", "E", "60", nullptr, QAVP_DP_SOCK);
  }
  IOEntry* Entry(const char* host) {
    SourceEntry* source =
        QAVP_InitializeSourceEntry(anchor_.get(), table_, "SOCK", host, nullptr, &fileUsed_);
    return source != nullptr ? source->pIOEntry : nullptr;
  }
  IOEntry* Find(const char* address, int port) {
    sockaddr_in6 partner{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&partner);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &v4->sin_addr);
    return QAVP_LookUpPartnerByAddr(&partner, &anchor_->GlobalSockIOLock, anchor_->pFirstSockIO,
                                    nullptr);
  }
  xdpudp::testing::TestAnchor anchor_;
  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
  int fileUsed_ = 0;
};

TEST_F(PartnerLookUp, ByAddressAndPort) {
  IOEntry* fixed = Entry("127.0.0.2[5000]");
  IOEntry* free = Entry("127.0.0.2");
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(Find("127.0.0.2", 5000), fixed) << "the port the metafile fixes";
  EXPECT_EQ(Find("127.0.0.2", 6000), free) << "the host's free entry";
  EXPECT_EQ(table_->MultipleSources, 1);
  EXPECT_EQ(Find("127.0.0.3", 6000), nullptr);
  free->sourceAddr.sin6_port = htons(6000);
  free->FlowEnable = 1;
  free->sock = 99;
  EXPECT_EQ(Find("127.0.0.2", 6000), free) << "the one entry that recorded the port";
  IOEntry* second = Entry("127.0.0.2");
  ASSERT_NE(second, nullptr);
  second->sourceAddr.sin6_port = htons(6000);
  EXPECT_EQ(Find("127.0.0.2", 6000), nullptr) << "two candidates: none is chosen";
  free->sock = 0;
}

}  // namespace
