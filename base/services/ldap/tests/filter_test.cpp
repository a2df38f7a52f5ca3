// Filter strings encoded into their BER form.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>

#include "qbscore/ldap.h"
#include "tests/ber_helpers.h"

namespace qbscore {
namespace {

using test::bytes_of;
using test::hex;
using BerPtr = std::unique_ptr<BerElement, test::BerDeleter>;

// Runs a table of filter strings through put_filter and compares the BER bytes it writes with the
// hex kept beside each string. The parameter of a test is an index into the table, so a new row
// becomes a new test. Rows with an empty encoding expect -1, the others 0 and the exact bytes.
struct FilterCase {
  const char* filter;
  const char* encoding;  // empty: the filter is refused
};

class FilterEncoding : public ::testing::TestWithParam<size_t> {};

// Declared ahead without a size, because the test body indexes the table before its definition.
extern const FilterCase kFilterCases[];

TEST_P(FilterEncoding, MatchesExpectedBytes) {
  const FilterCase& c = kFilterCases[GetParam()];
  BerPtr ber(ber_alloc_der());
  int rc = put_filter(ber.get(), c.filter, 0);
  if (*c.encoding == '\0') {
    EXPECT_EQ(rc, -1) << c.filter;
  } else {
    ASSERT_EQ(rc, 0) << c.filter;
    EXPECT_EQ(bytes_of(ber.get()), hex(c.encoding)) << c.filter;
  }
}

// In (cn=a*b*c) the pieces get tags 80, 81 and 82 for initial, any and final: three times three
// bytes make 3009, and with four bytes for cn the outer length is 4 + 2 + 9 = 15, or 0F.
const FilterCase kFilterCases[] = {
        FilterCase{"(uid=jdoe)", "A30B 0403756964 04046A646F65"},
        FilterCase{"uid=jdoe", "A30B 0403756964 04046A646F65"},
        FilterCase{"  uid=jdoe  ", "A30B 0403756964 04046A646F65"},
        FilterCase{"(cn=*)", "8702 636E"},
        FilterCase{"(cn=a*b*c)", "A40F 0402636E 3009 800161 810162 820163"},
        FilterCase{"(cn=*x)", "A409 0402636E 3003 820178"},
        FilterCase{"(cn=x*)", "A409 0402636E 3003 800178"},
        FilterCase{"(cn=a\\2ab)", "A309 0402636E 0403612A62"},
        FilterCase{"(cn=a\\zz)", ""},
        FilterCase{"(cn=x))", ""},
        FilterCase{"(cn=x", ""},
        FilterCase{"(cn<=m)", "A607 0402636E 04016D"},
        FilterCase{"(cn>=m)", "A507 0402636E 04016D"},
        FilterCase{"(cn~=m)", "A807 0402636E 04016D"},
        FilterCase{"(cn=a\\20)", "A308 0402636E 04026120"},
        FilterCase{"(&(objectClass=person)(|(uid=a)(uid=b)))",
                   "A02D A315 040B 6F626A656374436C617373 0406 706572736F6E"
                   " A114 A3080403756964040161 A3080403756964040162"},
        FilterCase{"(!(cn=x))", "A209 A307 0402636E 040178"},
        FilterCase{"(cn:dn:2.4.6:=x)", "A911 8105322E342E36 8202636E 830178 8401FF"},
        FilterCase{"(cn:dn:=x)", "A90E 8102646E 8202636E 830178 840100"},
        FilterCase{"(:2.4.6:=x)", "A90D 8105322E342E36 830178 840100"},
        FilterCase{"(cn:=x)", ""},
        FilterCase{"(=x)", ""},
        FilterCase{"(&)", ""}};

// Stands after the table, since std::size needs the complete array; the range stops before its end
// value.
INSTANTIATE_TEST_SUITE_P(Table, FilterEncoding, ::testing::Range<size_t>(0, std::size(kFilterCases)));

}  // namespace
}  // namespace qbscore
