// The search path a child gets when the install home is unknown: the product's
// directories would be relative entries, so none are added. Its own process, since the
// home is looked up once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qpl/util.h"

namespace {

using QPL::String;

TEST(QplChildPath, AnUnknownHomeAddsNothingToTheSearchPath) {
  unsetenv("QUENDAL_HOME");
  String home;
  ASSERT_FALSE(QPL::Util::getQuendalHomeDir(home)) << "the test needs an unknown home";
  const std::string path = std::getenv("PATH");

  int code = -1;
  String out, err;
  ASSERT_TRUE(QPL::Util::runCommandEnv(String("/bin/sh -c 'printf %s \"$PATH\"'"), nullptr, code,
                                       out, err, String(), false));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::string(static_cast<const char*>(out.c_str())), path);
}

}  // namespace
