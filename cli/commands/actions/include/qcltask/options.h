// The command line of the action-definition commands: the name, type and detail text
// options, the force option and the property items.
#pragma once

#include <string>
#include <vector>

namespace qcl::task {

// One name=value item of the property list; the value may be empty and hold '='.
struct Property {
  std::string name;
  std::string value;
};

struct Options {
  bool hasName = false;
  std::string name;
  bool hasType = false;
  std::string type;
  bool hasDetail = false;
  std::string detail;
  bool force = false;
  bool hasProperties = false;        // a property option was given, its list maybe empty
  bool itemWithoutEqual = false;     // an item without '=' ended the list's reading
  std::vector<Property> properties;  // in order, those with an empty name dropped
};

// The entries from index 2 on. An option with a value takes the next entry as it stands,
// and the scan goes on with that entry, so a value that is an option's form is read as
// that option too; an option as the last entry has no value and counts as not given.
// Unknown entries are skipped; a repeated option keeps its last value. The first property
// option (withProperties) before the last entry opens the list: the entries after it up
// to one beginning with '-'; a property option as the last entry opens an empty list.
Options ScanOptions(int argc, char* const* argv, bool withForce, bool withProperties);

// Whether the item's name is one of the two (any case; second may be null).
bool IsNamed(const Property& item, const char* first, const char* second = nullptr);

}  // namespace qcl::task
