// How registered addresses become interface records, and which of them a
// family offers: order, aliases, classes and the offer's own checks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface_discovery.h"
#include "socket_fixture.h"

using namespace qtrb_test;

namespace {

// A family block like the anchor's, with no interfaces yet.
QTRB_ipfb_t empty_family(const QTRB_ipfb_t& like) {
  QTRB_ipfb_t family = like;
  family.interfaces.clear();
  family.interface_count = family.routable_count = 0;
  family.selection = family.exclusion = 0;
  family.default_interface = nullptr;
  family.flags = 0;
  return family;
}

void add(QTRB_ipfb_t& family, const char* text, uint32_t flags, const char* label) {
  QTRB_slot_t slot;
  ASSERT_EQ(1u, QTRB_HostByName(nullptr, text, 1, &slot, family.native_family)) << text;
  qtrb::register_address(family, slot, flags, label);
}

// "address/source/flags" for primaries, "+address/source" for aliases.
std::string records(const QTRB_ipfb_t& family) {
  std::string text;
  for (const QTRB_interface_t& record : family.interfaces) {
    char address[64];
    QTRB_AddrToString(record.address, address, sizeof address);
    if (!text.empty()) text += " ";
    if (record.alias != 0) {
      text += "+" + std::string(address) + "/" + record.source;
    } else {
      char flags[8];
      std::snprintf(flags, sizeof flags, "%02X", record.flags);
      text += std::string(address) + "/" + record.source + "/" + flags;
    }
  }
  return text;
}

std::vector<std::string> offered(QTRB_ipfb_t& family, uint32_t maximum,
                                 QTR1_stc_t* status = nullptr) {
  unsigned char buffers[8][28];
  QTR1_ad_t slots[8];
  for (int i = 0; i < 8; ++i) slots[i] = QTR1_ad_t{28, buffers[i]};
  QTR1_ad_t* cursor = slots;
  QTR1_stc_t result = QTRB_OpenIP(&family, maximum, &cursor);
  if (status != nullptr) *status = result;
  std::vector<std::string> texts;
  for (QTR1_ad_t* slot = slots; slot < cursor; ++slot) {
    char text[64];
    QTRB_AddrToString(slot->bytes, text, sizeof text);
    texts.push_back(text);
  }
  return texts;
}

TEST(InterfaceRecords, Ipv4OrderAliasesAndClasses) {
  QTRB_ipfb_t family = empty_family(qtrb::discovered_anchor().ipv4);
  add(family, "10.0.0.1", IF_SOURCE_HOSTNAME, "hostname:0");
  add(family, "127.0.0.1", IF_SOURCE_SYSTEM, "winsock:0");
  add(family, "10.0.0.2", IF_SOURCE_SYSTEM, "winsock:1");
  add(family, "10.0.0.1", IF_SOURCE_SYSTEM, "winsock:2");
  add(family, "127.0.0.1", IF_LOOPBACK, "loopback");
  add(family, "*", IF_SOURCE_SYSTEM, "winsock:3");  // the wildcard is never an interface
  EXPECT_EQ(
      "10.0.0.1/hostname:0/03 +10.0.0.1/winsock:2 10.0.0.2/winsock:1/01 "
      "127.0.0.1/winsock:0/11 +127.0.0.1/loopback",
      records(family));
  EXPECT_EQ(3u, family.interface_count);
  EXPECT_EQ(2u, family.routable_count);

  family.exclusion = IF_CLASS;
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), offered(family, 8));
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1"}), offered(family, 1)) << "at most the limit";
  family.selection = IF_LOOPBACK;
  family.exclusion = 0;
  EXPECT_EQ((std::vector<std::string>{"127.0.0.1"}), offered(family, 8));
}

TEST(InterfaceRecords, Ipv6AddressOfAnotherClassGoesFirst) {
  QTRB_ipfb_t family = empty_family(qtrb::discovered_anchor().ipv6);
  add(family, "::1", IF_SOURCE_SYSTEM, "winsock:0");
  add(family, "fe80::1%2", IF_SOURCE_SYSTEM, "winsock:1");
  add(family, "fd00::1", IF_SOURCE_SYSTEM, "winsock:2");
  add(family, "fd00::2", IF_SOURCE_SYSTEM, "winsock:3");
  EXPECT_EQ("FD00::1/winsock:2/01 FD00::2/winsock:3/01 FE80::1%2/winsock:1/41 ::1/winsock:0/11",
            records(family));
  EXPECT_EQ(2u, family.routable_count);
}

TEST(InterfaceRecords, OfferChecksRoomAndFamilyOrder) {
  QTRB_anchor_t& anchor = qtrb::discovered_anchor();
  QTRB_ipfb_t family = empty_family(anchor.ipv6);
  add(family, "fd00::1", IF_SOURCE_SYSTEM, "winsock:0");

  unsigned char small[16];
  QTR1_ad_t slot{16, small};
  QTR1_ad_t* cursor = &slot;
  EXPECT_EQ(QTR1_STC_BUFTOOSMALL, QTRB_OpenIP(&family, 8, &cursor));
  EXPECT_EQ(&slot, cursor);

  // A family usable only when opened first offers nothing after another.
  family.flags |= FB_ONLY_FIRST;
  anchor.first_opened = &anchor.ipv4;
  QTR1_stc_t status = 1;
  EXPECT_TRUE(offered(family, 8, &status).empty());
  EXPECT_EQ(0u, status);
  anchor.first_opened = &family;
  EXPECT_EQ((std::vector<std::string>{"FD00::1"}), offered(family, 8));
}

TEST(InterfaceRecords, DefaultInterfaceIsTheOnlyOffer) {
  QTRB_ipfb_t family = empty_family(qtrb::discovered_anchor().ipv4);
  add(family, "10.0.0.1", IF_SOURCE_LIST, "list(a):0");
  add(family, "10.0.0.2", IF_SOURCE_LIST | IF_DEFAULT, "list(b):0");
  family.default_interface = &family.interfaces.back();
  EXPECT_EQ((std::vector<std::string>{"10.0.0.2"}), offered(family, 8));
  EXPECT_TRUE(offered(family, 0).empty()) << "a limit of 0 offers nothing";
  family.default_interface = nullptr;
  EXPECT_EQ((std::vector<std::string>{"10.0.0.1", "10.0.0.2"}), offered(family, 8));
}

}  // namespace
