// The metafile corpus compiled from files: each metafile's dump and its messages (reason
// code, validation messages and provider-log messages) equal to its golden files.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model_fixture.h"
#include "tree_dump.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"

namespace xdpudp::testing {
namespace {

std::string CorpusDir() {
  const char* root = std::getenv("QUENDAL_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/metafileagent/metafile/tests/corpus";
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct CorpusCase {
  const char* name;
  int dpType;
};

class CorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusTest, DumpAndMessagesEqualTheirGoldenFiles) {
  QAV0_InitializeProductSpec(nullptr, 1);
  QAVP_DetermineMaxAttributesPerGroup();
  RecordingRuntime runtime;
  TestAnchor anchor(GetParam().dpType);
  std::string base = CorpusDir() + "/" + GetParam().name;
  int reason = -1;
  ApplicationEntry* application = QAVP_ConstructApplDataModel(anchor.get(), (base + ".mdl").c_str(),
                                                              -1, 0, &reason, nullptr, 1);
  DumpOptions options;
  options.replace = {{CorpusDir(), "$CORPUS"}, {Upper(CorpusDir()), "$CORPUS"}};
  std::string dump =
      application != nullptr ? DumpApplication(anchor.get(), application, options) : "(none)\n";
  std::ostringstream messages;
  messages << "reason " << reason << "\n";
  for (const ValidationMessage& m : runtime.Validations()) messages << "validation " << m << "\n";
  for (const LogMessage& m : runtime.LogMessages()) {
    std::ostringstream line;
    line << m;
    std::string shown = line.str();
    size_t at;
    for (const std::string& dir : {CorpusDir(), Upper(CorpusDir())})
      while ((at = shown.find(dir)) != std::string::npos) shown.replace(at, dir.size(), "$CORPUS");
    messages << "log " << shown << "\n";
  }
  std::string out = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../corpus_" + GetParam().name;
  EXPECT_EQ(dump, ReadFile(base + ".dump"))
      << "golden " << base << ".dump (this run: " << out << ".dump)";
  EXPECT_EQ(messages.str(), ReadFile(base + ".messages")) << "golden " << base << ".messages";
  if (dump != ReadFile(base + ".dump")) std::ofstream(out + ".dump") << dump;
  if (messages.str() != ReadFile(base + ".messages"))
    std::ofstream(out + ".messages") << messages.str();
}

INSTANTIATE_TEST_SUITE_P(Metafiles, CorpusTest,
                         ::testing::Values(CorpusCase{"orders", QAVP_DP_FILE},
                                           CorpusCase{"mib", QAVP_DP_SNMP},
                                           CorpusCase{"duplicate_table", QAVP_DP_FILE}),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace xdpudp::testing
