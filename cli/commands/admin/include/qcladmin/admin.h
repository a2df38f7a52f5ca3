// The user, group and history-configuration commands: their option scans, the option
// pairs they hand to the outside Java tools, and the two launchers that start the tools.
//
// An option pair is one argument of the tool: "-", two capital letters, a blank, "v" and
// the value ("-HN vlocalhost"), or "-" and the two letters alone for a switch ("-FA").
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qcladmin {

enum class Kind { kValue, kSwitch, kList, kProperties };

// One option of a command; key names it in the scan's result.
struct Option {
  const char* key;
  Kind kind;
  const char* shortName;
  const char* longName;
  const char* otherName = nullptr;
};

// How a value option's scan goes on: with the value itself (the user and group commands,
// so that a value that is an option name also counts as that option), or after it.
enum class ValueScan { kWithValue, kAfterValue };

// A property key of the edit commands: its names, tested in order as the start of the
// argument, its pair and what a property without "=" gives.
struct PropertyKey {
  std::vector<const char*> names;
  const char* pair;
  const char* trace;
  const char* message;
  int code;
};

// The options found on a command line, from argument 1 on, without regard to case.
struct Scanned {
  std::map<std::string, std::string> values;  // value options, lists joined with ","
  std::set<std::string> given;
  std::vector<std::string> propertyPairs;  // in the order given
  bool propertiesGiven = false;
  std::string message;  // the last error's message request, and its code
  int code = 0;

  bool Given(const std::string& key) const { return given.count(key) > 0; }
  std::string Value(const std::string& key) const;
  // Sets the error: a later one replaces an earlier one.
  void Fail(const char* trace, const char* request, int code);
};

// The server, user id and password options every command takes ("s", "u", "w").
std::vector<Option> WithLogon(std::vector<Option> options);

// Scans the options; a password option given with an empty value makes the password one
// blank. keys: the property keys of the edit commands (properties are lower-cased).
Scanned ScanOptions(int argc, char** argv, const std::vector<Option>& options, ValueScan scan,
                    const std::vector<PropertyKey>* keys = nullptr);

// "-XX v<value>", one argument.
std::string Pair(const char* code, std::string_view value);
// "-HN v" and the server, "localhost" when none was given.
std::string HostPair(const Scanned& scanned);

// The pairs of the commands' tables, each added under its condition: the option's value
// when it is not empty, when the option was given (even with an empty value), the switch
// alone when it was given; a required value that is missing or empty traces and sets
// "090E@S" with code 6 instead.
void AddValue(const Scanned& scanned, const char* code, const char* key,
              std::vector<std::string>* pairs);
void AddGiven(const Scanned& scanned, const char* code, const char* key,
              std::vector<std::string>* pairs);
void AddSwitch(const Scanned& scanned, const char* pair, const char* key,
               std::vector<std::string>* pairs);
void RequireValue(Scanned* scanned, const char* code, const char* key, const char* trace,
                  std::vector<std::string>* pairs);

// The tool launchers. They empty the driver's buffer, check the installation (092E to
// 097E, codes 7 and 8, left in the buffer), complete the pairs with -CH, -LU (asking for
// the user name when no user id was given) and -LP (asking for the password when none was
// given), start the tool of the operation on the command's console and return its exit
// status; -1 when it cannot be started, 8 when the input ends at a prompt.
int runUserAndGroupCommand(const std::vector<std::string>& pairs, bool userGiven,
                           const std::string& password, char** request, int operation,
                           const std::string& message);
int runHistoryConfigurationCommand(const std::vector<std::string>& pairs, bool userGiven,
                                   const std::string& password, char** request, int operation,
                                   const std::string& message);

// The launchers' tool classes by operation.
const char* UserToolClass(int operation);
const char* HistoryToolClass(int operation);

// The end of every command's call: done 'Y', query 'N'; with an error its message request
// in the buffer and its code, else the launcher's result.
using Launcher = int (*)(const std::vector<std::string>&, bool, const std::string&, char**, int,
                         const std::string&);
int RunCommand(const Scanned& scanned, const std::vector<std::string>& pairs, Launcher launcher,
               int operation, char** request, char* done, char* query);

// What a command's options give: the scan, the pairs, its launcher and operation.
struct Built {
  Scanned scanned;
  std::vector<std::string> pairs;
  Launcher launcher = nullptr;
  int operation = 0;
};
// The fourteen commands by name, and what one builds from a command line.
const std::vector<std::string>& CommandNames();
Built BuildCommand(std::string_view name, int argc, char** argv);
// The whole call of the named command: its scan, then RunCommand.
int RunNamedCommand(std::string_view name, int argc, char** argv, char** request, char* done,
                    char* query);

}  // namespace qcladmin
