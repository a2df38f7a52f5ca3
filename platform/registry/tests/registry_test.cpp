#include "qreg/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qreg/transaction.h"
#include "qtest/child_process.h"
#include "qtest/loaded_objects.h"

namespace {

// Each case runs in its own process: point the registry at a database of its own.
class QregRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("QUENDAL_TEST_ROOT");
    ASSERT_NE(root, nullptr);
    std::filesystem::path dir = std::filesystem::path(root) /
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / "registry.db");
    setenv("QUENDAL_REGISTRY_DB", (dir / "registry.db").c_str(), 1);
  }
};

// A program that links the registry starts without SQLite; the first call that needs the
// database loads the store beside the base library, and the values it writes read back.
TEST_F(QregRegistryTest, SqliteIsLoadedAtTheFirstCallThatNeedsTheDatabase) {
  setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
  std::optional<std::string> startup = qtest::RunProgram({"/proc/self/exe"}, "");
  unsetenv("LD_TRACE_LOADED_OBJECTS");
  ASSERT_TRUE(startup);
  EXPECT_NE(startup->find("libqreg.so"), std::string::npos) << *startup;
  EXPECT_EQ(startup->find("libsqlite3"), std::string::npos) << *startup;
  EXPECT_EQ(startup->find("libqregstore"), std::string::npos) << *startup;

  // Calls that need no database leave it unloaded (each case runs in a process of its own).
  char expanded[8] = {};
  EXPECT_EQ(3u, QREG_ExpandEnvironmentStrings("%a", expanded, sizeof expanded));
  EXPECT_EQ(QREG_INVALID_PARAMETER, QREG_CloseKey(QREG_HKEY_LOCAL_MACHINE));
  EXPECT_EQ(QREG_INVALID_PARAMETER, QREG_FlushKey(nullptr));
  EXPECT_FALSE(qtest::IsLoaded("libsqlite3"));

  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\Lazy", &key));
  EXPECT_TRUE(qtest::IsLoaded("libqregstore.so"));
  EXPECT_TRUE(qtest::IsLoaded("libsqlite3"));
  ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "Name", QREG_SZ, "v", 2));
  QREG_CloseKey(key);
  ASSERT_EQ(QREG_SUCCESS,
            QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\Lazy", QREG_KEY_READ, &key));
  char value[4] = {};
  uint32_t length = sizeof value;
  EXPECT_EQ(QREG_SUCCESS, QREG_QueryValue(key, "name", nullptr, value, &length));
  EXPECT_STREQ("v", value);
  QREG_CloseKey(key);
}

// The store holds the suite's settings: it is made readable by its owner alone, and an
// older one found readable by others is narrowed, whatever the process's umask.
TEST_F(QregRegistryTest, TheDatabaseIsReadableByItsOwnerOnly) {
  const std::filesystem::path dir =
      std::filesystem::path(std::getenv("QUENDAL_REGISTRY_DB")).parent_path();
  const mode_t umask_before = umask(022);
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {{"created.db", false}, {"older.db", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / c.name;
    std::filesystem::remove(path);
    if (c.exists) {
      FILE* file = fopen(path.c_str(), "w");  // an empty file is an empty database
      ASSERT_NE(file, nullptr);
      fclose(file);
      chmod(path.c_str(), 0644);
    }
    setenv("QUENDAL_REGISTRY_DB", path.c_str(), 1);
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal", &key));
    ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "Kept", QREG_SZ, "yes", 4));
    QREG_CloseKey(key);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  umask(umask_before);
}

TEST_F(QregRegistryTest, KeysAndValuesCompareIgnoringCase) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\QYS", &key));
  ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "SMTPSERVER", QREG_SZ, "mail.example", 13));
  QREG_CloseKey(key);

  // The parent was created too, and other spellings reach the same key and value.
  ASSERT_EQ(QREG_SUCCESS, QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "software/quendal", QREG_KEY_READ, &key));
  QREG_CloseKey(key);
  ASSERT_EQ(QREG_SUCCESS, QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "\\software\\QUENDAL\\qys\\", QREG_KEY_READ, &key));
  char buffer[32] = {};
  uint32_t length = sizeof buffer;
  uint32_t type = 0;
  ASSERT_EQ(QREG_SUCCESS, QREG_QueryValue(key, "smtpServer", &type, buffer, &length));
  EXPECT_EQ(QREG_SZ, type);
  EXPECT_EQ(13u, length);
  EXPECT_STREQ("mail.example", buffer);

  // Too small a buffer reports the length needed and copies nothing.
  char small[4] = {'x', 'x', 'x', 'x'};
  length = sizeof small;
  EXPECT_EQ(QREG_MORE_DATA, QREG_QueryValue(key, "SMTPSERVER", &type, small, &length));
  EXPECT_EQ(13u, length);
  EXPECT_EQ('x', small[0]);

  // A key opened for reading refuses writes.
  EXPECT_EQ(QREG_ACCESS_DENIED, QREG_SetValue(key, "X", QREG_SZ, "a", 1));
  QREG_CloseKey(key);
}

TEST_F(QregRegistryTest, MissingKeysValuesAndDeletes) {
  QREG_HKEY key = nullptr;
  EXPECT_EQ(QREG_FILE_NOT_FOUND, QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\None", QREG_KEY_READ, &key));
  EXPECT_EQ(nullptr, key);
  ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\A", &key));
  uint32_t number = 0x12345678;
  ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "Count", QREG_DWORD, &number, 4));
  uint32_t read = 0;
  uint32_t length = 4;
  uint32_t type = 0;
  ASSERT_EQ(QREG_SUCCESS, QREG_QueryValue(key, "COUNT", &type, &read, &length));
  EXPECT_EQ(QREG_DWORD, type);
  EXPECT_EQ(number, read);
  EXPECT_EQ(QREG_SUCCESS, QREG_DeleteValue(key, "count"));
  EXPECT_EQ(QREG_FILE_NOT_FOUND, QREG_QueryValue(key, "Count", &type, &read, &length));
  EXPECT_EQ(QREG_FILE_NOT_FOUND, QREG_DeleteValue(key, "Count"));
  QREG_CloseKey(key);
}

}  // namespace

namespace {

TEST_F(QregRegistryTest, KeysAreDeletedBottomUpAndListedByName) {
  QREG_HKEY key = nullptr;
  for (const char* path : {"SOFTWARE\\Quendal\\Kx9\\Ver610\\inst1\\deep\\deeper", "SOFTWARE\\Quendal\\Kx9\\Ver610\\a_b",
                           "SOFTWARE\\Quendal\\Kx9\\Ver610%"}) {
    ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path, &key));
    QREG_CloseKey(key);
  }
  ASSERT_EQ(QREG_SUCCESS, QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\Kx9\\Ver610", QREG_KEY_READ, &key));
  char name[64];
  uint32_t length = sizeof name;
  ASSERT_EQ(QREG_SUCCESS, QREG_EnumKey(key, 0, name, &length));
  EXPECT_STREQ(name, "a_b");
  length = sizeof name;
  ASSERT_EQ(QREG_SUCCESS, QREG_EnumKey(key, 1, name, &length));
  EXPECT_STREQ(name, "inst1") << "direct subkeys only; \"Ver610%\" is a sibling";
  length = sizeof name;
  EXPECT_EQ(QREG_NO_MORE_ITEMS, QREG_EnumKey(key, 2, name, &length));
  length = 3;
  EXPECT_EQ(QREG_MORE_DATA, QREG_EnumKey(key, 1, name, &length));
  EXPECT_EQ(5u, length);
  QREG_CloseKey(key);

  EXPECT_EQ(QREG_ACCESS_DENIED, QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\Kx9\\Ver610\\inst1"));
  EXPECT_EQ(QREG_SUCCESS, QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, "software\\quendal\\kx9\\ver610\\inst1\\deep\\deeper"));
  EXPECT_EQ(QREG_SUCCESS, QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\Kx9\\Ver610\\inst1\\deep"));
  EXPECT_EQ(QREG_SUCCESS, QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\Kx9\\Ver610\\inst1"));
  EXPECT_EQ(QREG_FILE_NOT_FOUND, QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\Kx9\\Ver610\\inst1"));
  EXPECT_EQ(QREG_FILE_NOT_FOUND, QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\Kx9\\Ver610\\inst1",
                                              QREG_KEY_READ, &key));
  EXPECT_EQ(QREG_ACCESS_DENIED, QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, ""));
}

TEST_F(QregRegistryTest, ValuesAreEnumeratedInNameOrderWithTheirBuffersChecked) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\Env", &key));
  ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "b", QREG_SZ, "two", 4));
  ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "A", QREG_EXPAND_SZ, "%X%", 4));
  struct Case {
    uint32_t index, name_room, data_room;
    int32_t status;
    const char* name;
    uint32_t type, data_length;
  };
  const Case cases[] = {
      {0, 80, 1024, QREG_SUCCESS, "A", QREG_EXPAND_SZ, 4},
      {1, 80, 1024, QREG_SUCCESS, "b", QREG_SZ, 4},
      {2, 80, 1024, QREG_NO_MORE_ITEMS, "", 0, 0},
      // The name needs its terminator's room; the data its whole length.
      {1, 1, 1024, QREG_MORE_DATA, "", QREG_SZ, 4},
      {1, 80, 3, QREG_MORE_DATA, "", QREG_SZ, 4},
  };
  for (const Case& c : cases) {
    char name[80] = {}, data[1024] = {};
    uint32_t name_length = c.name_room, data_length = c.data_room, type = 0;
    int32_t status = QREG_EnumValue(key, c.index, name, &name_length, &type, data, &data_length);
    EXPECT_EQ(c.status, status) << c.index << " " << c.name_room << " " << c.data_room;
    if (status == QREG_NO_MORE_ITEMS) continue;
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.data_length, data_length);
    if (status == QREG_SUCCESS) EXPECT_STREQ(c.name, name);
  }
  QREG_CloseKey(key);
}

// A value as this thread's connection reads it now; "" when there is none.
std::string ReadText(const char* path, const char* name) {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path, QREG_KEY_READ, &key) != QREG_SUCCESS) return "";
  char buffer[64] = {};
  uint32_t length = sizeof buffer - 1;
  uint32_t type = 0;
  int32_t status = QREG_QueryValue(key, name, &type, buffer, &length);
  QREG_CloseKey(key);
  return status == QREG_SUCCESS ? std::string(buffer) : "";
}

bool WriteText(const char* path, const char* name, const std::string& text) {
  QREG_HKEY key = nullptr;
  if (QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path, &key) != QREG_SUCCESS) return false;
  int32_t status =
      QREG_SetValue(key, name, QREG_SZ, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  QREG_CloseKey(key);
  return status == QREG_SUCCESS;
}

// Calls share a connection of their thread: what other threads and processes write reaches
// it, and a file removed, replaced or named anew is the one it reads next.
TEST_F(QregRegistryTest, EveryCallSeesTheFileAsItIsNow) {
  const std::string first = std::getenv("QUENDAL_REGISTRY_DB");
  ASSERT_TRUE(WriteText("SOFTWARE\\Q", "V", "one"));
  ASSERT_EQ(ReadText("SOFTWARE\\Q", "V"), "one");

  std::thread([] { EXPECT_TRUE(WriteText("SOFTWARE\\Q", "V", "from a thread")); }).join();
  EXPECT_EQ(ReadText("SOFTWARE\\Q", "V"), "from a thread");

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = ReadText("SOFTWARE\\Q", "V") == "from a thread" &&
              WriteText("SOFTWARE\\Q", "V", "from a child");
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadText("SOFTWARE\\Q", "V"), "from a child");

  // Removed: the next call starts an empty database.
  std::filesystem::remove(first);
  EXPECT_EQ(ReadText("SOFTWARE\\Q", "V"), "");
  ASSERT_TRUE(WriteText("SOFTWARE\\Q", "V", "two"));

  // Replaced by another file: its values are read.
  const std::string other = first + ".other";
  setenv("QUENDAL_REGISTRY_DB", other.c_str(), 1);
  ASSERT_TRUE(WriteText("SOFTWARE\\Q", "V", "three"));
  setenv("QUENDAL_REGISTRY_DB", first.c_str(), 1);
  EXPECT_EQ(ReadText("SOFTWARE\\Q", "V"), "two");
  std::filesystem::rename(other, first);
  EXPECT_EQ(ReadText("SOFTWARE\\Q", "V"), "three");
}

TEST(QregExpand, ReferencesToSetVariablesAreReplaced) {
  setenv("QREG_EXPAND_HOME", "/opt/q", 1);
  unsetenv("QREG_EXPAND_UNSET");
  struct Case {
    const char* source;
    const char* expanded;
  } cases[] = {
      {"%QREG_EXPAND_HOME%/bin", "/opt/q/bin"},
      {"a%QREG_EXPAND_HOME%b%QREG_EXPAND_HOME%", "a/opt/qb/opt/q"},
      {"%QREG_EXPAND_UNSET%/x", "%QREG_EXPAND_UNSET%/x"},
      {"%QREG_EXPAND_UNSET%QREG_EXPAND_HOME%", "%QREG_EXPAND_UNSET/opt/q"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64] = {};
    uint32_t needed = QREG_ExpandEnvironmentStrings(c.source, out, sizeof out);
    EXPECT_STREQ(c.expanded, out) << c.source;
    EXPECT_EQ(std::string(c.expanded).size() + 1, needed);
  }
  // Too small: the size needed, nothing written.
  char small[4] = "old";
  EXPECT_EQ(11u, QREG_ExpandEnvironmentStrings("%QREG_EXPAND_HOME%/bin", small, sizeof small));
  EXPECT_STREQ("old", small);
}

}  // namespace

namespace {

// A tree under the classes root goes depth first, its neighbours stay, and a tree that is
// not there answers as a missing key does.
TEST_F(QregRegistryTest, DeleteTreeTakesEverythingBelowTheKey) {
  for (const char* path : {"Tree\\A\\One", "Tree\\A\\Two\\Deep", "Tree\\B", "Neighbour\\Kept"}) {
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_CLASSES_ROOT, path, &key), QREG_SUCCESS) << path;
    ASSERT_EQ(QREG_SetValue(key, "", QREG_SZ, "v", 2), QREG_SUCCESS);
    QREG_CloseKey(key);
  }
  QREG_HKEY key = nullptr;
  EXPECT_EQ(QREG_DeleteKey(QREG_HKEY_CLASSES_ROOT, "Tree"), QREG_ACCESS_DENIED);
  EXPECT_EQ(QREG_DeleteTree(QREG_HKEY_CLASSES_ROOT, "tree"), QREG_SUCCESS);
  EXPECT_EQ(QREG_OpenKey(QREG_HKEY_CLASSES_ROOT, "Tree", QREG_KEY_READ, &key), QREG_FILE_NOT_FOUND);
  EXPECT_EQ(QREG_OpenKey(QREG_HKEY_CLASSES_ROOT, "Tree\\A\\Two\\Deep", QREG_KEY_READ, &key),
            QREG_FILE_NOT_FOUND);
  ASSERT_EQ(QREG_OpenKey(QREG_HKEY_CLASSES_ROOT, "Neighbour\\Kept", QREG_KEY_READ, &key),
            QREG_SUCCESS);
  QREG_CloseKey(key);
  EXPECT_EQ(QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "Neighbour\\Kept", QREG_KEY_READ, &key),
            QREG_FILE_NOT_FOUND);
  EXPECT_EQ(QREG_DeleteTree(QREG_HKEY_CLASSES_ROOT, "Tree"), QREG_FILE_NOT_FOUND);
  // The performance root holds no keys of the store.
  EXPECT_EQ(QREG_CreateKey(QREG_HKEY_PERFORMANCE_DATA, "Planted", &key), QREG_ACCESS_DENIED);
}

}  // namespace

namespace {

// What QREG_ReadSubkeyValues hands on, one line per call: "key" or "key name type data".
std::vector<std::string> ReadAtOnce(QREG_HKEY key, int32_t* status,
                                    const std::vector<const char*>& names = {}) {
  std::vector<std::string> lines;
  *status = QREG_ReadSubkeyValues(
      key, names.data(), static_cast<uint32_t>(names.size()),
      [](void* context, const char* subkey, const char* name, uint32_t type, const void* data,
         uint32_t length) {
        std::string line = subkey;
        if (name != nullptr)
          line += std::string(" ") + name + " " + std::to_string(type) + " " +
                  std::string(static_cast<const char*>(data), length);
        static_cast<std::vector<std::string>*>(context)->push_back(line);
      },
      &lines);
  return lines;
}

// The same through QREG_EnumKey and QREG_EnumValue, a call per subkey and value.
std::vector<std::string> ReadOneByOne(QREG_HKEY key) {
  std::vector<std::string> lines;
  for (uint32_t index = 0;; ++index) {
    char subkey[257] = {};
    uint32_t length = sizeof subkey;
    if (QREG_EnumKey(key, index, subkey, &length) != QREG_SUCCESS) break;
    lines.push_back(subkey);
    QREG_HKEY child = nullptr;
    if (QREG_OpenKey(key, subkey, QREG_KEY_READ, &child) != QREG_SUCCESS) continue;
    for (uint32_t value = 0;; ++value) {
      char name[64] = {}, data[64] = {};
      uint32_t nameLength = sizeof name, dataLength = sizeof data, type = 0;
      if (QREG_EnumValue(child, value, name, &nameLength, &type, data, &dataLength) != QREG_SUCCESS)
        break;
      lines.push_back(std::string(subkey) + " " + name + " " + std::to_string(type) + " " +
                      std::string(data, dataLength));
    }
    QREG_CloseKey(child);
  }
  return lines;
}

}  // namespace

// The subkeys' values read at once are those the one-by-one calls list, in their order:
// neither deeper keys, nor keys of a parent whose name only matches as a pattern, nor the
// parent's own values.
TEST_F(QregRegistryTest, SubkeyValuesReadAtOnceAreThoseListedOneByOne) {
  struct Value {
    const char* key;
    const char* name;  // null: the key without a value
    const char* data;
  } values[] = {
      {"SOFTWARE\\a_b%c", "Own", "parent's"},         {"SOFTWARE\\a_b%c\\Beta", "zeta", "1"},
      {"SOFTWARE\\a_b%c\\Beta", "Alpha", "2"},        {"SOFTWARE\\a_b%c\\Beta", "mid", ""},
      {"SOFTWARE\\a_b%c\\alpha", "One", "3"},         {"SOFTWARE\\a_b%c\\Empty", nullptr, nullptr},
      {"SOFTWARE\\a_b%c\\Beta\\Deep", "Hidden", "4"}, {"SOFTWARE\\aXbYc\\Other", "Wrong", "5"},
      {"SOFTWARE\\a_b%c2\\Sibling", "Wrong", "6"},
  };
  for (const Value& v : values) {
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, v.key, &key));
    if (v.name != nullptr)
      ASSERT_EQ(QREG_SUCCESS,
                QREG_SetValue(key, v.name, QREG_SZ, v.data, static_cast<uint32_t>(strlen(v.data))));
    QREG_CloseKey(key);
  }
  QREG_HKEY parent = nullptr;
  ASSERT_EQ(QREG_SUCCESS,
            QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "software\\A_B%C", QREG_KEY_READ, &parent));
  int32_t status = -1;
  std::vector<std::string> atOnce = ReadAtOnce(parent, &status);
  EXPECT_EQ(status, QREG_SUCCESS);
  EXPECT_EQ(atOnce, ReadOneByOne(parent));
  EXPECT_EQ(atOnce, (std::vector<std::string>{"alpha", "alpha One 1 3", "Beta", "Beta Alpha 1 2",
                                              "Beta mid 1 ", "Beta zeta 1 1", "Empty"}));
  // Only the values named, in any case; every subkey still.
  EXPECT_EQ(
      ReadAtOnce(parent, &status, {"ZETA", "alpha", "Hidden", "none"}),
      (std::vector<std::string>{"alpha", "Beta", "Beta Alpha 1 2", "Beta zeta 1 1", "Empty"}));
  EXPECT_EQ(status, QREG_SUCCESS);
  EXPECT_EQ(ReadAtOnce(parent, &status, std::vector<const char*>(17, "One")),
            std::vector<std::string>{});
  EXPECT_EQ(status, QREG_INVALID_PARAMETER);
  QREG_CloseKey(parent);

  // A key without subkeys reads nothing; a root reads its top keys; no visitor is refused.
  ASSERT_EQ(QREG_SUCCESS, QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\a_b%c\\Empty",
                                       QREG_KEY_READ, &parent));
  EXPECT_TRUE(ReadAtOnce(parent, &status).empty());
  EXPECT_EQ(status, QREG_SUCCESS);
  EXPECT_EQ(QREG_INVALID_PARAMETER, QREG_ReadSubkeyValues(parent, nullptr, 0, nullptr, nullptr));
  QREG_CloseKey(parent);
  EXPECT_EQ(ReadAtOnce(QREG_HKEY_LOCAL_MACHINE, &status), std::vector<std::string>{"SOFTWARE"});
  EXPECT_EQ(QREG_FILE_NOT_FOUND,
            QREG_ReadSubkeyValues(QREG_HKEY_PERFORMANCE_DATA, nullptr, 0, nullptr, nullptr));
}

namespace {

// The value as a connection of a thread of its own reads it; "" when missing.
std::string ReadElsewhere(const char* path, const char* name) {
  std::string text;
  std::thread([&] {
    QREG_HKEY key = nullptr;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path, QREG_KEY_READ, &key) != QREG_SUCCESS) return;
    char data[32] = {};
    uint32_t length = sizeof data - 1;
    if (QREG_QueryValue(key, name, nullptr, data, &length) == QREG_SUCCESS) text = data;
    QREG_CloseKey(key);
  }).join();
  return text;
}

}  // namespace

// A transaction's changes reach others at its outermost commit, all together; the thread
// that makes them reads them at once.
TEST_F(QregRegistryTest, ATransactionsChangesAreSeenByOthersAtItsCommit) {
  EXPECT_EQ(QREG_INVALID_PARAMETER, QREG_CommitTransaction());
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", &key));
  ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "Before", QREG_SZ, "b", 2));
  {
    qreg::Transaction outer;
    ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "First", QREG_SZ, "1", 2));
    {
      qreg::Transaction inner;
      ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "Second", QREG_SZ, "2", 2));
      EXPECT_TRUE(inner.Commit());
    }
    ASSERT_EQ(QREG_SUCCESS, QREG_DeleteValue(key, "Before"));
    char data[4] = {};
    uint32_t length = sizeof data;
    EXPECT_EQ(QREG_SUCCESS, QREG_QueryValue(key, "Second", nullptr, data, &length));
    EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", "First"), "");
    EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", "Second"), "");
    EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", "Before"), "b");
    EXPECT_TRUE(outer.Commit());
    EXPECT_TRUE(outer.Commit());  // once committed, nothing is left to commit
  }
  EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", "First"), "1");
  EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", "Second"), "2");
  EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", "Before"), "");
  EXPECT_EQ(QREG_INVALID_PARAMETER, QREG_CommitTransaction());
  QREG_CloseKey(key);
}

// Only a commit writes: a scope left without one (an early return) and an outer scope
// whose inner one was left so write nothing, and the next transaction starts clean.
TEST_F(QregRegistryTest, AScopeLeftWithoutItsCommitWritesNothing) {
  EXPECT_EQ(QREG_INVALID_PARAMETER, QREG_RollbackTransaction());
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_SUCCESS, QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch", &key));
  ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "Kept", QREG_SZ, "k", 2));
  // A value set, one deleted (when it is still there) and a key made.
  auto changes = [&](const char* value) {
    ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, value, QREG_SZ, "1", 2));
    QREG_DeleteValue(key, "Kept");
    QREG_HKEY made = nullptr;
    ASSERT_EQ(QREG_SUCCESS,
              QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch\\Made", &made));
    QREG_CloseKey(made);
  };
  {
    qreg::Transaction scope;
    ASSERT_TRUE(scope.begun());
    changes("Left");
  }
  EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", "Kept"), "k");
  {
    qreg::Transaction outer;
    changes("Outer");
    {
      qreg::Transaction inner;
      changes("Inner");
    }
    EXPECT_FALSE(outer.Commit()) << "its inner scope was left without a commit";
  }
  EXPECT_EQ(QREG_INVALID_PARAMETER, QREG_CommitTransaction());
  for (const char* value : {"Left", "Outer", "Inner"})
    EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", value), "") << value;
  EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", "Kept"), "k");
  QREG_HKEY made = nullptr;
  EXPECT_EQ(QREG_FILE_NOT_FOUND,
            QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Batch\\Made", QREG_KEY_READ, &made));
  {
    qreg::Transaction scope;
    ASSERT_EQ(QREG_SUCCESS, QREG_SetValue(key, "Third", QREG_SZ, "3", 2));
    EXPECT_TRUE(scope.Commit());
  }
  EXPECT_EQ(ReadElsewhere("SOFTWARE\\Batch", "Third"), "3");
  QREG_CloseKey(key);
}
