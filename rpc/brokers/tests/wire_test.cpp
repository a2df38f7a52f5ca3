// Request and reply bodies of the broker interfaces against hand-written
// fixtures: what we write byte for byte, and what we read from little- and
// big-endian, ASCII and EBCDIC senders.
#include "wire.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"

using namespace qrp::lbwire;
using fixture::Body;

namespace {

Conversion Sender(bool big, bool ebcdic) {
  uint32_t drep = (big ? 0x0 : 0x1) | (ebcdic ? 0x10 : 0x0);
  const QRPR1_static_t* data = QRPR1_StaticData();
  return qrp::StubConversionFrom(drep, QRP_LOCAL_DREP, data->ascii_to_ebcdic,
                                 data->ebcdic_to_ascii);
}

lb__pid_t Pid(const char* name) {
  lb__pid_t p{};
  strncpy(p.name, name, sizeof p.name - 1);
  return p;
}

std::vector<uint8_t> Written(uint32_t length, const uint8_t* buffer) {
  return std::vector<uint8_t>(buffer, buffer + length);
}

TEST(BrokerWire, RequestsAreWrittenInTheLayoutsOffsets) {
  const lb__entry_t entry = fixture::SampleEntry();
  const lb__pid_t partition = Pid("east");
  LookupArgs args;
  args.object = entry.object;
  args.type = entry.type;
  args.interface = entry.interface;
  strcpy(args.annotation, "Disk");
  args.handle = 0x01020304;
  args.maximum = 300;

  Body insert(224);
  fixture::PutSampleEntry(insert, 0, false);
  Body insert_partition(256);
  insert_partition.Text(0, "east");
  fixture::PutSampleEntry(insert_partition, 32, false);
  Body lookup(120);
  fixture::PutSampleUuids(lookup, 0, false);
  lookup.Text(48, "Disk").U32(112, 0x01020304, false).U32(116, 300, false);
  // The partition shifts every lookup field by 32.
  Body lookup_partition(152);
  lookup_partition.Text(0, "east");
  fixture::PutSampleUuids(lookup_partition, 32, false);
  lookup_partition.Text(80, "Disk").U32(144, 0x01020304, false).U32(148, 300, false);
  Body query(32);
  query.Text(0, "east");

  uint8_t b[1024];
  EXPECT_EQ(insert.bytes, Written(EncodeUpdate(b, sizeof b, nullptr, entry), b));
  EXPECT_EQ(insert_partition.bytes, Written(EncodeUpdate(b, sizeof b, &partition, entry), b));
  EXPECT_EQ(lookup.bytes, Written(EncodeLookup(b, sizeof b, nullptr, args), b));
  EXPECT_EQ(lookup_partition.bytes, Written(EncodeLookup(b, sizeof b, &partition, args), b));
  EXPECT_EQ(query.bytes, Written(EncodeQuery(b, sizeof b, partition), b));
  // No room, no body.
  EXPECT_EQ(0u, EncodeUpdate(b, 223, nullptr, entry));
}

TEST(BrokerWire, EntryFromEverySenderRepresentation) {
  const lb__entry_t expected = fixture::SampleEntry();
  struct Case {
    bool big;
    bool ebcdic;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.big ? "big-endian" : "little-endian") +
                 (c.ebcdic ? " EBCDIC" : " ASCII"));
    Body body(256);
    body.Text(0, "east");
    if (c.ebcdic) body.At(0, {0x85, 0x81, 0xA2, 0xA3});  // "east" in EBCDIC
    fixture::PutSampleEntry(body, 32, c.big, c.ebcdic);
    lb__pid_t partition{};
    lb__entry_t entry{};
    ASSERT_TRUE(
        DecodeUpdate(body.data(), body.size(), Sender(c.big, c.ebcdic), &partition, &entry));
    EXPECT_STREQ("east", partition.name);
    EXPECT_TRUE(fixture::SameEntry(expected, entry));
    // Address bytes that look like EBCDIC letters are never translated.
    EXPECT_EQ(0xC1, entry.saddr[2]);
    EXPECT_EQ(0x0002, entry.saddr[0] | entry.saddr[1] << 8);
  }
}

TEST(BrokerWire, LookupRequestFromABigEndianEbcdicSender) {
  Body body(152);
  body.At(0, {0xE6, 0xC5, 0xE2, 0xE3});  // "WEST"
  fixture::PutSampleUuids(body, 32, true);
  body.At(80, {0xC4, 0x89, 0xA2, 0x92});  // "Disk"
  body.U32(144, 18, true).U32(148, 6, true);
  lb__pid_t partition{};
  LookupArgs args;
  ASSERT_TRUE(DecodeLookup(body.data(), body.size(), Sender(true, true), &partition, &args));
  const lb__entry_t sample = fixture::SampleEntry();
  EXPECT_STREQ("WEST", partition.name);
  EXPECT_TRUE(uuid__equal(&sample.object, &args.object));
  EXPECT_TRUE(uuid__equal(&sample.type, &args.type));
  EXPECT_TRUE(uuid__equal(&sample.interface, &args.interface));
  EXPECT_STREQ("Disk", args.annotation);
  EXPECT_EQ(18u, args.handle);
  EXPECT_EQ(6u, args.maximum);
}

TEST(BrokerWire, ShortBodiesAreRefused) {
  Body full(256);
  fixture::PutSampleEntry(full, 32, false);
  lb__pid_t partition{};
  lb__entry_t entry{};
  LookupArgs args;
  status__t status = 0;
  uint32_t word = 0;
  lb__query_t record{};
  const Conversion local;
  // Every length below the layout's is refused; the layout's own is accepted.
  auto check = [&](const char* name, uint32_t whole, auto decode) {
    for (uint32_t length = 0; length <= whole; ++length)
      EXPECT_EQ(length == whole, decode(length)) << name << " with " << length << " bytes";
  };
  check("insert", 224,
        [&](uint32_t n) { return DecodeUpdate(full.data(), n, local, nullptr, &entry); });
  check("insert_partition", 256,
        [&](uint32_t n) { return DecodeUpdate(full.data(), n, local, &partition, &entry); });
  check("lookup", 120,
        [&](uint32_t n) { return DecodeLookup(full.data(), n, local, nullptr, &args); });
  check("lookup_partition", 152,
        [&](uint32_t n) { return DecodeLookup(full.data(), n, local, &partition, &args); });
  check("query", 32, [&](uint32_t n) { return DecodeQuery(full.data(), n, local, &partition); });
  check("status reply", 4,
        [&](uint32_t n) { return DecodeStatus(full.data(), n, local, &status); });
  check("query reply", 140, [&](uint32_t n) {
    return DecodeQueryReply(full.data(), n, local, &word, &record, &status);
  });
}

TEST(BrokerWire, QueryReplyBothWays) {
  lb__query_t record{};
  strcpy(record.driver, "QRP 1.0");
  record.code = LB_QUERY_CODE;
  Body written(140);
  written.Text(4, "QRP 1.0").U32(132, 0xC112, false).U32(136, 0x1C020003, false);
  uint8_t buffer[140];
  EXPECT_EQ(written.bytes,
            Written(EncodeQueryReply(buffer, sizeof buffer, 0, record, 0x1C020003), buffer));

  Body big(140);
  big.U32(0, 7, true).At(4, {0xD8, 0xD9, 0xD7}).U32(132, 0xC112, true).U32(136, 0, true);  // "QRP"
  uint32_t word = 0;
  lb__query_t read{};
  status__t status = 1;
  ASSERT_TRUE(DecodeQueryReply(big.data(), big.size(), Sender(true, true), &word, &read, &status));
  EXPECT_EQ(7u, word);
  EXPECT_STREQ("QRP", read.driver);
  EXPECT_EQ(0xC112u, read.code);
  EXPECT_EQ(0u, status);
}

TEST(BrokerWire, LookupRepliesOfBothInterfaces) {
  const lb__entry_t sample = fixture::SampleEntry();
  lb__entry_t two[2] = {sample, sample};
  two[1].flags = 9;
  uint8_t buffer[1024];
  uint32_t length = 0;

  // Global: handle, number, array size, count, entries from 12, status last.
  Body global(16 + 2 * 224);
  global.U32(0, 40, false).U32(4, 2, false).U16(8, 300, false).U16(10, 2, false);
  fixture::PutSampleEntry(global, 12, false);
  fixture::PutSampleEntry(global, 236, false);
  global.U32(236 + 48, 9, false).U32(460, 0, false);
  LookupReply reply{40, 2, 300, 0};
  ASSERT_EQ(0u, EncodeLookupReply(buffer, sizeof buffer, Form::kGlobal, reply, two, &length));
  EXPECT_EQ(global.bytes, Written(length, buffer));

  // Local: the count where the global form has the array size, then padding.
  Body local(16 + 224);
  local.U32(0, 0, false).U32(4, 1, false).U16(8, 1, false);
  fixture::PutSampleEntry(local, 12, false);
  local.U32(236, 0, false);
  reply = LookupReply{0, 1, 0, 0};
  ASSERT_EQ(0u, EncodeLookupReply(buffer, sizeof buffer, Form::kLocal, reply, two, &length));
  EXPECT_EQ(local.bytes, Written(length, buffer));

  // Nothing found: 16 bytes, the status at 12.
  Body empty(16);
  empty.U16(8, 5, false).U32(12, 0x1C020003, false);
  reply = LookupReply{0, 0, 5, 0x1C020003};
  ASSERT_EQ(0u, EncodeLookupReply(buffer, sizeof buffer, Form::kGlobal, reply, two, &length));
  EXPECT_EQ(empty.bytes, Written(length, buffer));

  // A big-endian global reply read back.
  Body big(16 + 2 * 224);
  big.U32(0, 40, true).U32(4, 2, true).U16(8, 300, true).U16(10, 2, true);
  fixture::PutSampleEntry(big, 12, true);
  fixture::PutSampleEntry(big, 236, true);
  big.U32(236 + 48, 9, true).U32(460, 0x1C020003, true);
  lb__entry_t read[2] = {};
  LookupReply head;
  ASSERT_EQ(0u, DecodeLookupReply(big.data(), big.size(), Sender(true, false), Form::kGlobal, 2,
                                  &head, read));
  EXPECT_EQ(40u, head.handle);
  EXPECT_EQ(2u, head.number);
  EXPECT_EQ(300u, head.array_size);
  EXPECT_EQ(0x1C020003u, head.status);
  EXPECT_TRUE(fixture::SameEntry(two[0], read[0]));
  EXPECT_TRUE(fixture::SameEntry(two[1], read[1]));
}

TEST(BrokerWire, LookupCountsAboveTheirBoundAreRefused) {
  const lb__entry_t sample = fixture::SampleEntry();
  std::vector<lb__entry_t> entries(8, sample);
  std::vector<uint8_t> buffer(4096);
  uint32_t length = 0;
  // Writing: more than the array size (global) or 6 (local), before any entry.
  EXPECT_EQ(QRP1_STC_INVALID_BOUND,
            EncodeLookupReply(buffer.data(), 4096, Form::kGlobal, LookupReply{0, 3, 2, 0},
                              entries.data(), &length));
  EXPECT_EQ(QRP1_STC_INVALID_BOUND,
            EncodeLookupReply(buffer.data(), 4096, Form::kLocal, LookupReply{0, 7, 0, 0},
                              entries.data(), &length));

  // Reading: the bound is the caller's, not what the reply says of itself.
  struct Case {
    const char* name;
    Form form;
    uint16_t size_field;
    uint16_t count;
    uint32_t bound;
    status__t expected;
  } cases[] = {
      {"local count 7", Form::kLocal, 0, 7, 6, QRP1_STC_INVALID_BOUND},
      {"global count over the caller's maximum", Form::kGlobal, 10, 3, 2, QRP1_STC_INVALID_BOUND},
      {"global count at the maximum", Form::kGlobal, 10, 2, 2, 0},
      {"local count 6", Form::kLocal, 0, 6, 6, 0},
  };
  for (const Case& c : cases) {
    Body body(16 + 224 * c.count);
    body.U32(4, c.count, false);
    if (c.form == Form::kGlobal)
      body.U16(8, c.size_field, false).U16(10, c.count, false);
    else
      body.U16(8, c.count, false);
    for (uint32_t i = 0; i < c.count; ++i) fixture::PutSampleEntry(body, 12 + 224 * i, false);
    std::vector<lb__entry_t> results(c.bound);
    LookupReply head;
    EXPECT_EQ(c.expected, DecodeLookupReply(body.data(), body.size(), Conversion{}, c.form, c.bound,
                                            &head, results.data()))
        << c.name;
  }
}

TEST(BrokerWire, TruncatedLookupRepliesAreRefusedBeforeAnyEntryLands) {
  Body body(16 + 2 * 224);
  body.U32(4, 2, false).U16(8, 2, false);
  fixture::PutSampleEntry(body, 12, false);
  fixture::PutSampleEntry(body, 236, false);
  for (uint32_t length = 0; length < body.size(); ++length) {
    lb__entry_t results[2] = {};
    LookupReply head;
    EXPECT_EQ(QRP1_STC_BAD_PKT,
              DecodeLookupReply(body.data(), length, Conversion{}, Form::kLocal, 6, &head, results))
        << length << " bytes";
    EXPECT_EQ(0u, results[0].flags) << length << " bytes";
  }
}

TEST(BrokerWire, RandomBodiesNeverReadOrWriteOutOfBounds) {
  // Whatever arrives, decoders stay inside the body and the caller's arrays
  // (the sanitizers watch); counts above the bound are refused.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  const Conversion conversions[] = {Conversion{}, Sender(true, true)};
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> body(next() * 5u);
    for (uint8_t& b : body) b = next();
    if (body.size() > 10 && (round & 1)) body[10] = body[8] = 3;  // small counts too
    const Conversion& cv = conversions[round & 1];
    lb__pid_t partition;
    lb__entry_t entry;
    LookupArgs args;
    uint32_t word;
    lb__query_t record;
    status__t status;
    DecodeUpdate(body.data(), static_cast<uint32_t>(body.size()), cv, &partition, &entry);
    DecodeLookup(body.data(), static_cast<uint32_t>(body.size()), cv, &partition, &args);
    DecodeQueryReply(body.data(), static_cast<uint32_t>(body.size()), cv, &word, &record, &status);
    for (Form form : {Form::kGlobal, Form::kLocal}) {
      std::vector<lb__entry_t> results(3);
      LookupReply head;
      status__t st = DecodeLookupReply(body.data(), static_cast<uint32_t>(body.size()), cv, form, 3,
                                       &head, results.data());
      if (st == 0) {
        EXPECT_LE(head.number, 3u);
      }
    }
  }
}

}  // namespace
