// The NAME=VALUE pairs of newwatch and alterwatch (-p) and their checks.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qcl::situation {

// One pair: the name (the text before the first "=") in upper case, the rest its value.
struct Property {
  std::string name, value;
};

// The entries from index first on up to the first one without "=", each a pair.
std::vector<Property> ReadProperties(int argc, char** argv, int first);
// The pairs with a name: the ones that count as given.
size_t CountProperties(const std::vector<Property>& properties);

// Whether an entry of the command line names an event destination ("TDST"): the checks
// then need the hub's destinations.
bool NamesEventDestination(int argc, char** argv);

// The longest value a column takes after its conversion to UTF-8.
inline constexpr size_t kValueLimit = 2048;

// A column and its new value, in the order the pairs came.
using Assignment = std::pair<std::string, std::string>;

enum class Editor { kNewwatch, kAlterwatch };
struct PropertyCheck {
  int errorCode = 0;  // the first fault's code: 16, 19, 22, 23 (a value too long), 24,
                      // 26 to 32; 0 when every pair passed
  std::string trace;
  // TEXT, PDT, ADVISE, CMD, AUTOSTART and SITINFO as they are to be stored; INTERVAL
  // gives REEV_DAYS and REEV_TIME.
  std::vector<Assignment> columns;
  // The same with DISTRIBUTION where it came: the elements a definition file changes.
  std::vector<Assignment> elements;
  bool distributionGiven = false;
  // newwatch: the DISTRIBUTION value when it holds more than blanks and tabs, else none;
  // alterwatch: the value as given.
  std::optional<std::string> distribution;
  bool otherProperties = false;  // a pair other than DISTRIBUTION was given
};
// The pairs checked in order up to the first fault. destinations: the hub's event
// destination ids, for a SITINFO that names one.
PropertyCheck CheckProperties(const std::vector<Property>& properties, Editor editor,
                              const std::vector<std::string>& destinations);

// "days/HHMMSS" (at most 10 characters): up to 3 digits of days ("0" when none) and the
// time of day. False for anything else.
bool ReadInterval(const std::string& value, std::string* days, std::string* time);

// The text from the console's code page as UTF-8; none when it cannot be converted (on a
// UTF-8 console: when it is not UTF-8) or is longer than kValueLimit bytes.
std::optional<std::string> LocalToUtf8(const std::string& text);

}  // namespace qcl::situation
