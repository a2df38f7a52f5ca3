// Multi-string values: names stored and read back through the registry, and data as other
// writers leave it.
#include "qreg/multi_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qreg/registry.h"

namespace {

using Names = std::vector<std::string>;

TEST(QregMultiString, DataAsWrittenReadsBackAsNames) {
  struct Case {
    std::string data;
    Names names;
  };
  // Each length is given because a literal with embedded NULs would otherwise be cut at the first
  // one: "Tcpip\0Afd\0\0" is 5+1+3+1+1 = 11 bytes.
  const Case cases[] = {
      {std::string("Tcpip\0Afd\0\0", 11), {"Tcpip", "Afd"}},
      {std::string("\0", 1), {}},
      {std::string(), {}},
      {std::string("Tcpip\0Afd", 9), {"Tcpip", "Afd"}},    // the final NULs missing
      {std::string("Tcpip\0\0Afd\0\0", 12), {"Tcpip"}},    // an empty name ends it
      {std::string("a b\0c\\d\0\0", 9), {"a b", "c\\d"}},  // blanks and separators kept
  };
  for (const Case& c : cases) EXPECT_EQ(qreg::ReadMultiString(c.data), c.names) << c.data.size();
  // The second argument caps the names returned, so the third, "c", is dropped.
  EXPECT_EQ(qreg::ReadMultiString(std::string("a\0b\0c\0\0", 7), 2), (Names{"a", "b"}));
}

TEST(QregMultiString, NamesMakeDataWithAFinalNul) {
  EXPECT_EQ(qreg::MakeMultiString({"Tcpip", "Afd"}), std::string("Tcpip\0Afd\0\0", 11));
  EXPECT_EQ(qreg::MakeMultiString({}), std::string("\0", 1));
  // An empty name would read back as the end of the list, and an embedded NUL as two names, so
  // neither yields data.
  EXPECT_FALSE(qreg::MakeMultiString({"Tcpip", ""}));
  EXPECT_FALSE(qreg::MakeMultiString({std::string("a\0b", 3)}));
}

TEST(QregMultiString, StoredUnderItsTypeAndReadBack) {
  std::filesystem::path dir = std::filesystem::path(std::getenv("QUENDAL_TEST_ROOT")) / "multi";
  std::filesystem::create_directories(dir);
  std::filesystem::remove(dir / "registry.db");
  // Set before the first registry call here, since the store looks up the path when a call needs
  // its connection.
  setenv("QUENDAL_REGISTRY_DB", (dir / "registry.db").c_str(), 1);
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SYSTEM\\Test", &key));
  std::string data = *qreg::MakeMultiString({"Tcpip", "Afd"});
  ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "DependOnService", QREG_MULTI_SZ, data.data(),
                                        static_cast<uint32_t>(data.size())));
  char buffer[64] = {};
  uint32_t type = 0, length = sizeof buffer;
  // The lower-case name matches because the name column compares with NOCASE. length goes in as
  // the room, 64, and comes back as the stored size, 11.
  ASSERT_EQ(QREG_SUCCESS, QREG_QueryValue(key, "dependonservice", &type, buffer, &length));
  EXPECT_EQ(type, 7u);
  // The view takes length explicitly, as the NUL after "Tcpip" would end a plain C string.
  EXPECT_EQ(qreg::ReadMultiString(std::string_view(buffer, length)), (Names{"Tcpip", "Afd"}));
  QREG_CloseKey(key);
}

}  // namespace
