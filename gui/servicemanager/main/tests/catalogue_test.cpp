// The program's message catalogue holds the text of every message identifier the service
// manager's code shows (the list is gathered from the sources when the build is configured),
// so that no box shows a bare identifier.
#include <gtest/gtest.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>

#include <sstream>
#include <string>
#include <vector>

#include "langkit/langkit.h"

namespace {

std::vector<std::string> NamedIdentifiers() {
  std::vector<std::string> ids;
  std::istringstream list(SVCPANEL_MESSAGE_IDS);
  for (std::string id; list >> id;) ids.push_back(id);
  return ids;
}

class ProgramCatalogue : public testing::Test {
 protected:
  void SetUp() override {
    UErrorCode error = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), error);
    uint32_t status = 0;
    InitThreadNLS(nullptr, 0x402, &status);
    ASSERT_EQ(status, 0u);
  }
};

TEST_F(ProgramCatalogue, EveryIdentifierTheCodeNamesHasItsText) {
  const std::vector<std::string> ids = NamedIdentifiers();
  ASSERT_GT(ids.size(), 20u) << "the identifiers were not gathered: " << SVCPANEL_MESSAGE_IDS;
  const icu::Formattable arguments[] = {icu::Formattable("ARG0"), icu::Formattable("ARG1"),
                                        icu::Formattable("ARG2")};
  for (const std::string& id : ids) {
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    FormatMsg(id.c_str(), arguments, 3, text, status);
    std::string shown;
    text.toUTF8String(shown);
    EXPECT_EQ(shown.rfind(id + " ", 0), 0u) << id << " shows \"" << shown << "\"";
    EXPECT_GT(shown.size(), id.size() + 4) << id;
  }
}

TEST_F(ProgramCatalogue, ArgumentsTakeTheirPlaces) {
  const icu::Formattable path[] = {icu::Formattable("/opt/q/logs/a.log")};
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  FormatMsg("QMXCF8043E", path, 1, text, status);
  std::string shown;
  text.toUTF8String(shown);
  EXPECT_EQ(shown, "QMXCF8043E Trace Log File: /opt/q/logs/a.log not found.");
  // The key's name keeps its backslash, and the number its own form.
  const icu::Formattable code[] = {icu::Formattable(static_cast<int32_t>(5))};
  icu::UnicodeString registry;
  FormatMsg("QMXCF8016E", code, 1, registry, status);
  shown.clear();
  registry.toUTF8String(shown);
  EXPECT_EQ(shown, "QMXCF8016E RegOpenKey failed for Session Manager\\Environment, rc: 5");
}

}  // namespace
