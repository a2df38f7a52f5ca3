// The data-manager interface registry: shared use-counted interfaces by name, and the
// data-manager paths listed through them.
#include "qlbcore/interfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qlbcxini(&previous_), 0);
    ASSERT_EQ(vpi11int(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(vpi11trm(), 0);
    EXPECT_EQ(static_cast<void**>(*_ctx1ab)[SQL1_SLOT_DM_INTERFACES], nullptr);
    qlbcxtrm(previous_);
  }
  SQL1_HANDLE Get(const char* name, uint16_t length) {
    SQL1_HANDLE handle{};
    EXPECT_EQ(GetInterface(name, length, &handle), 0);
    return handle;
  }
  static SQL1_Interface* Of(const SQL1_HANDLE& handle) {
    return reinterpret_cast<SQL1_Interface*>(handle.object);
  }
  void* previous_ = nullptr;
};

TEST_F(Registry, InterfacesAreSharedByNameAndLength) {
  EXPECT_EQ(vpi11int(), 4);
  const SQL1_HANDLE first = Get(SQL1_DM_INTERFACE_NAME, 8);
  const SQL1_HANDLE second = Get(SQL1_DM_INTERFACE_NAME, 8);
  const SQL1_HANDLE shorter = Get(SQL1_DM_INTERFACE_NAME, 6);  // "vdmsql" without the blanks
  ASSERT_EQ(first.object, second.object);
  EXPECT_NE(shorter.object, first.object);
  SQL1_Interface* interface = Of(first);
  EXPECT_EQ(std::memcmp(interface->eyeCatcher, "VPI1", 4), 0);
  EXPECT_EQ(first.version, 336);
  EXPECT_EQ(interface->version, 336);
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(shorter.number, 2);
  EXPECT_EQ(interface->useCount, 2u);
  EXPECT_EQ(interface->self, interface);
  auto reject = reinterpret_cast<int32_t (*)()>(interface->descriptor[SQL1_IF_REJECT]);
  EXPECT_EQ(reject(), 105);
  auto release =
      reinterpret_cast<decltype(&ReleaseInterface)>(interface->descriptor[SQL1_IF_RELEASE]);
  EXPECT_EQ(release(SQL1_HandleWord(first), interface), 0);
  EXPECT_EQ(interface->useCount, 1u);
  EXPECT_EQ(release(SQL1_HandleWord(first), interface), 0);
  // Gone: the next ask makes a new one.
  const SQL1_HANDLE again = Get(SQL1_DM_INTERFACE_NAME, 8);
  EXPECT_EQ(again.number, 3);
  Get(SQL1_DM_INTERFACE_NAME, 8);
  Get(SQL1_DM_INTERFACE_NAME, 8);  // held three times: the registry's end releases it thrice
}

// A data manager whose create-path entry makes path objects of the version it is told.
struct TestDataManager {
  static int32_t CreatePath(uint32_t, SQL1_Interface*, int64_t, uint32_t, const char*, const char*,
                            uint32_t, const char*, const char*, const char*, void*, const char*,
                            void*, SQL1_HANDLE* path) {
    if (status != 0) return status;
    paths.push_back(SQL1_DataManagerPath{});
    SQL1_DataManagerPath& made = paths.back();
    made.header.version = version;
    made.header.number = static_cast<int16_t>(paths.size());
    *path = SQL1_HANDLE{made.header.number, version, &made.header};
    return 0;
  }
  static inline int32_t status = 0;
  static inline uint16_t version = 336;
  static inline std::vector<SQL1_DataManagerPath> paths = [] {
    std::vector<SQL1_DataManagerPath> v;
    v.reserve(8);
    return v;
  }();
};

TEST_F(Registry, PathsOfVersion336AreListedInOrder) {
  SQL1_Entry entries[11] = {};
  entries[6] = reinterpret_cast<SQL1_Entry>(&TestDataManager::CreatePath);
  const SQL1_Vector vector{11, entries};
  const SQL1_Vector* word = &vector;
  static_cast<void**>(*_ctx1ab)[SQL1_SLOT_DATA_MANAGER] = &word;
  const SQL1_HANDLE handle = Get(SQL1_DM_INTERFACE_NAME, 8);
  SQL1_Interface* interface = Of(handle);
  struct Case {
    int32_t status;
    uint16_t version;
    bool listed;
  };
  std::vector<SQL1_DataManagerPath*> listed;
  for (const Case& c :
       {Case{0, 336, true}, Case{0, 0, false}, Case{9, 336, false}, Case{0, 336, true}}) {
    TestDataManager::status = c.status;
    TestDataManager::version = c.version;
    SQL1_HANDLE path{};
    EXPECT_EQ(CreateInterfacePath(SQL1_HandleWord(handle), interface, 0, 0, "", "", 0, "", "",
                                  nullptr, nullptr, "", nullptr, &path),
              c.status);
    if (c.listed) listed.push_back(reinterpret_cast<SQL1_DataManagerPath*>(path.object));
  }
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(interface->firstPath, listed[0]);
  EXPECT_EQ(interface->lastPath, listed[1]);
  EXPECT_EQ(listed[0]->next, listed[1]);
  EXPECT_EQ(listed[1]->previous, listed[0]);
  EXPECT_EQ(RemoveInterfacePath(SQL1_HandleWord(handle), interface, listed[0]), 0);
  EXPECT_EQ(interface->firstPath, listed[1]);
  EXPECT_EQ(RemoveInterfacePath(SQL1_HandleWord(handle), interface, listed[0]), 0);  // not listed
  EXPECT_EQ(interface->firstPath, listed[1]);
  EXPECT_EQ(RemoveInterfacePath(SQL1_HandleWord(handle), interface, listed[1]), 0);
  EXPECT_EQ(interface->firstPath, nullptr);
  EXPECT_EQ(interface->lastPath, nullptr);
  static_cast<void**>(*_ctx1ab)[SQL1_SLOT_DATA_MANAGER] = nullptr;
  SQL1_HANDLE none{};
  EXPECT_EQ(CreateInterfacePath(0, interface, 0, 0, "", "", 0, "", "", nullptr, nullptr, "",
                                nullptr, &none),
            SQL1_STALE_HELD_HANDLE);
}

}  // namespace
