// The engine's message bundle: every validation message the data model shows has a text
// of its own, and a message is formatted with its insert.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "model_fixture.h"
#include "xdpudp/keywords.h"
#include "xdpudp/messages.h"

namespace xdpudp::testing {
namespace {

// The numbers of every validation message the data model's sources show by number.
std::set<int> NumbersInSources() {
  std::set<int> numbers;
  const char* root = std::getenv("QUENDAL_SOURCE_DIR");
  std::filesystem::path sources =
      std::filesystem::path(root != nullptr ? root : ".") / "metafileagent" / "metafile" / "src";
  std::regex call(R"(QAVP_DisplayValidationMessage\((\d+))");
  for (const auto& file : std::filesystem::directory_iterator(sources)) {
    std::ifstream in(file.path());
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    for (std::sregex_iterator it(content.begin(), content.end(), call), end; it != end; ++it)
      numbers.insert(std::stoi((*it)[1]));
  }
  return numbers;
}

class BundleTest : public ModelTest {};

TEST_F(BundleTest, EveryValidationMessageHasAText) {
  std::set<int> numbers = NumbersInSources();
  ASSERT_GT(numbers.size(), 20u) << "no sources found under QUENDAL_SOURCE_DIR";
  // The messages about keywords after a filter come from a table.
  std::string copy = "+FILTER={X=1} ENUM{a} SCALE{1} PRECISION{1} CAPTION{c} KEY ATOMIC";
  QAVP_CheckForExtraFilterParms(copy.c_str(), copy.data(), nullptr);
  for (const ValidationMessage& message : runtime_.Validations()) numbers.insert(message.number);
  for (int number : numbers) {
    char text[2049];
    QAV0_NLS2_Message(QAV_MSG_VALIDATION, text, sizeof text, number, "INSERT", nullptr, nullptr,
                      nullptr, nullptr);
    char prefix[16];
    snprintf(prefix, sizeof prefix, "QAVPV%03d", number);
    EXPECT_EQ(std::string(text).substr(0, 8), prefix) << "validation message " << number;
  }
}

TEST_F(BundleTest, TheInsertIsFormattedIntoTheText) {
  char text[2049];
  QAV0_NLS2_Message(QAV_MSG_VALIDATION, text, sizeof text, 54, "5000", nullptr, nullptr, nullptr,
                    nullptr);
  EXPECT_NE(std::string(text).find("5000"), std::string::npos) << text;
}

}  // namespace
}  // namespace xdpudp::testing
