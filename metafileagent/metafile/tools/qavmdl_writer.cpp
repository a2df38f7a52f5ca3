// Writes a scrambled metafile: reads a plain metafile from standard input and writes it to
// the path given (or standard output), every record after //QUENDAL, or after //SNMP
// without TEXT, scrambled the way the engine restores it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "xdpudp/encodings.h"
#include "xdpudp/scrambled_records.h"

namespace {
constexpr size_t kMaxRecord = 4095;  // the engine's default record buffer, terminator aside
}

int main(int argc, char** argv) {
  if (argc > 2) {
    fprintf(stderr, "usage: %s [output file] < plain metafile\n", argv[0]);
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
  for (int record = 1; std::getline(std::cin, line); ++record) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxRecord) {
      fprintf(stderr, "%s: record %d is longer than %zu characters\n", argv[0], record, kMaxRecord);
      return 1;
    }
    if (scrambling) {
      QAV0_EncipherRecord(line.data(), xdpudp::MetafileRecordSeed(line.size()));
    } else {
      scrambling = xdpudp::StartsScrambledRecords(line.c_str());
    }
    fprintf(out.get(), "%s\n", line.c_str());
  }
  return ferror(out.get()) ? 1 : 0;
}
