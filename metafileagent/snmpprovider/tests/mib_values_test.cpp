// Values of agents' answers into attributes, by tag and attribute type, and the reverse
// lookup of an identifier's attribute. The VarBinds are written by hand from X.690.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_anchor.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/ber.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_mib_table.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xdpudp::testing::TestAnchor;

// sysDescr.0 as an identifier field.
const Bytes kSysDescr = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};

// The oid argument already carries its own tag and length, so it is copied in as it stands. Both
// lengths are written as a single octet, the BER short form, so the content and the whole body
// must stay under 128 bytes. For kSysDescr (10 bytes) and the INTEGER FF 38 (4 bytes with its
// header) the result starts 30 0E.
Bytes VarBind(const Bytes& oid, uint8_t tag, const Bytes& content) {
  Bytes value = {tag, static_cast<uint8_t>(content.size())};
  value.insert(value.end(), content.begin(), content.end());
  Bytes out = {0x30, static_cast<uint8_t>(oid.size() + value.size())};
  out.insert(out.end(), oid.begin(), oid.end());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The runtime's table, for the release of what the tests make.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    QAVP_RegisterRuntimeServices(&table);
  }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The namespace-scope
// initializer registers it before the tests run, and its SetUp comes before the first of them.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

// A table of one BASE source whose attributes the cases load.
class Values : public ::testing::Test {
 protected:
  // The order is fixed: the table hangs on the application and the source on the table. Each test
  // gets a fresh chain, because GoogleTest builds a new fixture object for each one.
  void SetUp() override {
    ApplicationEntry* application =
        QAVP_InitializeApplicationEntry(anchor_.get(), "MIBV", 1, nullptr);
    TableEntry* table =
        QAVP_InitializeTableEntry(application, "T", "P", "60", nullptr, QAVP_DP_SNMP);
    source_ = QAVP_InitializeSourceEntry(anchor_.get(), table, "BASE", nullptr, nullptr, nullptr);
  }
  // Gives null when the initializer refuses the type or size, so callers check before use. The
  // signedness is set after creation because it is not among the initializer's arguments.
  AttributeEntry* Attribute(const char* type, const char* size, bool isUnsigned = false) {
    // The counter gives a1, a2 and so on, so attributes made on the one source within a test never
    // share a name.
    std::string name = "a" + std::to_string(++count_);
    std::string typeText = type;
    AttributeEntry* a = QAVP_InitializeAttrEntry(anchor_.get(), source_, name.c_str(),
                                                 typeText.data(), size, 0, 0, nullptr, nullptr);
    if (a != nullptr) a->UnsignedInt = isUnsigned ? 1 : 0;
    return a;
  }
  // Works on a copy because the loader takes a writable buffer. The cursor is local, so how far it
  // moved is lost to the caller; the test of two VarBinds in a row calls the loader directly for
  // that reason.
  int Load(AttributeEntry* a, const Bytes& varbind, const Bytes& requested = kSysDescr) {
    Bytes buffer = varbind;
    uint8_t* cursor = buffer.data();
    return QAVP_SNMPloadAttributeFromBER(&cursor, buffer.data() + buffer.size(), source_, a,
                                         requested.data(), static_cast<int32_t>(requested.size()),
                                         nullptr);
  }
  // The stored value: text for the text types, the number for 2- and 4-byte counters.
  static std::string Stored(const AttributeEntry* a) {
    // The same four bytes read differently by UnsignedInt: 80 00 00 00 in memory order of the host
    // is either 2147483648 or -2147483648. The copy through memcpy avoids assuming that AttrValue
    // is aligned for an integer.
    if (a->AttrType == 'C' && a->MaxAttrValueSize == 4) {
      int32_t number = 0;
      memcpy(&number, a->AttrValue, sizeof number);
      return a->UnsignedInt != 0 ? std::to_string(static_cast<uint32_t>(number))
                                 : std::to_string(number);
    }
    // Two-byte values are shown as unsigned whatever UnsignedInt says, so a case that expects a
    // negative number needs a four-byte attribute.
    if (a->AttrType == 'C' && a->MaxAttrValueSize == 2) {
      uint16_t number = 0;
      memcpy(&number, a->AttrValue, sizeof number);
      return std::to_string(number);
    }
    // The length comes from ActualAttrValueSize and not from a terminator, so a zero byte left
    // inside the value would show up in the comparison.
    return std::string(a->AttrValue, static_cast<size_t>(a->ActualAttrValueSize));
  }

  TestAnchor anchor_{QAVP_DP_SNMP};
  SourceEntry* source_ = nullptr;
  int count_ = 0;
};

TEST_F(Values, ByTagAndAttributeType) {
  // Worked values: FF 38 is -200 sign-extended but 65336 zero-extended. 01 E2 40 is 123456, which
  // a size of 4 cuts to "1234". The identifier octets 89 52 give 9*128 + 82 = 1234, while a final
  // 86 still has its continuation bit set and is refused. Five octets pass only when the first is
  // a zero that pads a 32-bit value.
  struct Case {
    const char* what;
    const char* type;
    const char* size;
    bool isUnsigned;
    uint8_t tag;
    Bytes content;
    // The loader's return value: 1 when a value was stored, 0 when the VarBind was refused or held
    // nothing to store.
    int loaded;
    std::string stored;
  } cases[] = {
      {"INTEGER FF 38 signed", "C", "99999", false, 0x02, {0xFF, 0x38}, 1, "-200"},
      {"INTEGER FF 38 unsigned", "C", "99999", true, 0x02, {0xFF, 0x38}, 1, "65336"},
      {"INTEGER FF is -1", "C", "99999", false, 0x02, {0xFF}, 1, "-1"},
      {"Counter32 past 2^31",
       "C",
       "99999",
       true,
       0x41,
       {0x00, 0x80, 0x00, 0x00, 0x00},
       1,
       "2147483648"},
      {"Counter32 high bit is no sign",
       "D",
       "16",
       false,
       0x41,
       {0x80, 0x00, 0x00, 0x00},
       1,
       "2147483648"},
      {"five octets of value", "C", "99999", false, 0x41, {0x01, 0x00, 0x00, 0x00, 0x00}, 0, ""},
      {"Gauge32 into two bytes", "C", "9999", false, 0x42, {0x01, 0x02}, 1, "258"},
      {"TimeTicks as decimal text", "D", "16", false, 0x43, {0x00, 0x01, 0x86, 0xA0}, 1, "100000"},
      {"negative INTEGER as text", "D", "16", false, 0x02, {0xFF, 0x38}, 1, "-200"},
      {"text cut to its size", "D", "4", false, 0x02, {0x01, 0xE2, 0x40}, 1, "1234"},
      {"line feed to a blank", "D", "32", false, 0x04, Text("ab\ncd\r"), 1, "ab cd "},
      {"zero byte to a blank", "D", "32", false, 0x04, {'a', 0x00, 'b'}, 1, "a b"},
      {"non-printable as hexadecimal", "D", "32", false, 0x04, {0x01, 0x02}, 1, "0102"},
      {"hexadecimal cut to its size", "D", "4", false, 0x04, {0x01, 0x02, 0x03}, 1, "0102"},
      {"printable text cut", "D", "4", false, 0x04, Text("abcdefgh"), 1, "abcd"},
      {"empty text loads nothing", "D", "8", false, 0x04, {}, 0, ""},
      {"an identifier",
       "D",
       "32",
       false,
       0x06,
       {0x2B, 0x06, 0x01, 0x04, 0x01, 0x89, 0x52},
       1,
       "1.3.6.1.4.1.1234"},
      {"an identifier cut", "D", "8", false, 0x06, {0x2B, 0x06, 0x01, 0x04, 0x01}, 1, "1.3.6.1."},
      {"a broken identifier", "D", "32", false, 0x06, {0x2B, 0x86}, 0, ""},
      {"an IpAddress", "D", "32", false, 0x40, {10, 1, 2, 3}, 1, "10.1.2.3"},
      {"an IpAddress cut", "D", "4", false, 0x40, {10, 1, 2, 3}, 1, "10.1"},
      {"an Opaque as its bytes", "D", "32", false, 0x44, Text("xy"), 1, "xy"},
      {"UTF-8 text in U", "U", "32", false, 0x04, Text("h\xC3\xA9"), 1, "h\xC3\xA9"},
      // The agents of "U" values send UTF-16, little-endian: a zero byte tells it.
      {"UTF-16 little-endian in U",
       "U",
       "32",
       false,
       0x04,
       {'h', 0x00, 0xE9, 0x00},
       1,
       "h\xC3\xA9"},
  };
  for (const Case& c : cases) {
    // A new attribute for each case keeps a value from an earlier row from passing for the result
    // of this one.
    AttributeEntry* a = Attribute(c.type, c.size, c.isUnsigned);
    ASSERT_NE(a, nullptr) << c.what;
    EXPECT_EQ(Load(a, VarBind(kSysDescr, c.tag, c.content)), c.loaded) << c.what;
    // After a refusal the value is not compared, but the size bound below is still checked, so a
    // failed load must not leave a length beyond the attribute's capacity either.
    if (c.loaded == 1) {
      EXPECT_EQ(Stored(a), c.stored) << c.what;
    }
    EXPECT_LE(a->ActualAttrValueSize, a->MaxAttrValueSize) << c.what;
  }
}

TEST_F(Values, OnlyTheRequestedIdentifierAndAWholeVarBindLoad) {
  AttributeEntry* a = Attribute("D", "32");
  // Same length as kSysDescr and different in one arc only (05 for 01), so comparing lengths or
  // the leading octets would not tell the two apart.
  const Bytes other = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
  EXPECT_EQ(Load(a, VarBind(other, 0x04, Text("name"))), 0) << "sysName is not sysDescr";
  EXPECT_EQ(a->ActualAttrValueSize, 0);
  Bytes cut = VarBind(kSysDescr, 0x04, Text("descr"));
  // The outer length still promises 17 bytes while 16 are left, so the loader has to check it
  // against the end pointer before reading the content.
  cut.pop_back();
  EXPECT_EQ(Load(a, cut), 0) << "a VarBind past the end";
  EXPECT_EQ(Load(a, {0x04, 0x02, 'n', 'o'}), 0) << "no SEQUENCE";

  // Two VarBinds one after the other: the cursor moves past each.
  Bytes two = VarBind(kSysDescr, 0x04, Text("first"));
  Bytes second = VarBind(kSysDescr, 0x04, Text("second"));
  two.insert(two.end(), second.begin(), second.end());
  uint8_t* cursor = two.data();
  AttributeEntry* b = Attribute("D", "32");
  // Attribute a was passed to three refused loads above and must still accept a good one. The 10
  // is the size of kSysDescr, header included.
  EXPECT_EQ(QAVP_SNMPloadAttributeFromBER(&cursor, two.data() + two.size(), source_, a,
                                          kSysDescr.data(), 10, nullptr),
            1);
  EXPECT_EQ(QAVP_SNMPloadAttributeFromBER(&cursor, two.data() + two.size(), source_, b,
                                          kSysDescr.data(), 10, nullptr),
            1);
  EXPECT_EQ(Stored(a), "first");
  EXPECT_EQ(Stored(b), "second");
  // The VarBinds take 19 and 20 bytes, so the cursor must have moved 39 bytes, exactly to the end.
  EXPECT_EQ(cursor, two.data() + two.size());
}

TEST(LocateAttributeByOID, ScalarsColumnsAndInstances) {
  TestAnchor anchor(QAVP_DP_SNMP);
  ApplicationEntry* mib = QAVP_InitializeApplicationEntry(anchor.get(), "MIB2", 1, nullptr);
  // The lookup considers an application only while this flag is set; the end of the test clears it
  // and expects the same identifier to find nothing.
  mib->SNMPappl = 1;
  mib->pEnterpriseOID = xdpudp::CopyActionText("1.3.6.1.2.1");
  TableEntry* table = QAVP_InitializeTableEntry(mib, "T", "P", "60", nullptr, QAVP_DP_SNMP);
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor.get(), table, "BASE", nullptr, nullptr, nullptr);
  struct Column {
    const char* name;
    const char* oid;
  } columns[] = {{"sysDescr", "1.3.6.1.2.1.1.1.0"},
                 {"ifDescr", "1.3.6.1.2.1.2.2.1.2"},
                 {"ifType", "1.3.6.1.2.1.2.2.1.3"}};
  for (const Column& c : columns) {
    // Built anew on each pass because the initializer takes a writable pointer; nothing it might
    // write there can reach the next column.
    std::string type = "D";
    AttributeEntry* a = QAVP_InitializeAttrEntry(anchor.get(), source, c.name, type.data(), "32", 0,
                                                 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    a->AttrOIDstring = xdpudp::CopyActionText(c.oid);
    // Only the scalar, whose identifier ends in .0, gets an encoded form besides its text. The two
    // columns have the text alone, and the lookup has to find them by that.
    if (std::string(c.oid).ends_with(".0")) {
      uint8_t* encoded = nullptr;
      ASSERT_EQ(QAV0_FormatOIDfromString(c.oid, &encoded, &a->AttrOIDsize), 1);
      a->AttrOID = reinterpret_cast<char*>(encoded);
    }
  }
  // A column matches with one or more index arcs behind it, and 0 is a valid index. Matching goes
  // by whole arcs: ...2.2.1.22.1 begins with the characters of ifDescr's ...2.2.1.2 but is column
  // 22, so it finds nothing. A scalar without its .0 finds nothing, nor does an identifier outside
  // the enterprise prefix.
  struct Case {
    const char* oid;
    const char* name;
  } cases[] = {{"1.3.6.1.2.1.1.1.0", "sysDescr"},     {"1.3.6.1.2.1.2.2.1.2.7", "ifDescr"},
               {"1.3.6.1.2.1.2.2.1.3.1.2", "ifType"}, {"1.3.6.1.2.1.2.2.1.2.0", "ifDescr"},
               {"1.3.6.1.2.1.2.2.1.22.1", nullptr},   {"1.3.6.1.2.1.1.1", nullptr},
               {"1.3.6.1.4.1.2.2.1.2.7", nullptr}};
  for (const Case& c : cases) {
    const char* found = QAVP_LocateAttributeByOID(anchor.get(), c.oid);
    // EXPECT_STREQ accepts null on both sides and treats it as equal only to null, so the rows
    // without a name need no branch.
    EXPECT_STREQ(found, c.name) << c.oid;
  }
  mib->SNMPappl = 0;
  EXPECT_EQ(QAVP_LocateAttributeByOID(anchor.get(), "1.3.6.1.2.1.1.1.0"), nullptr)
      << "only SNMP applications";
}

}  // namespace
