// Any command line (the input's lines are its words) through the fourteen commands' scans
// and the property arguments: every pair is well formed ("-" and two capital letters,
// alone or followed by " v" and the value), and each pair's value is one whole word of the
// command line (lists: words joined with ","), never split or merged otherwise.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "qcladmin/admin.h"
#include "qfuzz/command_words.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool WellFormed(const std::string& pair) {
  if (pair.size() < 3 || pair[0] != '-' || !std::isupper(static_cast<unsigned char>(pair[1])) ||
      !std::isupper(static_cast<unsigned char>(pair[2])))
    return false;
  return pair.size() == 3 || pair.compare(3, 2, " v") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::CommandWords command(data, size);
  const std::vector<std::string>& input = command.words();
  char** argv = command.argv();
  const int argc = command.argc();
  const std::set<std::string> words(input.begin() + 2, input.end());

  for (const std::string& name : qcladmin::CommandNames()) {
    const qcladmin::Built built = qcladmin::BuildCommand(name, argc, argv);
    Check(built.launcher != nullptr);
    Check(!built.pairs.empty());
    for (const std::string& pair : built.pairs) {
      Check(WellFormed(pair));
      if (pair.size() <= 5) continue;
      const std::string value = pair.substr(5);
      const std::string code = pair.substr(0, 3);
      // The tool command, the host, the view switches and the property values (trimmed,
      // lower-cased) are not the user's words as typed; list values are words joined
      // with ",".
      if (code == "-CM" || code == "-VP" || code == "-HN" || code == "-PN" || code == "-MS" ||
          code == "-AN" || code == "-NV" || code == "-MO" || code == "-GN" || code == "-TN")
        continue;
      Check(words.count(value) > 0);
    }
    if (built.scanned.code == 0) Check(built.scanned.message.empty());
  }
  return 0;
}
