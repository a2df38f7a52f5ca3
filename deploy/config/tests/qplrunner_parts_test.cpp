// The translator's version lookup in a product's service file and the service file of a
// product without templates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "agent_instances.h"

namespace {

TEST(QplrunnerParts, VersionValuesOfTheProductsServiceFile) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[Identity]\r\nZelVers=Ver620\r\n", "Ver620"},
      {"ZelVers=a=b\n", "a=b"},                       // after the first equals sign
      {"  ZelVers=V7 \t\r\n", "V7"},                  // the line is trimmed
      {"ZelVers= V7\n", " V7"},                       // its inside is not
      {"XZelVers=first\nZelVers=second\n", "first"},  // the first occurrence anywhere
      {"ZelVers=\n", ""},
      {"ZelVers=no line end", "fallback"},
      {"ZelVers\n", "fallback"},
      {"", "fallback"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qplrunner::getProperty(c.text, "ZelVers", "fallback"), c.expected) << c.text;
}

TEST(QplrunnerParts, WithoutTemplatesTheServiceFileHasNoTitleLine) {
  std::ifstream in(std::string(std::getenv("QUENDAL_SOURCE_DIR")) +
                       "/deploy/config/tests/fixtures/kx9rzd_inst3.ini",
                   std::ios::binary);
  std::stringstream fixture;
  fixture << in.rdbuf();
  std::string expected = fixture.str();
  const std::string title = "TemplateSystemTitle=Enter instance name:\n\n";
  ASSERT_NE(expected.find(title), std::string::npos);
  expected.erase(expected.find(title), title.size());
  qplrunner::ServiceFileValues values{"x9",        "inst3",         "Ver620", "V620",
                                      "060100000", "Example agent", false};
  EXPECT_EQ(qplrunner::ServiceFileText(values), expected);
  values.template_based = true;
  EXPECT_EQ(qplrunner::ServiceFileText(values), fixture.str());
}

}  // namespace
