#include "qcltask/options.h"

#include <strings.h>

#include "qclcore/step.h"

namespace qcl::task {
namespace {

constexpr qcl::OptionName kName = {"-n", "--name"};
constexpr qcl::OptionName kType = {"-t", "--type"};
constexpr qcl::OptionName kDetail = {"-d", "--detailtextname"};
constexpr qcl::OptionName kForce = {"-f", "--force"};
constexpr qcl::OptionName kProperties = {"-p", "--property", "--properties"};

// The items from first on up to an entry beginning with '-'; false at an item without '='.
bool ReadItems(int argc, char* const* argv, int first, std::vector<Property>* items) {
  for (int at = first; at < argc && argv[at][0] != '-'; ++at) {
    const std::string item = argv[at];
    const size_t equal = item.find('=');
    if (equal == std::string::npos) return false;
    if (equal == 0) continue;  // no name
    items->push_back({item.substr(0, equal), item.substr(equal + 1)});
  }
  return true;
}

}  // namespace

Options ScanOptions(int argc, char* const* argv, bool withForce, bool withProperties) {
  Options options;
  bool listRead = false;
  for (int at = 2; at < argc; ++at) {
    const char* entry = argv[at];
    const bool hasValue = at + 1 < argc;
    if (qcl::IsOption(entry, kName)) {
      options.hasName = hasValue;
      options.name = hasValue ? argv[at + 1] : "";
    } else if (qcl::IsOption(entry, kType)) {
      options.hasType = hasValue;
      options.type = hasValue ? argv[at + 1] : "";
    } else if (qcl::IsOption(entry, kDetail)) {
      options.hasDetail = hasValue;
      options.detail = hasValue ? argv[at + 1] : "";
    } else if (withForce && qcl::IsOption(entry, kForce)) {
      options.force = true;
    } else if (withProperties && qcl::IsOption(entry, kProperties)) {
      options.hasProperties = true;
      if (!listRead && hasValue) {
        listRead = true;
        options.itemWithoutEqual = !ReadItems(argc, argv, at + 1, &options.properties);
      }
      listRead = true;
    }
  }
  return options;
}

bool IsNamed(const Property& item, const char* first, const char* second) {
  return strcasecmp(item.name.c_str(), first) == 0 ||
         (second != nullptr && strcasecmp(item.name.c_str(), second) == 0);
}

}  // namespace qcl::task
