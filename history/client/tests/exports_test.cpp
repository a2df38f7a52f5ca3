// The shared library offers the QYS_* entry points, the attribute-file look-ups (ATTR1_*,
// over the tables its QYS_AttrInitialize loads) and, besides them, only the clock hook of
// its tests (functions, no object), so its copy of the export framework's process-wide
// objects stays its own in any process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(QyslinkLibrary, ExportsOnlyItsEntryPoints) {
  ASSERT_EQ(0, system("command -v nm >/dev/null 2>&1")) << "needs nm (binutils)";
  const char* lib = std::getenv("QUENDAL_BUILD_LIB");
  ASSERT_NE(nullptr, lib);
  std::string command = "nm -D --defined-only " + std::string(lib) + "/libqyslink.so";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char line[512];
  std::string names;
  int count = 0;
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    std::string name = text.substr(text.rfind(' ') + 1);
    name.pop_back();
    const bool clockHook = name == "_ZN7qyslink8SetClockEPNS_5ClockE";
    EXPECT_TRUE(name.rfind("QYS_", 0) == 0 || name.rfind("ATTR1_", 0) == 0 || clockHook) << name;
    names += name + " ";
    ++count;
  }
  EXPECT_EQ(0, pclose(pipe));
  for (const char* entry :
       {"QYS_ExportHistory", "QYS_ExportHistoryThread", "QYS_ExportHistoryThreadEVT",
        "QYS_SyncHistoryData", "QYS_TrimHistoryData", "QYS_ValidateHistoryFile", "QYS_SendMail",
        "QYS_Client_Shutdown", "QYS_LockHistoryFile", "QYS_UnlockHistoryFile", "QYS_AttrInitialize",
        "ATTR1_GetAttributeName", "ATTR1_GetAttributeTableName"})
    EXPECT_NE(std::string::npos, names.find(std::string(entry) + " ")) << entry;
}

}  // namespace
