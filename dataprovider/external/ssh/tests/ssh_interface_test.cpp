// Binding the SSH library: stand-in libraries that lack chosen entry points, the real
// library, and a library that is not there. After every failure nothing stays loaded.
#include "gnxhost_ssh/ssh_interface.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

// True while the library is loaded in this process.
bool IsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(SshInterface, MissingEntryPointsAreNamedAndNothingStaysLoaded) {
  struct Case {
    const char* library;
    int result;
    const char* missing;  // the entry point the trace names
  } cases[] = {
      {TEST_LIBRARY_NO_UNLINK, kSshEntryPointMissing, "libssh2_sftp_unlink_ex"},
      {TEST_LIBRARY_NO_CLOSE_NO_EOF, kSshEntryPointMissing, "libssh2_channel_eof"},
      {TEST_LIBRARY_NO_EXIT_STATUS, kSshEntryPointMissing, "libssh2_channel_get_exit_status"},
      {TEST_LIBRARY_NO_TIMEOUT, kSshEntryPointMissing, "libssh2_session_set_timeout"},
      {"/nonexistent/libxdpssh.so", kSshLibraryNotLoaded, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    qtest::TraceCapture trace("ERROR");
    Ssh_Interface* table = reinterpret_cast<Ssh_Interface*>(&trace);  // must be cleared
    EXPECT_EQ(Ssh_Interface_load(c.library, &table), c.result);
    EXPECT_EQ(table, nullptr);
    EXPECT_FALSE(IsLoaded(c.library));
    if (c.missing) {
      EXPECT_EQ(trace.Find("Faild to find a dynamic library entry point for "),
                std::string("Faild to find a dynamic library entry point for ") + c.missing);
      EXPECT_EQ(trace.Count("Faild to find a dynamic library entry point"), 1);
    } else {
      EXPECT_TRUE(trace.Has("Faild to load the dynamic library /nonexistent/libxdpssh.so"));
      EXPECT_TRUE(trace.Has("could not create libHandle"));
    }
  }
}

TEST(SshInterface, EveryEntryPointBoundAndUnloaded) {
  for (const char* library : {TEST_LIBRARY_COMPLETE, "/usr/lib/x86_64-linux-gnu/libssh2.so.1"}) {
    SCOPED_TRACE(library);
    Ssh_Interface* table = nullptr;
    ASSERT_EQ(Ssh_Interface_load(library, &table), kSshInterfaceLoaded);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(IsLoaded(library));
    EXPECT_NE(table->session_init_ex, nullptr);
    EXPECT_NE(table->channel_close, nullptr);
    EXPECT_NE(table->sftp_unlink_ex, nullptr);
    EXPECT_NE(table->channel_get_exit_status, nullptr);
    EXPECT_NE(table->session_set_timeout, nullptr);
    void* direct = nullptr;
    ASSERT_EQ(CSV1_Entry(table->module, "libssh2_channel_read_ex", &direct), 0);
    EXPECT_EQ(reinterpret_cast<void*>(table->channel_read_ex), direct);
    Ssh_Interface_unload(table);
    if (std::string(library) == TEST_LIBRARY_COMPLETE) EXPECT_FALSE(IsLoaded(library));
  }
  Ssh_Interface_unload(nullptr);  // accepted, does nothing
}

}  // namespace
}  // namespace gnxhost
