// The library's registration: the nine keys read back, and nothing left after the
// unregistration; a key that cannot be written is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "qwdcounters/qwdcounters.h"

namespace {

// Each case its own registry database.
class ServerRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::path dir = qtest::TestCaseRoot();
    std::filesystem::create_directories(dir);
    // A database left by an earlier run could make keys appear that this run did not write.
    std::filesystem::remove(dir / "registry.db");
    setenv("QUENDAL_REGISTRY_DB", (dir / "registry.db").c_str(), 1);
  }
};

// Returns a marker text instead of failing, so that a missing key and a missing or non-text value
// can be told apart in a comparison.
std::string DefaultValue(const std::string& path) {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_CLASSES_ROOT, path.c_str(), QREG_KEY_READ, &key) != QREG_SUCCESS)
    return "<no key>";
  char value[1024] = {};
  uint32_t type = 0;
  // One byte less than the buffer, so the zero at its end remains and the value can be read as a C
  // string.
  uint32_t length = sizeof(value) - 1;
  int32_t status = QREG_QueryValue(key, "", &type, value, &length);
  QREG_CloseKey(key);
  return status == QREG_SUCCESS && type == QREG_SZ ? std::string(value) : "<no value>";
}

TEST_F(ServerRegistration, NineKeysReadBackAndGoWithTheUnregistration) {
  ASSERT_EQ(DllRegisterServer(), 0);
  const std::string clsid = std::string("CLSID\\") + QWDCOUNTERS_CLASS_ID;
  // These are eight of the nine keys. The ninth, InprocServer32, holds a path that depends on
  // where the library was built and is checked on its own.
  struct Key {
    std::string path;
    std::string value;
  } keys[] = {
      {clsid, "Quendal Counter Support for NT"},
      {clsid + "\\ProgID", "Quendal.QWDSRV.KOUNTER1.2"},
      {clsid + "\\VersionIndependentProgID", "Quendal.QWDSRV.KOUNTER1"},
      {"Quendal.QWDSRV.KOUNTER1", "Quendal Counter Support for NT"},
      {"Quendal.QWDSRV.KOUNTER1\\CLSID", "{9A487EC4-9A47-11D0-8F6E-F44D6C000000}"},
      {"Quendal.QWDSRV.KOUNTER1\\CurVer", "Quendal.QWDSRV.KOUNTER1.2"},
      {"Quendal.QWDSRV.KOUNTER1.2", "Quendal Counter Support for NT"},
      {"Quendal.QWDSRV.KOUNTER1.2\\CLSID", "{9A487EC4-9A47-11D0-8F6E-F44D6C000000}"},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.path);
    EXPECT_EQ(DefaultValue(key.path), key.value);
  }
  std::filesystem::path library = DefaultValue(clsid + "\\InprocServer32");
  EXPECT_EQ(library.filename(), "libqwdcounters.so");
  EXPECT_TRUE(std::filesystem::is_regular_file(library)) << library;

  ASSERT_EQ(DllUnregisterServer(), 0);
  for (const char* tree : {"CLSID\\{9A487EC4-9A47-11D0-8F6E-F44D6C000000}",
                           "Quendal.QWDSRV.KOUNTER1", "Quendal.QWDSRV.KOUNTER1.2"}) {
    SCOPED_TRACE(tree);
    EXPECT_EQ(DefaultValue(tree), "<no key>");
  }
  // The CLSID key is shared by other classes, so the unregistration must remove the class below it
  // and leave the key itself.
  QREG_HKEY key = nullptr;
  EXPECT_EQ(QREG_OpenKey(QREG_HKEY_CLASSES_ROOT, "CLSID", QREG_KEY_READ, &key), QREG_SUCCESS);
  QREG_CloseKey(key);
}

TEST_F(ServerRegistration, AKeyThatCannotBeWrittenIsReported) {
  // Replaces the path from SetUp with one whose directories do not exist, so the database cannot
  // be created.
  setenv("QUENDAL_REGISTRY_DB", (qtest::TestCaseRoot() / "no" / "such" / "registry.db").c_str(), 1);
  // The code has its top bit set and is negative as a signed result, so it is compared unsigned.
  EXPECT_EQ(static_cast<uint32_t>(DllRegisterServer()), 0x80040201u);
}

}  // namespace
