// Patterns and XML of the metafile agent utility library, each beside the outside way of
// doing the same: match and replace-all over a million log lines against GNU sed -E, XML
// documents into the work area against expat with empty handlers. Ratios at the end.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "xdpudp/patterns.h"
#include "xdpudp/storage.h"
#include "xdpudp/xml_area.h"

namespace {

constexpr int kLines = 1000000;

const std::vector<std::string>& Lines() {
  static std::vector<std::string> lines = [] {
    std::vector<std::string> made;
    made.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
      made.push_back("2026-12-18 02:00:" + std::to_string(i % 60) + " host" +
                     std::to_string(i % 97) + (i % 3 == 0 ? " status=FAIL" : " status=OK") +
                     " value=" + std::to_string(i * 7));
    return made;
  }();
  return lines;
}

const std::string& LinesFile() {
  static std::string path = [] {
    std::string made = qbench::ScratchDirectory("bench_metafile_patterns") + "/lines.log";
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    qbench::WriteFile(made, text);
    return made;
  }();
  return path;
}

void BM_Match(benchmark::State& state) {
  URegularExpression* expression = QAV0_OpenRegExPattern("status=(FAIL|ERR)", nullptr);
  const std::vector<std::string>& lines = Lines();  // made before the clock runs
  for (auto _ : state) {
    int matched = 0;
    for (const std::string& line : lines) {
      int at = 0;
      matched += QAV0_IsRegExPatternMatch(expression, line.c_str(), 0, &at);
    }
    // Every third line fails.
    if (!qbench::Require(state, matched == (kLines + 2) / 3, "the pattern matched other lines"))
      break;
  }
  QAV0_CloseRegExPattern(expression);
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_ReplaceAll(benchmark::State& state) {
  URegularExpression* expression = QAV0_OpenRegExPattern("host([0-9]+)", nullptr);
  char output[256];
  const std::vector<std::string>& lines = Lines();  // made before the clock runs
  for (auto _ : state) {
    int replaced = 0;
    for (const std::string& line : lines)
      replaced += QAV0_RegExPatternReplace(expression, line.c_str(), 0, QAV_REPLACE_ALL, "node$1",
                                           output, sizeof output);
    if (!qbench::Require(state, replaced == kLines, "a line's host was not replaced")) break;
  }
  QAV0_CloseRegExPattern(expression);
  state.SetItemsProcessed(state.iterations() * kLines);
}

// GNU sed over the same lines in a file, timed from start to end of the process.
void BM_Sed(benchmark::State& state, const char* options, const char* script) {
  std::string command =
      std::string("sed -E ") + options + " '" + script + "' " + LinesFile() + " > /dev/null";
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    if (system(command.c_str()) != 0) {
      state.SkipWithError("GNU sed did not run: install sed to run this benchmark");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

const std::string& Document() {
  static std::string document = [] {
    std::string made = "<rows>";
    for (int i = 0; i < 40; ++i)
      made += "<row id=\"" + std::to_string(i) + "\"><name>disk" + std::to_string(i) +
              "</name><used>  " + std::to_string(i * 13) + "</used><!-- note --></row>";
    return made + "</rows>";
  }();
  return document;
}

void BM_XmlArea(benchmark::State& state) {
  const std::string& document = Document();
  for (auto _ : state) {
    QAV_XMLparseWorkArea* area = QAV0_InitializeXMLparsing();
    if (!qbench::Require(state, area != nullptr, "no XML work area")) break;
    const bool parsed = XML1_Parse(area->parser, document.data(), static_cast<int>(document.size()),
                                   1) == XML_STATUS_OK;
    QAV0_FreeXMLattrs(area);
    XML1_ParserFree(area->parser);
    QAV0_FreeStorage(&area);
    if (!qbench::Require(state, parsed, "the document did not parse")) break;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ExpatEmpty(benchmark::State& state) {
  const std::string& document = Document();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(
        parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    const bool parsed =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!qbench::Require(state, parsed, "the document did not parse")) break;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Match)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Sed, match, "-n", "/status=(FAIL|ERR)/p")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Sed, replace_all, "", "s/host([0-9]+)/node\\1/g")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_XmlArea);
BENCHMARK(BM_ExpatEmpty);

int main(int argc, char** argv) {
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"match records per second: QAV0 patterns / sed -E", "BM_Match/iterations:1",
        "BM_Sed/match/iterations:1/manual_time", "items_per_second"},
       {"replace-all records per second: QAV0 patterns / sed -E", "BM_ReplaceAll/iterations:1",
        "BM_Sed/replace_all/iterations:1/manual_time", "items_per_second"},
       {"XML documents per second into the work area / expat with empty handlers", "BM_XmlArea",
        "BM_ExpatEmpty", "items_per_second"}},
      qbench::Placement::kUnpinnedAndPinned);
  unlink(LinesFile().c_str());
  return result;
}
