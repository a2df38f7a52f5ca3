// Aliases turned back into checked handles.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "qlbcore/qlbds.h"
#include "qlbcore/sql1.h"

namespace {

// An object that keeps its own alias, as the request base's objects do.
struct AliasedObject {
  SQL1_ObjectHeader header{};
  uint32_t alias = 0;
};
constexpr uint16_t kAliasOffset = offsetof(AliasedObject, alias);

TEST(Aliases, RoundTripAndRefusals) {
  AliasedObject object;
  std::memcpy(object.header.eyeCatcher, "VREQ", 4);
  object.header.number = -123;
  object.header.version = 7;
  const SQL1_HANDLE original{object.header.number, object.header.version, &object.header};
  ASSERT_EQ(qlbdsbah(&object.alias, &original), 0);
  ASSERT_NE(object.alias, 0U);

  struct Case {
    const char* name;
    uint32_t alias;
    const char* eyeCatcher;
    uint16_t offset;
    int32_t status;
  };
  const Case cases[] = {
      {"checked", object.alias, "VREQ", kAliasOffset, SQL1_OK},
      {"unchecked", object.alias, nullptr, 0, SQL1_OK},
      {"wrong eye-catcher", object.alias, "VPTH", kAliasOffset, SQL1_STALE_HELD_HANDLE},
      {"wrong alias word", object.alias, "VREQ", kAliasOffset + 4, SQL1_STALE_HELD_HANDLE},
  };
  for (const Case& c : cases) {
    SQL1_HANDLE handle{0, 0, nullptr};
    EXPECT_EQ(qlbdsbha(c.alias, &handle, c.eyeCatcher, c.offset), c.status) << c.name;
    EXPECT_EQ(handle.object, &object.header) << c.name;
    if (c.status == SQL1_OK) {
      EXPECT_EQ(handle.number, -123) << c.name;
      EXPECT_EQ(handle.version, 7) << c.name;
    } else {
      EXPECT_EQ(handle.number, 0) << c.name;
    }
  }

  ASSERT_EQ(qlbdsrah(object.alias), 0);
  SQL1_HANDLE handle{0, 0, nullptr};
  EXPECT_NE(qlbdsbha(object.alias, &handle, nullptr, 0), 0);
  EXPECT_EQ(handle.object, nullptr);
  EXPECT_NE(qlbdsrah(object.alias), 0);  // released twice
}

}  // namespace
