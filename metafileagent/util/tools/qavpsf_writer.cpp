// Writes a product profile file: reads keyword=value lines from standard input and
// writes the file to the path given (or standard output): the "//PSF" line, then every
// line scrambled the way the engine restores it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "qfn/program_usage.h"
#include "xdpudp/product_profile.h"

int main(int argc, char** argv) {
  const std::string usage =
      std::string("usage: ") + argv[0] + " [output file] < keyword=value lines";
  if (argc == 2 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(usage);
  // An option is refused, not taken for the name of the file to write.
  if (argc == 2 && argv[1][0] == '-') return qfn::UnknownOption(argv[0], argv[1], usage);
  if (argc > 2) {
    fprintf(stderr, "%s\n", usage.c_str());
    return 2;
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::string text;
  size_t tooLong = 0;
  if (!xdpudp::ProductProfileText(lines, &text, &tooLong)) {
    fprintf(stderr, "%s: line %zu is longer than %zu characters\n", argv[0], tooLong + 1,
            xdpudp::kMaxProductSpecLine);
    return 1;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> out(argc == 2 ? fopen(argv[1], "w") : stdout,
                                            argc == 2 ? &fclose : [](FILE*) { return 0; });
  if (!out) {
    fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], strerror(errno));
    return 1;
  }
  fwrite(text.data(), 1, text.size(), out.get());
  return ferror(out.get()) ? 1 : 0;
}
