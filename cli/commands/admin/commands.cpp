// The fourteen commands' options and the pairs each builds from them, in the order of the
// commands' tables.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qcladmin/admin.h"

namespace qcladmin {

namespace {

// The property keys of the edit commands, tested in this order; members for groups only.
std::vector<PropertyKey> PropertyKeys(bool members) {
  std::vector<PropertyKey> keys = {
      {{"permissions"}, "-PN", "Value specified for permissions is invalid", "082E@S", 1},
      {{"applications"}, "-AN", "Value specified for applications is invalid", "083E@S", 1},
      {{"navigatorviews", "navigator views", "views"},
       "-NV",
       "Value specified for navigatorviews is invalid",
       "084E@S",
       1},
      {{"memberof", "member of"}, "-MO", "Value specified for memberof is invalid", "085E@S", 1}};
  if (members)
    keys.insert(keys.begin() + 1,
                {{"members"}, "-MS", "Value specified for members is invalid", "082E@S", 1});
  return keys;
}

// Which pair a rule of a user or group command adds, and when.
enum class Add {
  kHost,        // HN: the server, else "localhost"
  kProperties,  // the property pairs, as given
  kRequired,    // the id: its value; missing or empty, "090E@S" and code 6
  kValue,       // when the value is not empty
  kGiven,       // when the option was given, even with an empty value
  kSwitch,      // the pair alone, when the switch was given
};
struct Rule {
  Add add;
  const char* code = nullptr;
  const char* key = nullptr;
};

// What the edit commands require: the id and at least one change.
struct Edit {
  const char* idKey;
  std::vector<const char*> changes;
  const char* trace;
};

// The user and group commands' pairs: CM with the tool command, the rules' pairs in order,
// LU with the user id when it is not empty.
Built UserCommand(int argc, char** argv, const std::vector<Option>& options,
                  const std::vector<PropertyKey>* keys, const char* toolCommand, int operation,
                  const std::vector<Rule>& rules, const Edit* edit = nullptr) {
  Scanned scanned = ScanOptions(argc, argv, WithLogon(options), ValueScan::kWithValue, keys);
  std::vector<std::string> pairs = {Pair("-CM", toolCommand)};
  for (const Rule& rule : rules) {
    switch (rule.add) {
      case Add::kHost:
        pairs.push_back(HostPair(scanned));
        break;
      case Add::kProperties:
        pairs.insert(pairs.end(), scanned.propertyPairs.begin(), scanned.propertyPairs.end());
        break;
      case Add::kRequired:
        RequireValue(&scanned, rule.code, rule.key,
                     std::string_view(rule.key) == "i" ? "-i|--id option missing"
                                                       : "-g|--gid option missing",
                     &pairs);
        break;
      case Add::kValue:
        AddValue(scanned, rule.code, rule.key, &pairs);
        break;
      case Add::kGiven:
        AddGiven(scanned, rule.code, rule.key, &pairs);
        break;
      case Add::kSwitch:
        AddSwitch(scanned, rule.code, rule.key, &pairs);
        break;
    }
  }
  AddValue(scanned, "-LU", "u", &pairs);
  if (edit != nullptr) {
    bool changed = scanned.propertiesGiven;
    for (const char* key : edit->changes) changed = changed || scanned.Given(key);
    if (scanned.Value(edit->idKey).empty() || !changed) scanned.Fail(edit->trace, "080E@S", 6);
  }
  return {scanned, pairs, runUserAndGroupCommand, operation};
}

const Option kId = {"i", Kind::kValue, "-i", "--id"};
const Option kGroupId = {"g", Kind::kValue, "-g", "--gid"};
const Option kName = {"n", Kind::kValue, "-n", "--name"};
const Option kDistinguishedName = {"dn", Kind::kValue, "-dn", "--distname"};
const Option kDescription = {"d", Kind::kValue, "-d", "--desc"};
const Option kBase = {"b", Kind::kValue, "-b", "--base"};
const Option kForce = {"f", Kind::kSwitch, "-f", "--force"};
const std::vector<Option> kViews = {{"p", Kind::kSwitch, "-p", "--permissions"},
                                    {"a", Kind::kSwitch, "-a", "--applications"},
                                    {"v", Kind::kSwitch, "-v", "--views"},
                                    {"o", Kind::kSwitch, "-o", "--memberof"}};
const std::vector<Rule> kViewPairs = {{Add::kSwitch, "-VP vP", "p"},
                                      {Add::kSwitch, "-VP vA", "a"},
                                      {Add::kSwitch, "-VP vV", "v"},
                                      {Add::kSwitch, "-VP vO", "o"}};

// newmember: creates a user.
Built NewMember(int argc, char** argv) {
  return UserCommand(argc, argv, {kId, kName, kDistinguishedName, kDescription, kBase}, nullptr,
                     "newmember", 0,
                     {{Add::kHost},
                      {Add::kRequired, "-NI", "i"},
                      {Add::kValue, "-BU", "b"},
                      {Add::kValue, "-NN", "n"},
                      {Add::kValue, "-DN", "dn"},
                      {Add::kValue, "-ND", "d"}});
}

// newteam: creates a user group.
Built NewTeam(int argc, char** argv) {
  return UserCommand(argc, argv, {kGroupId, kName, kDescription, kBase}, nullptr, "creategroup", 0,
                     {{Add::kHost},
                      {Add::kRequired, "-NI", "g"},
                      {Add::kValue, "-BU", "b"},
                      {Add::kValue, "-NN", "n"},
                      {Add::kValue, "-ND", "d"}});
}

// showmember and showteam: show a user or a user group.
Built ShowMember(int argc, char** argv) {
  std::vector<Option> options = kViews;
  options.push_back(kId);
  std::vector<Rule> rules = {{Add::kHost}, {Add::kRequired, "-VI", "i"}};
  rules.insert(rules.end(), kViewPairs.begin(), kViewPairs.end());
  return UserCommand(argc, argv, options, nullptr, "showmember", 3, rules);
}
Built ShowTeam(int argc, char** argv) {
  std::vector<Option> options = kViews;
  options.push_back(kGroupId);
  options.push_back({"b", Kind::kSwitch, "-b", "--members"});
  std::vector<Rule> rules = {{Add::kHost}, {Add::kRequired, "-VI", "g"}};
  rules.insert(rules.end(), kViewPairs.begin(), kViewPairs.end());
  rules.push_back({Add::kSwitch, "-VP vM", "b"});
  return UserCommand(argc, argv, options, nullptr, "viewgroup", 3, rules);
}

// dropmember and dropteam: delete a user or a user group.
Built DropMember(int argc, char** argv) {
  return UserCommand(argc, argv, {kId, kForce}, nullptr, "dropmember", 1,
                     {{Add::kHost}, {Add::kRequired, "-DI", "i"}, {Add::kSwitch, "-FA", "f"}});
}
Built DropTeam(int argc, char** argv) {
  return UserCommand(argc, argv, {kGroupId, kForce}, nullptr, "deletegroup", 1,
                     {{Add::kHost}, {Add::kRequired, "-DI", "g"}, {Add::kSwitch, "-FA", "f"}});
}

// altermember: edits a user.
Built AlterMember(int argc, char** argv) {
  static const std::vector<PropertyKey> keys = PropertyKeys(false);
  static const Edit edit = {"i", {"n", "dn", "d"}, "The required options has not been specified."};
  return UserCommand(argc, argv,
                     {kId,
                      kName,
                      kDistinguishedName,
                      kDescription,
                      kForce,
                      {"p", Kind::kProperties, "-p", "-property", "--properties"}},
                     &keys, "altermember", 4,
                     {{Add::kProperties},
                      {Add::kHost},
                      {Add::kValue, "-ID", "i"},
                      {Add::kGiven, "-UN", "n"},
                      {Add::kGiven, "-DN", "dn"},
                      {Add::kGiven, "-UD", "d"},
                      {Add::kSwitch, "-FA", "f"}},
                     &edit);
}

// alterteam: edits a user group.
Built AlterTeam(int argc, char** argv) {
  static const std::vector<PropertyKey> keys = PropertyKeys(true);
  static const Edit edit = {"g", {"n", "d"}, "The required options has not been specified"};
  return UserCommand(argc, argv,
                     {kGroupId,
                      kName,
                      kDescription,
                      kForce,
                      {"p", Kind::kProperties, "-p", "--property", "--properties"}},
                     &keys, "editgroup", 4,
                     {{Add::kProperties},
                      {Add::kHost},
                      {Add::kGiven, "-UN", "n"},
                      {Add::kGiven, "-UD", "d"},
                      {Add::kSwitch, "-FA", "f"},
                      {Add::kValue, "-ID", "g"}},
                     &edit);
}

// The history commands' pairs: HN, PN with the type, the command's own pairs in order (each
// when its value is not empty), LU; the type is required, and the object but for
// archenumsets.
Built History(int operation, int argc, char** argv, const std::vector<Option>& options,
              std::vector<std::pair<const char*, const char*>> own, const char* missingType,
              bool objectRequired) {
  Scanned scanned = ScanOptions(argc, argv, WithLogon(options), ValueScan::kAfterValue);
  std::vector<std::string> pairs = {HostPair(scanned)};
  AddValue(scanned, "-PN", "t", &pairs);
  for (const auto& [code, key] : own) AddValue(scanned, code, key, &pairs);
  AddValue(scanned, "-LU", "u", &pairs);
  if (scanned.Value("t").empty())
    scanned.Fail("The -t|--type option must be specified.", missingType, 1);
  else if (objectRequired && scanned.Value("o").empty())
    scanned.Fail("The -o|--object option must be specified.", "090E@S", 1);
  return {scanned, pairs, runHistoryConfigurationCommand, operation};
}

const Option kType = {"t", Kind::kValue, "-t", "--type"};
const Option kObjects = {"o", Kind::kList, "-o", "--object"};
const Option kServers = {"n", Kind::kList, "-n", "--halvexname"};

// archenumsets: lists the attribute groups of a product type.
Built ArchEnumSets(int argc, char** argv) {
  return History(1, argc, argv, {kType}, {}, "090E@S", false);
}

// archshowset: shows one attribute group.
Built ArchShowSet(int argc, char** argv) {
  return History(2, argc, argv, {kType, {"o", Kind::kValue, "-o", "--object"}}, {{"-GN", "o"}},
                 "089E@S", true);
}

// archenable: configures history collection for attribute groups.
Built ArchEnable(int argc, char** argv) {
  return History(
      3, argc, argv,
      {kType,
       kObjects,
       {"c", Kind::kValue, "-c", "--collectioninterval"},
       {"l", Kind::kValue, "-l", "--collectionlocation"},
       {"i", Kind::kValue, "-i", "--warehouseinterval"},
       {"d", Kind::kValue, "-d", "--summarizationdetails"},
       {"p", Kind::kValue, "-p", "--pruningdetails"}},
      {{"-GN", "o"}, {"-CI", "c"}, {"-CL", "l"}, {"-WI", "i"}, {"-SD", "d"}, {"-PD", "p"}},
      "089E@S", true);
}

// archdisable: removes that configuration.
Built ArchDisable(int argc, char** argv) {
  return History(4, argc, argv, {kType, kObjects}, {{"-GN", "o"}}, "089E@S", true);
}

// archlaunch and archhalt: start and stop history collection on monitoring servers.
Built ArchLaunch(int argc, char** argv) {
  return History(5, argc, argv, {kType, kObjects, kServers}, {{"-GN", "o"}, {"-TN", "n"}}, "089E@S",
                 true);
}
Built ArchHalt(int argc, char** argv) {
  return History(6, argc, argv, {kType, kObjects, kServers}, {{"-GN", "o"}, {"-TN", "n"}}, "089E@S",
                 true);
}

struct Entry {
  const char* name;
  Built (*build)(int argc, char** argv);
};
const Entry kCommands[] = {
    {"newmember", &NewMember},       {"altermember", &AlterMember}, {"showmember", &ShowMember},
    {"dropmember", &DropMember},     {"newteam", &NewTeam},         {"alterteam", &AlterTeam},
    {"showteam", &ShowTeam},         {"dropteam", &DropTeam},       {"archenable", &ArchEnable},
    {"archdisable", &ArchDisable},   {"archlaunch", &ArchLaunch},   {"archhalt", &ArchHalt},
    {"archenumsets", &ArchEnumSets}, {"archshowset", &ArchShowSet}};

}  // namespace

const std::vector<std::string>& CommandNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Entry& entry : kCommands) all.emplace_back(entry.name);
    return all;
  }();
  return names;
}

Built BuildCommand(std::string_view name, int argc, char** argv) {
  for (const Entry& entry : kCommands)
    if (name == entry.name) return entry.build(argc, argv);
  Built none;
  none.scanned.Fail("No such command", "090E@S", 1);
  return none;
}

int RunNamedCommand(std::string_view name, int argc, char** argv, char** request, char* done,
                    char* query) {
  const Built built = BuildCommand(name, argc, argv);
  return RunCommand(built.scanned, built.pairs, built.launcher, built.operation, request, done,
                    query);
}

}  // namespace qcladmin
