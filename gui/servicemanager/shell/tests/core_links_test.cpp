// The service manager's core is free of the window system at link level: the libraries of
// its lower floors (the core, the components, the shell) and everything they load name no
// Qt library, so that a batch run loads none.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qtest/child_process.h"

namespace {

TEST(CoreLinks, TheCoreLibrariesLoadNoQtLibrary) {
  for (const char* library : {SVCBASE_LIBRARY, SVCCOMPONENTS_LIBRARY, SVCSHELL_LIBRARY}) {
    SCOPED_TRACE(library);
    const std::optional<std::string> loaded = qtest::RunProgram({"ldd", library}, "");
    ASSERT_TRUE(loaded.has_value()) << "ldd could not list the libraries " << library << " loads";
    EXPECT_NE(loaded->find("libqfn.so"), std::string::npos) << *loaded;  // ldd read it
    EXPECT_EQ(loaded->find("libQt"), std::string::npos) << *loaded;
    EXPECT_EQ(loaded->find("libqgui.so"), std::string::npos) << *loaded;
  }
}

}  // namespace
