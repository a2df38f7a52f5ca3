#include "qcltask/fire_options.h"

#include <strings.h>

#include "qclcore/step.h"

namespace qcl::task {
namespace {

constexpr qcl::OptionName kSystems = {"-m", "--system"};
constexpr qcl::OptionName kValues = {"-c", "--cmdvalue"};
constexpr qcl::OptionName kTypes = {"-t", "--type", "--types"};

// The entries from first on up to one beginning with '-'; the index after them.
int ReadList(int argc, char* const* argv, int first, std::vector<std::string>* list) {
  int at = first;
  for (; at < argc && argv[at][0] != '-'; ++at) list->emplace_back(argv[at]);
  return at;
}

}  // namespace

FireOptions ScanFireOptions(int argc, char* const* argv) {
  FireOptions options;
  options.action = ScanOptions(argc, argv, false, false);
  for (int at = 2; at < argc; ++at) {
    if (qcl::IsOption(argv[at], kSystems)) {
      options.hasSystems = true;
      at = ReadList(argc, argv, at + 1, &options.systems) - 1;
    } else if (qcl::IsOption(argv[at], kValues)) {
      options.hasValues = true;
      options.values = at + 1 < argc ? argv[at + 1] : "";
    }
  }
  return options;
}

ValuesCheck SplitValues(const std::string& text, std::vector<std::string>* values) {
  const size_t equal = text.find('=');
  if (equal == std::string::npos) return ValuesCheck::kNoEqual;
  if (strcasecmp(text.substr(0, equal).c_str(), "value") != 0) return ValuesCheck::kNotValue;
  if (equal + 1 == text.size()) return ValuesCheck::kEmpty;
  size_t from = equal + 1;
  for (;;) {
    const size_t comma = text.find(',', from);
    values->push_back(
        text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return ValuesCheck::kValid;
}

std::vector<std::string> ScanTypeCodes(int argc, char* const* argv, bool* given) {
  std::vector<std::string> codes;
  *given = false;
  for (int at = 2; at < argc; ++at) {
    if (!qcl::IsOption(argv[at], kTypes)) continue;
    *given = true;
    at = ReadList(argc, argv, at + 1, &codes) - 1;
  }
  return codes;
}

}  // namespace qcl::task
