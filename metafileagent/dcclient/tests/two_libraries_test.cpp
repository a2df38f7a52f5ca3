// A process that holds libxdpudp.so in its global scope (as a program linked to it does)
// and then loads libqavfeed.so with libqavutil.so: every routine the client library
// takes from the utility library is found in libqavutil.so, none in libxdpudp.so, and
// each library answers from its own state.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Library(const char* name) {
  const char* dir = std::getenv("QUENDAL_BUILD_LIB");
  return dir != nullptr ? std::string(dir) + "/" + name : name;
}

TEST(QavfeedTwoLibraries, EachLibraryKeepsItsOwnRoutines) {
  void* engine = dlopen(Library("libxdpudp.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(engine, nullptr) << dlerror();
  void* feed = dlopen(Library("libqavfeed.so").c_str(), RTLD_NOW);
  ASSERT_NE(feed, nullptr) << dlerror();
  void* util = dlopen(Library("libqavutil.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(util, nullptr) << "libqavfeed.so did not bring libqavutil.so";

  // The engine's C names: the utility library holds none of them, so nothing bound by
  // name from libqavfeed.so or libqavutil.so can reach the engine's copy.
  struct Routine {
    const char* engine_name;
    const char* own_name;
  } routines[] = {
      {"QAV0_LocalHostNameString", "_Z24QAV0_LocalHostNameStringv"},
      {"QAV0_ConvertNameToAddr", "_Z22QAV0_ConvertNameToAddrPKciiP8sockaddr"},
      {"QAV0_CreateThread", nullptr},
  };
  for (const Routine& routine : routines) {
    void* in_engine = dlsym(engine, routine.engine_name);
    EXPECT_NE(in_engine, nullptr) << routine.engine_name;
    EXPECT_EQ(dlsym(util, routine.engine_name), nullptr) << routine.engine_name;
    if (routine.own_name == nullptr) continue;
    void* own = dlsym(util, routine.own_name);
    ASSERT_NE(own, nullptr) << routine.own_name;
    EXPECT_NE(own, in_engine) << routine.own_name;
    Dl_info where = {};
    ASSERT_NE(dladdr(own, &where), 0);
    EXPECT_NE(std::string(where.dli_fname).find("libqavutil.so"), std::string::npos);
  }

  // The product's identity and the settings' overrides: the utility library's own,
  // hidden in the engine.
  for (const char* name : {"_Z22QAV0_UpdateProductSpeciPKc", "_Z21QAV0_QueryProductSpeci",
                           "_Z23QAV0_SetMSNhostOverridePKc"}) {
    EXPECT_NE(dlsym(util, name), nullptr) << name;
    EXPECT_EQ(dlsym(engine, name), nullptr) << name;
  }
  using Set = void (*)(const char*);
  using Get = const char* (*)();
  auto set = reinterpret_cast<Set>(dlsym(util, "_Z23QAV0_SetMSNhostOverridePKc"));
  auto get = reinterpret_cast<Get>(dlsym(util, "_Z23QAV0_GetMSNhostOverridev"));
  ASSERT_NE(set, nullptr);
  ASSERT_NE(get, nullptr);
  set("feedhost");
  EXPECT_STREQ(get(), "feedhost");

  // Each copy computes the local host name on its own state.
  using Name = const char* (*)();
  auto engine_name = reinterpret_cast<Name>(dlsym(engine, "QAV0_LocalHostNameString"));
  auto own_name = reinterpret_cast<Name>(dlsym(util, "_Z24QAV0_LocalHostNameStringv"));
  ASSERT_NE(engine_name(), nullptr);
  ASSERT_NE(own_name(), nullptr);
  EXPECT_NE(static_cast<const void*>(engine_name()), static_cast<const void*>(own_name()));
  EXPECT_STREQ(engine_name(), own_name());

  // A client-library call runs on the utility library: the IPC type of its settings.
  using IpcType = int (*)();
  auto ipc_type = reinterpret_cast<IpcType>(dlsym(feed, "QAVA_GetIPCtype"));
  ASSERT_NE(ipc_type, nullptr);
  EXPECT_EQ(ipc_type(), 1);
  dlclose(util);
}

}  // namespace
