// The metafile corpus compiled from files: each metafile's dump and its messages (reason
// code, validation messages and provider-log messages) equal to its golden files.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "model_fixture.h"
#include "qtest/trace_capture.h"
#include "tree_dump.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"

namespace xdpudp::testing {
namespace {

// The root comes from QUENDAL_SOURCE_DIR. When it is unset, the path starts at ".", so the test
// finds the corpus only if it runs from the top of the source tree.
std::string CorpusDir() {
  const char* root = std::getenv("QUENDAL_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/metafileagent/metafile/tests/corpus";
}

std::string Upper(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values, for
  // which its result is undefined.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// A file that can't be opened gives an empty string, not an error. A missing golden messages file
// therefore shows up as a mismatch, since the text compared with it starts with "reason ".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The name also becomes the suffix of the test's name. With a metafile set, several cases can
// share one source: "trap_snmp_active" compiles trap.mdl but is compared with
// trap_snmp_active.dump and trap_snmp_active.messages.
struct CorpusCase {
  const char* name;  // of the golden files
  int dpType;
  const char* metafile = nullptr;  // when it is not the name
  bool snmpActive = false;         // an SNMP provider runs beside the anchor
};

// Passwords of the corpus's sources, which no dump or message may show.
constexpr const char* kSecrets[] = {"s3cret", "hidden99"};

class CorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusTest, DumpAndMessagesEqualTheirGoldenFiles) {
  QAV0_InitializeProductSpec(nullptr, 1);
  QAVP_DetermineMaxAttributesPerGroup();
  RecordingRuntime runtime;
  TestAnchor anchor(GetParam().dpType);
  std::unique_ptr<TestAnchor> snmp;
  if (GetParam().snmpActive) snmp = std::make_unique<TestAnchor>(QAVP_DP_SNMP);
  std::string base = CorpusDir() + "/" + GetParam().name;
  std::string metafile =
      CorpusDir() + "/" + (GetParam().metafile != nullptr ? GetParam().metafile : GetParam().name);
  // Starting at -1 makes a compile that never sets the reason visible as "reason -1" in the
  // messages.
  int reason = -1;
  qtest::TraceCapture trace("ALL");
  ApplicationEntry* application = QAVP_ConstructApplDataModel(
      anchor.get(), (metafile + ".mdl").c_str(), -1, 0, &reason, nullptr, 1);
  DumpOptions options;
  // The golden files must not depend on where the tree lies, so the directory is replaced both as
  // spelled and in upper case.
  options.replace = {{CorpusDir(), "$CORPUS"}, {Upper(CorpusDir()), "$CORPUS"}};
  std::string dump =
      application != nullptr ? DumpApplication(anchor.get(), application, options) : "(none)\n";
  std::ostringstream messages;
  messages << "reason " << reason << "\n";
  // Generic because it prints two message types through their stream operators. The search starts
  // over after each replacement until the directory is gone, so a message naming several paths is
  // handled too.
  auto shown = [](const auto& message) {
    std::ostringstream line;
    line << message;
    std::string text = line.str();
    size_t at;
    for (const std::string& dir : {CorpusDir(), Upper(CorpusDir())})
      while ((at = text.find(dir)) != std::string::npos) text.replace(at, dir.size(), "$CORPUS");
    return text;
  };
  for (const ValidationMessage& m : runtime.Validations())
    messages << "validation " << shown(m) << "\n";
  for (const LogMessage& m : runtime.LogMessages()) messages << "log " << shown(m) << "\n";
  // Checked apart from the golden comparison, so a password that had been copied into a golden
  // file would still fail the test.
  for (const char* secret : kSecrets) {
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    EXPECT_EQ(messages.str().find(secret), std::string::npos) << secret;
    EXPECT_EQ(trace.Text().find(secret), std::string::npos) << secret << " in the trace";
  }
  std::string out = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../corpus_" + GetParam().name;
  EXPECT_EQ(dump, ReadFile(base + ".dump"))
      << "golden " << base << ".dump (this run: " << out << ".dump)";
  EXPECT_EQ(messages.str(), ReadFile(base + ".messages")) << "golden " << base << ".messages";
  // The actual text is written only on a mismatch, ready to be compared with the golden file.
  if (dump != ReadFile(base + ".dump")) std::ofstream(out + ".dump") << dump;
  if (messages.str() != ReadFile(base + ".messages"))
    std::ofstream(out + ".messages") << messages.str();
}

// GoogleTest accepts only unique names of letters, digits and underscores here, which limits what
// a case may be called.
INSTANTIATE_TEST_SUITE_P(
    Metafiles, CorpusTest,
    ::testing::Values(CorpusCase{"orders", QAVP_DP_FILE}, CorpusCase{"mib", QAVP_DP_SNMP},
                      CorpusCase{"duplicate_table", QAVP_DP_FILE},
                      CorpusCase{"files", QAVP_DP_FILE}, CorpusCase{"scripts", QAVP_DP_SCRP},
                      CorpusCase{"script_badlist", QAVP_DP_SCRP}, CorpusCase{"odbc", QAVP_DP_ODBC},
                      CorpusCase{"odbc_nodsn", QAVP_DP_ODBC}, CorpusCase{"sockets", QAVP_DP_SOCK},
                      CorpusCase{"trap", QAVP_DP_SOCK},
                      CorpusCase{"trap_snmp_active", QAVP_DP_SOCK, "trap", true}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xdpudp::testing
