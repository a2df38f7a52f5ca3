// Writes a product profile file: reads keyword=value lines from standard input and
// writes the file to the path given (or standard output): the "//PSF" line, then every
// line scrambled the way the engine restores it.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "xdpudp/encodings.h"
#include "xdpudp/product_profile.h"

namespace {
constexpr size_t kMaxLine = 510;  // the engine reads lines of up to 512 bytes with their end
}

int main(int argc, char** argv) {
  if (argc > 2) {
    fprintf(stderr, "usage: %s [output file] < keyword=value lines\n", argv[0]);
    return 2;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> out(argc == 2 ? fopen(argv[1], "w") : stdout,
                                            argc == 2 ? &fclose : [](FILE*) { return 0; });
  if (!out) {
    fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], strerror(errno));
    return 1;
  }
  fputs("//PSF product profile\n", out.get());
  std::string line;
  for (int record = 2; std::getline(std::cin, line); ++record) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLine) {
      fprintf(stderr, "%s: line %d is longer than %zu characters\n", argv[0], record - 1, kMaxLine);
      return 1;
    }
    QAV0_EncipherRecord(line.data(), xdpudp::ProductSpecSeed(line.size(), record));
    fprintf(out.get(), "%s\n", line.c_str());
  }
  return ferror(out.get()) ? 1 : 0;
}
