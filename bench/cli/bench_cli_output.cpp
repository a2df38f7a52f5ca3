// Table output of 1,000 rows of four columns against column -t on the same text; and
// displayMsg, which reads and parses its catalogue on every call, against a lookup in a
// catalogue parsed once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qclcore/messages.h"
#include "qclcore/table_output.h"
#include "qclcore/xml_document.h"

namespace {

// Shared by the Table constructor and the outputResourceData call, so the cells built and the rows
// asked for stay equal.
constexpr int kRows = 1000;
constexpr int kColumns = 4;
constexpr int kMessages = 200;

// values points into the strings of texts, so a copied Table would still point at the strings of
// its source. TheTable therefore hands out one instance by const reference.
struct Table {
  std::vector<std::string> texts;
  std::vector<char*> values;
  std::string plain;  // the same rows, blank-separated, for column -t
  Table() {
    for (int r = 0; r < kRows; ++r) {
      // Row 4 is "Situation_4", "Open", "Primary:host4:NT", "148" (4 * 37 % 1000). No cell holds a
      // blank, so column -t splits each line of plain into the same four columns.
      const std::string row[kColumns] = {
          "Situation_" + std::to_string(r), r % 3 ? "Open" : "Closed",
          "Primary:host" + std::to_string(r % 50) + ":NT", std::to_string(r * 37 % 1000)};
      for (int c = 0; c < kColumns; ++c) {
        texts.push_back(row[c]);
        plain += row[c];
        plain += c + 1 < kColumns ? ' ' : '\n';
      }
    }
    // Pointers are taken only once texts is complete: a push_back that grows the vector moves the
    // strings, and a short string keeps its characters inside the object itself.
    for (std::string& text : texts) values.push_back(text.data());
  }
};

const Table& TheTable() {
  static const Table table;
  return table;
}

// Standard output goes to /dev/null for the life of the object.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(STDOUT_FILENO)) {
    // Text buffered before the switch must reach the real output, so it is flushed while the
    // descriptor still points there.
    fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    // The flush comes before the descriptor is put back; otherwise table text still in the buffer
    // would appear on the real output.
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  // A copy would hold the same saved_ descriptor, and the second destructor would restore from and
  // close a descriptor already closed.
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

void BM_OutputResourceData(benchmark::State& state) {
  const Table& table = TheTable();
  QuietStdout quiet;
  for (auto _ : state)
    outputResourceData(nullptr, kColumns, 0, 0, nullptr, const_cast<char**>(table.values.data()), 1,
                       kRows);
}
BENCHMARK(BM_OutputResourceData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColumnT(benchmark::State& state) {
  const Table& table = TheTable();
  for (auto _ : state) {
    FILE* column = popen("column -t > /dev/null", "w");
    if (column == nullptr) {
      state.SkipWithError("column (bsdextrautils) cannot run");
      break;
    }
    fwrite(table.plain.data(), 1, table.plain.size(), column);
    // pclose waits for column to end, so its reading, aligning and writing all fall within the
    // timed iteration.
    if (pclose(column) != 0) {
      state.SkipWithError("column -t failed");
      break;
    }
  }
}
// Real time is needed because column works in a child process, whose CPU time is not part of this
// process's own.
BENCHMARK(BM_ColumnT)->Unit(benchmark::kMillisecond)->UseRealTime();

// A catalogue of kMessages messages under a fresh QCLFILEPATH.
std::string Catalogue() {
  // The initialiser runs on the first call only, so both message benchmarks share one file and one
  // QCLFILEPATH setting, whichever of them runs first.
  static const std::string path = [] {
    const std::string root = qbench::ScratchDirectory("bench_cli_output");
    if (mkdir((root + "/en_US").c_str(), 0700) != 0)
      qbench::SetUpFailed("could not make " + root + "/en_US");
    setenv("QCLFILEPATH", root.c_str(), 1);
    std::string text = "<Messages><Copyright>bench</Copyright>\n";
    for (int m = 0; m < kMessages; ++m) {
      char id[16];
      // Message 4 becomes QCLBEN004E: six letters, three digits, then I, E or U by m % 3. The
      // remainder by 1000 keeps the number at three digits, so the id fits the buffer with its
      // terminator.
      std::snprintf(id, sizeof id, "QCLBEN%03d%c", m % 1000, "IEU"[m % 3]);
      text +=
          std::string("<Message ID=\"") + id +
          "\"><MsgText>Situation <Variable index=\"0\">name</Variable> on "
          "<Variable index=\"1\">node</Variable> has ended.<BR/>See the log.</MsgText></Message>\n";
    }
    text += "</Messages>\n";
    // The temporary stream closes at the end of the statement, so the catalogue is complete on
    // disk before its path is returned.
    std::ofstream(root + "/en_US/qclbenErr.xml") << text;
    return root + "/en_US/qclbenErr.xml";
  }();
  return path;
}

void BM_DisplayMsg(benchmark::State& state) {
  // Called for its effects, not its result: displayMsg gets only the bare file name, so the file
  // and QCLFILEPATH must be in place before the loop.
  Catalogue();
  char first[] = "Sit_1", second[] = "Primary:host:NT";
  char* parameters[] = {first, second};
  for (auto _ : state) {
    char* text = displayMsg("150I", parameters, "qclbenErr.xml", 0, 2, 0);
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
}
BENCHMARK(BM_DisplayMsg)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same message found in a catalogue read, rewritten and parsed once.
void BM_ParsedOnceLookup(benchmark::State& state) {
  std::ifstream in(Catalogue());
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string wide(raw.begin(), raw.end());  // the catalogue is ASCII
  char* processed = nullptr;
  fillWithCDATA(wide.c_str(), &processed);
  QOP_XML document;
  document.parseMessage(processed, static_cast<int>(std::strlen(processed)));
  // The buffer goes before the lookups start, so the loop relies on the document keeping no
  // pointers into it.
  std::free(processed);
  for (auto _ : state) {
    QOP_DOMNode* root = document.getRoot();
    std::string found;
    for (QOP_DOMNode* message = root->getFirstChild(); message != nullptr;
         message = root->getNextChild()) {
      char* id = nullptr;
      if (message->getAttribute("ID", &id) == 0 && std::strncmp(id + 6, "150I", 4) == 0) {
        QOP_DOMNode* text = message->getFirstChild();
        found = text != nullptr && text->getValue() != nullptr ? text->getValue() : "";
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ParsedOnceLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// The benchmarks are named here by strings, so renaming one of the functions means changing its
// entry too.
QBENCH_MAIN({{"time per 1,000-row table: outputResourceData / column -t", "BM_OutputResourceData",
              "BM_ColumnT"},
             {"time per message: displayMsg (catalogue read each call) / lookup in one parse",
              "BM_DisplayMsg", "BM_ParsedOnceLookup"}})
