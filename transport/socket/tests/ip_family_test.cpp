// The "ip" and "ip6" family vectors: conversions, comparison and options.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "qtr/qtrb.h"

namespace {

struct Address {
  unsigned char bytes[28] = {};
  QTR1_ad_t ad{28, bytes};
};

Address parse(const QTR1_avt_t* family, const char* text) {
  Address a;
  EXPECT_EQ(0u, family->from_name(family, text, static_cast<uint32_t>(std::strlen(text)), &a.ad))
      << text;
  return a;
}

Address v4(const char* text, uint16_t port = 0) {
  Address a = parse(QTRI0_AddressFamily(), text);
  QTRI0_AddressFamily()->set_endpoint(&a.ad, port);
  return a;
}

std::string print(const QTR1_avt_t* family, const Address& a) {
  char text[64];
  uint32_t size = sizeof text;
  EXPECT_EQ(0u, family->to_name(&a.ad, text, &size));
  EXPECT_EQ(std::strlen(text), size);
  return text;
}

TEST(IpFamily, VectorLengthsMatchTheNativeAndCommonForms) {
  const QTR1_avt_t* ip = QTRI0_AddressFamily();
  const QTR1_avt_t* ip6 = QTR60_AddressFamily();
  EXPECT_EQ(16u, ip->min_common_length);
  EXPECT_EQ(16u, ip->max_common_length);
  EXPECT_EQ(16u, ip->native_length);
  EXPECT_EQ(24u, ip6->min_common_length);
  EXPECT_EQ(24u, ip6->max_common_length);
  EXPECT_EQ(28u, ip6->native_length);
  EXPECT_EQ(nullptr, ip->family_data);
  EXPECT_EQ(nullptr, ip6->family_data);
}

TEST(IpFamily, FromNameTakesNumericTextBelow255Characters) {
  for (const QTR1_avt_t* family : {QTRI0_AddressFamily(), QTR60_AddressFamily()}) {
    Address a;
    std::string text = family == QTRI0_AddressFamily() ? "1.2.3.4" : "::1";
    text.append(254 - text.size(), ' ');  // blanks end an IPv4 text; IPv6 rejects them
    uint32_t status = family->from_name(family, text.c_str(), 254, &a.ad);
    if (family == QTRI0_AddressFamily())
      EXPECT_EQ(0u, status);
    else
      EXPECT_EQ(QTR1_STC_BADRAWNAME, status);
    std::memset(a.bytes, 0x5A, sizeof a.bytes);
    text.push_back(' ');
    EXPECT_EQ(QTR1_STC_BUFTOOLARGE, family->from_name(family, text.c_str(), 255, &a.ad));
    EXPECT_EQ(0x5A, a.bytes[0]) << "a text too long leaves the address untouched";
  }
  Address bad;
  EXPECT_EQ(QTR1_STC_BADRAWNAME,
            QTRI0_AddressFamily()->from_name(nullptr, "host.example", 12, &bad.ad));
  uint16_t family;
  std::memcpy(&family, bad.bytes, 2);
  EXPECT_EQ(AF_INET, family) << "a rejected text leaves the zeroed form with its family";
}

TEST(IpFamily, Ipv4NetworkComparisonFollowsTheAddressClass) {
  struct Case {
    const char *a, *b;
    uint32_t flags;
    bool equal;
  } cases[] = {
      {"10.1.2.3", "10.9.9.9", 4, true},    {"10.1.2.3", "11.1.2.3", 4, false},
      {"100.1.2.3", "100.1.9.9", 4, true},  {"100.1.2.3", "100.2.2.3", 4, false},
      {"150.1.2.3", "150.1.2.9", 4, true},  {"150.1.2.3", "150.1.3.3", 4, false},
      {"200.1.2.3", "200.1.2.9", 4, false}, {"200.1.2.3", "200.1.2.3", 4, true},
      {"0.0.0.5", "0.0.0.9", 4 | 2, true},  // a virtual address matches its network
      {"0.0.0.5", "0.0.0.9", 2, false},     {"10.1.2.3", "10.9.9.9", 4 | 2, false},
  };
  const QTR1_avt_t* ip = QTRI0_AddressFamily();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    Address a = v4(c.a), b = v4(c.b);
    EXPECT_EQ(c.equal ? 0u : QTR1_STC_NOTEQUAL, ip->compare(&a.ad, &b.ad, c.flags));
  }
  Address p1 = v4("1.2.3.4", 1), p2 = v4("1.2.3.4", 2);
  EXPECT_EQ(QTR1_STC_NOTEQUAL, ip->compare(&p1.ad, &p2.ad, 1));
  EXPECT_EQ(0u, ip->compare(&p1.ad, &p2.ad, 2));
}

TEST(IpFamily, Ipv6ComparisonHasNoNetworkPrefix) {
  const QTR1_avt_t* ip6 = QTR60_AddressFamily();
  Address a = parse(ip6, "fe80::1%4"), b = parse(ip6, "fe80::2%4"), c = parse(ip6, "fe80::1%5");
  EXPECT_EQ(QTR1_STC_NOTEQUAL, ip6->compare(&a.ad, &b.ad, 4));
  EXPECT_EQ(0u, ip6->compare(&a.ad, &c.ad, 4)) << "flag 4 alone ignores the scope";
  EXPECT_EQ(QTR1_STC_NOTEQUAL, ip6->compare(&a.ad, &c.ad, 2));
  ip6->set_endpoint(&c.ad, 9);
  EXPECT_EQ(QTR1_STC_NOTEQUAL, ip6->compare(&a.ad, &c.ad, 1));
}

TEST(IpFamily, HashXorsTheWordsAsTheyLieInMemory) {
  Address a = v4("1.2.3.4", 1918);
  uint16_t hash = 0;
  EXPECT_EQ(0u, QTRI0_AddressFamily()->address_options(&a.ad, QTR1_AVT_OPTION_HASH, &hash));
  EXPECT_EQ(0x7805, hash);

  const QTR1_avt_t* ip6 = QTR60_AddressFamily();
  Address b = parse(ip6, "1:2::3");
  ip6->set_endpoint(&b.ad, 0x0102);
  EXPECT_EQ(0u, ip6->address_options(&b.ad, QTR1_AVT_OPTION_HASH, &hash));
  EXPECT_EQ(static_cast<uint16_t>(0x0201 ^ 0x0100 ^ 0x0200 ^ 0x0300), hash);
}

TEST(IpFamily, MakeVirtualCountsFromOneInAFreshProcess) {
  const QTR1_avt_t* ip = QTRI0_AddressFamily();
  for (const char* expected : {"0.0.0.1", "0.0.0.2", "0.0.0.3"}) {
    Address a = v4("9.9.9.9", 77);
    EXPECT_EQ(0u, ip->address_options(&a.ad, QTR1_AVT_OPTION_MAKEVIRTUAL, nullptr));
    EXPECT_EQ(16u, a.ad.length);
    EXPECT_EQ(expected, print(ip, a));
    uint32_t port = 1;
    ip->inq_endpoint(&a.ad, &port);
    EXPECT_EQ(0u, port);
    EXPECT_EQ(1u, ip->address_options(&a.ad, QTR1_AVT_OPTION_ISVIRTUAL, nullptr));
  }
  Address v6 = parse(QTR60_AddressFamily(), "::5");
  Address before = v6;
  EXPECT_EQ(0u,
            QTR60_AddressFamily()->address_options(&v6.ad, QTR1_AVT_OPTION_MAKEVIRTUAL, nullptr));
  EXPECT_EQ(0, std::memcmp(before.bytes, v6.bytes, 28)) << "IPv6 has no virtual addresses";
}

TEST(IpFamily, WildcardAndNormalize) {
  const QTR1_avt_t* ip = QTRI0_AddressFamily();
  const QTR1_avt_t* ip6 = QTR60_AddressFamily();
  Address any4 = v4("*"), one4 = v4("1.0.0.0");
  Address any6 = parse(ip6, "::"), one6 = parse(ip6, "::1");
  EXPECT_EQ(1u, ip->address_options(&any4.ad, QTR1_AVT_OPTION_ISWILDCARD, nullptr));
  EXPECT_EQ(0u, ip->address_options(&one4.ad, QTR1_AVT_OPTION_ISWILDCARD, nullptr));
  EXPECT_EQ(1u, ip6->address_options(&any6.ad, QTR1_AVT_OPTION_ISWILDCARD, nullptr));
  EXPECT_EQ(0u, ip6->address_options(&one6.ad, QTR1_AVT_OPTION_ISWILDCARD, nullptr));

  std::memset(one4.bytes + 8, 0x77, 8);
  EXPECT_EQ(1u, ip->address_options(&one4.ad, QTR1_AVT_OPTION_NORMALIZE, nullptr));
  EXPECT_EQ(0, std::memcmp(one4.bytes + 8, "\0\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(0u, ip->address_options(&one4.ad, 2, nullptr)) << "unknown options change nothing";
}

TEST(IpFamily, CommonAndNativeFormsConvertBothWays) {
  const QTR1_avt_t* ip6 = QTR60_AddressFamily();
  Address native = parse(ip6, "fe80::1%4");
  ip6->set_endpoint(&native.ad, 1918);
  native.bytes[4] = 0x11;  // flow information never reaches the common form
  Address common;
  ASSERT_EQ(0u, ip6->to_common(&common.ad, &native.ad));
  EXPECT_EQ(24u, common.ad.length);
  const unsigned char expected[24] = {0x07, 0x7E, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0,    0,    0,    0,    0, 1, 4, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(expected, common.bytes, 24));
  Address back;
  std::memset(back.bytes, 0x33, sizeof back.bytes);
  ASSERT_EQ(0u, ip6->to_native(&back.ad, &common.ad));
  EXPECT_EQ(28u, back.ad.length);
  native.bytes[4] = 0;
  EXPECT_EQ(0, std::memcmp(native.bytes, back.bytes, 28));

  const QTR1_avt_t* ip = QTRI0_AddressFamily();
  Address v = v4("10.1.2.3", 80);
  std::memset(v.bytes + 8, 0x44, 8);
  Address c;
  ASSERT_EQ(0u, ip->to_common(&c.ad, &v.ad));
  EXPECT_EQ(16u, c.ad.length);
  EXPECT_EQ(0, std::memcmp(v.bytes, c.bytes, 8));
  EXPECT_EQ(0, std::memcmp(c.bytes + 8, "\0\0\0\0\0\0\0\0", 8));
}

TEST(IpFamily, SetEndpointMakesAnEmptyAddressOfTheFamilyFirst) {
  Address a;
  ASSERT_EQ(0u, QTR60_AddressFamily()->set_endpoint(&a.ad, 0x11F07E));
  EXPECT_EQ(28u, a.ad.length);
  uint16_t family;
  std::memcpy(&family, a.bytes, 2);
  EXPECT_EQ(AF_INET6, family);
  EXPECT_EQ(0xF0, a.bytes[2]) << "only the low 16 bits, in network order";
  EXPECT_EQ(0x7E, a.bytes[3]);

  Address b = v4("1.2.3.4");
  ASSERT_EQ(0u, QTRI0_AddressFamily()->set_endpoint(&b.ad, 1918));
  EXPECT_EQ("1.2.3.4", print(QTRI0_AddressFamily(), b))
      << "an address of the family keeps its host part";
}

TEST(IpFamily, CopySelectsPortAndHost) {
  const QTR1_avt_t* ip6 = QTR60_AddressFamily();
  Address source = parse(ip6, "fe80::9%3");
  ip6->set_endpoint(&source.ad, 7);
  source.bytes[4] = 0x55;
  Address target = parse(ip6, "::1");
  ASSERT_EQ(0u, ip6->copy(&target.ad, &source.ad, 2));
  EXPECT_EQ("FE80::9%3", print(ip6, target));
  uint32_t port = 1;
  ip6->inq_endpoint(&target.ad, &port);
  EXPECT_EQ(0u, port);
  EXPECT_EQ(0, target.bytes[4]) << "flow information is never copied";
  ASSERT_EQ(0u, ip6->copy(&target.ad, &source.ad, 1));
  ip6->inq_endpoint(&target.ad, &port);
  EXPECT_EQ(7u, port);
}

TEST(IpFamily, ToNameReportsATooSmallArea) {
  Address a = v4("10.1.2.3");
  char text[8];
  uint32_t size = sizeof text;
  EXPECT_EQ(QTR1_STC_BUFTOOSMALL, QTRI0_AddressFamily()->to_name(&a.ad, text, &size));
  EXPECT_EQ(8u, size);
}

}  // namespace
