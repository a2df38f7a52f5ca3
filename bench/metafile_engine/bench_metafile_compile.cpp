// The compile time of a maximal metafile (256 tables of 127 attributes with filters,
// delimiters and derived attributes) against the same groups and attributes written as an
// agent definition and read by the data provider's definition reader and metric reader,
// the suite's other way to define attribute groups; and its load through the door the data
// provider program uses (QAVP_LoadMetafile) against compiling the same file directly, the
// cost of the door. The ratios are printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/xml_parser.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/entries.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"

namespace {

// Writes the same 256 groups of 127 attributes in two notations and times how long each takes to
// become definitions, the metafile through the engine's compiler and the XML through a parser with
// a metric handler. A second pair loads the metafile through QAVP_LoadMetafile and compiles it
// from a file, both on the set-up of DoorFixture. The engine loops include the release of what
// they built, so that each iteration starts without the application of the one before. Runtime
// services are registered before the anchor is made and withdrawn after it is destroyed.
constexpr int kTables = 256;
constexpr int kAttributes = 127;

const std::string& Metafile() {
  static const std::string text = [] {
    std::string t = "&BENCH.mdl\n//APPL BENCH @Benchmark application\n";
    for (int g = 0; g < kTables; ++g) {
      t += "//NAME Group" + std::to_string(g) + " P 300 @Group help\n//ATTRIBUTES ';'\n";
      for (int a = 0; a < kAttributes; ++a) {
        std::string name = "M" + std::to_string(a);
        // Of the 127 attributes in a group, 12 are derived (M9 to M119), 13 are filtered (M5 to
        // M125) and 102 are counters. M0 and M1 are counters written ahead of the first derived
        // attribute that uses them.
        if (a % 10 == 9)
          t += name + " (M0 + M1) @Derived\n";
        else if (a % 10 == 5)
          t += name + " D 32 DLM='|' +FILTER={SCAN(0,error) OR MATCH(2,warn)} @Filtered\n";
        else
          t += name + " C 100000 @Counter\n";
      }
    }
    return t;
  }();
  return text;
}

const std::string& Definition() {
  static const std::string document = [] {
    std::string d = "<?xml version=\"1.0\"?>\n<agent name=\"bench\">\n";
    for (int g = 0; g < kTables; ++g) {
      d += "  <attributeGroup name=\"Group" + std::to_string(g) + "\">\n";
      for (int m = 0; m < kAttributes; ++m) {
        // Formulas stand at the same positions as the derived attributes of the metafile. The
        // filtered positions, such as M5, are plain metrics here.
        std::string formula = m % 10 == 9 ? " formula=\"M0 + M1\"" : "";
        d += "    <metric name=\"M" + std::to_string(m) + "\" metricName=\"m" + std::to_string(m) +
             "\" type=\"NUMERIC_64BIT_DATA\" visible=\"true\" size=\"8\"" + formula + "/>\n";
      }
      d += "  </attributeGroup>\n";
    }
    return d + "</agent>\n";
  }();
  return document;
}

void FreeIO(DP_Anchor* anchor, IOEntry* entry) { xdpudp::FreeIOEntry(anchor, entry); }

void BM_CompileMetafile(benchmark::State& state) {
  QAV0_InitializeProductSpec(nullptr, 1);
  QAVP_DetermineMaxAttributesPerGroup();
  QAVP_RuntimeServices services{};
  services.ReleaseIOResources = &FreeIO;
  QAVP_RegisterRuntimeServices(&services);
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_FILE, 0);
  for (auto _ : state) {
    // The metafile text itself is passed, with -1 as the record size and 1 in both flag arguments;
    // BM_CompileTheFile passes a path, a real record size and 0 instead.
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor, Metafile().c_str(), -1, 1, nullptr, nullptr, 1);
    if (application == nullptr) {
      state.SkipWithError("the metafile did not compile");
      break;
    }
    // Release is part of the measured time. Without it the applications would pile up on the
    // anchor from one iteration to the next.
    QAVP_ReleaseApplResources(anchor, application, 1);
  }
  xdpudp::DestroyAnchor(anchor);
  // The registered table is a local variable, so it is withdrawn before the function returns, but
  // only after the anchor's destruction, which may still need the release service.
  QAVP_RegisterRuntimeServices(nullptr);
}
BENCHMARK(BM_CompileMetafile)->Unit(benchmark::kMillisecond);

// A registration answered at once, as the data collector does.
void AnswerRegistration(DP_Anchor*, ProcessEntry*, SourceEntry* source) {
  // Only a source in the QAVP_Register state moves to QAVP_Ready; in another state it is left as
  // it is.
  if (QAVP_CheckSourceState(source, QAVP_Register)) QAVP_UpdateSourceEntryState(source, QAVP_Ready);
}

// The maximal metafile as the data provider program hands it over, and as a file.
struct DoorFixture {
  DoorFixture() {
    QAV0_InitializeProductSpec(nullptr, 1);
    QAVP_DetermineMaxAttributesPerGroup();
    services.ReleaseIOResources = &FreeIO;
    services.QueueAndWaitDCHstatus = &AnswerRegistration;
    QAVP_RegisterRuntimeServices(&services);
    work = qbench::ScratchDirectory("bench-metafile");
    std::string setting = "QAV_WORK_PATH=" + work;
    QAV0_PutEnv(setting.c_str());
    // Everything through the first newline is cut off, which drops the &BENCH.mdl line. The
    // remaining text starts with //APPL and serves both as the loader's input and as the content
    // of the file.
    text = Metafile().substr(Metafile().find('\n') + 1);
    file = work + "/BENCH.mdl";
    qbench::WriteFile(file, text);
    anchor = xdpudp::CreateAnchor(QAVP_DP_FILE, 0);
  }
  // The anchor goes first, while the services are still registered. The error_code overload keeps
  // a failed removal of the folder from throwing out of the destructor.
  ~DoorFixture() {
    xdpudp::DestroyAnchor(anchor);
    QAVP_RegisterRuntimeServices(nullptr);
    std::error_code error;
    std::filesystem::remove_all(work, error);
  }
  // A member rather than a local of the constructor, so the address given at registration stays
  // valid for the life of the fixture.
  QAVP_RuntimeServices services{};
  std::string work, text, file;
  DP_Anchor* anchor = nullptr;
};

// Through the door: temporary metafile, compile, type check (no //SOURCE: 13) and release.
void BM_LoadThroughTheDoor(benchmark::State& state) {
  DoorFixture fixture;
  DP_Anchor* block = fixture.anchor;
  for (auto _ : state) {
    // The length counts the terminator. The call gets the address of a local copy of the anchor
    // pointer, so the fixture keeps its own pointer for the destructor whatever happens to the
    // copy.
    int result =
        QAVP_LoadMetafile(&block, fixture.text.c_str(), static_cast<int>(fixture.text.size() + 1));
    // An empty application list shows that the load released what it compiled.
    if (result != 13 || fixture.anchor->pFirstAE != nullptr) {
      state.SkipWithError("the load did not end as expected");
      break;
    }
  }
}
BENCHMARK(BM_LoadThroughTheDoor)->Unit(benchmark::kMillisecond);

// The same metafile compiled from its file and released.
void BM_CompileTheFile(benchmark::State& state) {
  DoorFixture fixture;
  // Worked out once, outside the timed loop, from the same length that the loader is given.
  int recordSize = QAVP_DetermineMetaFileRecordSize(static_cast<int>(fixture.text.size() + 1));
  for (auto _ : state) {
    ApplicationEntry* application = QAVP_ConstructApplDataModel(
        fixture.anchor, fixture.file.c_str(), recordSize, 0, nullptr, nullptr, 0);
    if (application == nullptr) {
      state.SkipWithError("the metafile did not compile");
      break;
    }
    QAVP_ReleaseApplResources(fixture.anchor, application, 0);
  }
}
BENCHMARK(BM_CompileTheFile)->Unit(benchmark::kMillisecond);

class MetricReader : public gnxhost::XMLConfigParser {
 public:
  void startElement(const char* name, const gnxhost::StringHashtable& attributes) override {
    // The agent and attributeGroup elements are passed over. Each metric is filled from its
    // attributes and then dropped; only the count is kept, as proof that the parse reached the
    // metrics.
    if (std::strcmp(name, "metric") != 0) return;
    gnxhost::Metric metric;
    initializeMetric(&metric, attributes);
    ++metrics;
  }
  int metrics = 0;
};

void BM_ReadAgentDefinition(benchmark::State& state) {
  for (auto _ : state) {
    // The parser is given a writable buffer, so each iteration works on a fresh copy and the
    // shared text stays as it was. The copying is part of the measured time.
    std::string copy = Definition();
    MetricReader reader;
    if (!qbench::Require(state,
                         gnxhost::SimpleXMLParser(&reader).parse(copy.data()) && reader.metrics > 0,
                         "the definition did not parse"))
      break;
  }
}
BENCHMARK(BM_ReadAgentDefinition)->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"time per definition of 256 groups of 127 attributes: metafile compile / agent "
      "definition read",
      "BM_CompileMetafile", "BM_ReadAgentDefinition", "", "", qbench::Better::kByFigure, "", true},
     {"time per load of the maximal metafile: QAVP_LoadMetafile / compile of the same file",
      "BM_LoadThroughTheDoor", "BM_CompileTheFile", "", "", qbench::Better::kByFigure, "", true}})
