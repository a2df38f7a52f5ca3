// Writes a scrambled metafile: reads a plain metafile from standard input and writes it to
// the path given (or standard output), empty lines left out, every record after
// //QUENDAL, or after //SNMP without TEXT, scrambled the way both engine builds restore it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "qfn/program_usage.h"
#include "xdpudp/encodings.h"
#include "xdpudp/scrambled_records.h"

namespace {
constexpr size_t kMaxRecord = 4095;  // the engine's default record buffer, terminator aside
}

int main(int argc, char** argv) {
  const std::string usage = std::string("usage: ") + argv[0] + " [output file] < plain metafile";
  if (argc == 2 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(usage);
  // An option is refused, not taken for the name of the file to write.
  if (argc == 2 && argv[1][0] == '-') return qfn::UnknownOption(argv[0], argv[1], usage);
  if (argc > 2) {
    fprintf(stderr, "%s\n", usage.c_str());
    return 2;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> out(
      argc == 2 ? fopen(argv[1], "w") : stdout, argc == 2 ? &fclose : [](FILE*) { return 0; });
  if (!out) {
    fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], strerror(errno));
    return 1;
  }
  bool scrambling = false;
  std::string line;
  // A record's seed counts the records before it; empty lines are left out, since the
  // in-memory form of a metafile drops them, so that both forms count alike.
  int64_t sequence = 0;
  for (int input = 1; std::getline(std::cin, line); ++input) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.size() > kMaxRecord) {
      fprintf(stderr, "%s: line %d is longer than %zu characters\n", argv[0], input, kMaxRecord);
      return 1;
    }
    if (scrambling) {
      QAV0_EncipherRecord(line.data(), xdpudp::MetafileRecordSeed(line.size(), sequence));
    } else {
      scrambling = xdpudp::StartsScrambledRecords(line.c_str());
    }
    fprintf(out.get(), "%s\n", line.c_str());
    ++sequence;
  }
  return ferror(out.get()) ? 1 : 0;
}
