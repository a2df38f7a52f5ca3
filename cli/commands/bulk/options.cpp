// The bulk commands' options, read once for the run.
#include "qclbulk/options.h"

#include <utility>

#include "qclcore/step.h"

namespace qcl::bulk {

BulkOptions ReadBulkOptions(int argc, char** argv, const char* listLong, bool cipher) {
  const qcl::OptionName path = {"-p", "--path"};
  const qcl::OptionName type = {"-t", "--type", "--types"};
  const qcl::OptionName names = {"-n", "--names"};
  const qcl::OptionName distribution = {"-d", "--distribution"};
  const qcl::OptionName force = {"-f", "--force"};
  const qcl::OptionName encipher = {"-c", "--crypoff"};
  const qcl::OptionName list = {"-l", listLong};
  BulkOptions options;
  bool typeSeen = false, namesSeen = false;
  for (int at = 2; at < argc && argv[at] != nullptr; ++at) {
    const char* word = argv[at];
    if (qcl::IsOption(word, path) || qcl::IsOption(word, list)) {
      if (at + 1 >= argc || argv[at + 1] == nullptr) continue;
      (qcl::IsOption(word, path) ? options.path : options.list) = argv[++at];
    } else if (qcl::IsOption(word, type) || qcl::IsOption(word, names)) {
      const bool isType = qcl::IsOption(word, type);
      bool& seen = isType ? typeSeen : namesSeen;
      (isType ? options.repeatedType : options.repeatedNames) |= seen;
      int next = at + 1;
      auto values = qcl::OptionValues(argc, argv, at + 1, qcl::ListEnd::kLeadingHyphen, &next);
      if (!seen) (isType ? options.types : options.names) = std::move(values);
      seen = true;
      at = next - 1;
    } else if (qcl::IsOption(word, distribution)) {
      options.distribution = true;
    } else if (qcl::IsOption(word, force)) {
      options.force = true;
    } else if (cipher && qcl::IsOption(word, encipher)) {
      options.encipher = true;
    }
  }
  return options;
}

}  // namespace qcl::bulk
