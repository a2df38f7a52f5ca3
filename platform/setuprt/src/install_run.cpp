// The stand-in runtime's run and removal.
#include "install_run.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "qfn/path.h"
#include "qfn/regular_file.h"
#include "qreg/registry.h"
#include "qreg/transaction.h"
#include "qsvc/service_control.h"

namespace setuprt {

namespace {

// Applies an installer descriptor to the registry and the service records, and takes it out again.
// Both entry points read the file into flat Line records through ReadIni and check the identity,
// whose product, version and task form the key path. RunInstall first substitutes tokens and
// checks every service without writing, then makes its changes inside one transaction; RunRemoval
// opens no transaction. Messages go to the report callback, with true for refusals and failures. A
// result of 0 is success, 1 refused input, 2 a registry failure and 3 a service that runs or could
// not be created.
constexpr char kEnvPathKey[] = "SOFTWARE\\Quendal\\QFN_ENVPATH";

struct Line {
  std::string section;  // the header's text without its brackets, or empty
  std::string name;
  std::string value;
};

// Carriage returns count as blanks, so a file with CRLF line ends reads like one with plain
// newlines.
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The NAME=VALUE lines of the file with their sections; false (reported) for a file that is
// not a readable regular file or passes a cap.
bool ReadIni(const std::string& path, std::vector<Line>* lines, const Report& report) {
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) {
    report("refused: " + path + " cannot be read", true);
    return false;
  }
  std::string section, line;
  size_t total = 0;
  int c = 0;
  // Handles one collected line and empties the buffer for the next; false only when the cap on
  // values is reached. A header changes the section for the lines that follow it.
  auto finish = [&]() {
    std::string text = Trim(line);
    line.clear();
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
      section = text.substr(1, text.size() - 2);
      return true;
    }
    size_t equals = text.find('=');
    // Empty lines, lines that start with a semicolon and lines without an equals sign are passed
    // over without a message.
    if (text.empty() || text[0] == ';' || equals == std::string::npos) return true;
    if (lines->size() >= kValueCap) {
      report("refused: " + path + " holds over 4096 values", true);
      return false;
    }
    // Splits at the first equals sign, so "A = b=c" gives the name A and the value "b=c".
    lines->push_back({section, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))});
    return true;
  };
  while ((c = std::fgetc(file.get())) != EOF) {
    if (++total > kFileCap) {
      report("refused: " + path + " passes 4 MiB", true);
      return false;
    }
    if (c == '\n') {
      if (!finish()) return false;
      continue;
    }
    // Checked before the character is added, so a line never grows past the cap in memory.
    if (line.size() >= kLineCap) {
      report("refused: a line of " + path + " passes 64 KiB", true);
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  // The last line may lack its newline and is still in the buffer here.
  return finish();
}

// These texts become parts of a registry path, so a backslash in one would change which key is
// meant.
bool IsIdentifier(const std::string& text) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// Each "@NAME@" of the tokens replaced by its value, the name without regard to case.
std::string Substitute(const std::string& text, const std::map<std::string, std::string>& tokens) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find('@', at);
    size_t close = open == std::string::npos ? open : text.find('@', open + 1);
    // Without a pair of signs left, the rest is copied as it stands.
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    auto found = tokens.find(Upper(text.substr(open + 1, close - open - 1)));
    // An unknown name stays in the text, and its closing sign is tried as the next opening one. In
    // "a@b@BINPATH@" the name b is unknown, so "a@b" is copied and the scan goes on at the second
    // sign, where BINPATH is found.
    if (found == tokens.end()) {
      out += text.substr(at, close - at);
      at = close;
      continue;
    }
    // The scan goes on behind the closing sign, so a value that itself holds "@NAME@" is not
    // substituted again.
    out += text.substr(at, open - at) + found->second;
    at = close + 1;
  }
  return out;
}

// Lets unique_ptr close the key on each way out of a function; it does not call the deleter for a
// null key.
struct KeyCloser {
  void operator()(QREG_Key* key) const { QREG_CloseKey(key); }
};
using Key = std::unique_ptr<QREG_Key, KeyCloser>;

Key CreateKey(const std::string& path) {
  QREG_HKEY key = nullptr;
  return QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), &key) == QREG_SUCCESS ? Key(key)
                                                                                     : nullptr;
}

// The length includes the terminating zero, which is stored with the text.
bool SetText(QREG_Key* key, const std::string& name, const std::string& value, uint32_t type) {
  return QREG_SetValue(key, name.c_str(), type, value.c_str(),
                       static_cast<uint32_t>(value.size() + 1)) == QREG_SUCCESS;
}

struct Identity {
  std::string product, version, task, description;
};

bool ReadIdentity(const std::vector<Line>& ini, Identity* identity, const Report& report) {
  for (const Line& line : ini) {
    if (Upper(line.section) != "IDENTITY") continue;
    std::string name = Upper(line.name);
    // A name given twice keeps its last value, and names other than these four are passed over.
    if (name == "ZELPROD") identity->product = line.value;
    if (name == "ZELVERS") identity->version = line.value;
    if (name == "ZELTASK") identity->task = line.value;
    if (name == "ZELDESC") identity->description = line.value;
  }
  // The description is left out of this check, since it takes no part in the key path.
  for (const auto& [what, text] :
       {std::pair<const char*, const std::string&>{"product code", identity->product},
        {"version", identity->version},
        {"task", identity->task}}) {
    if (!IsIdentifier(text)) {
      report(std::string("refused: the ") + what + " \"" + text +
                 "\" is not 1 to 32 of A-Z a-z 0-9 _ -",
             true);
      return false;
    }
  }
  return true;
}

// Product abc, version 100, task t1 and leaf Environment give
// SOFTWARE\Quendal\abc\100\t1\Environment. RunInstall and RunRemoval both build their paths here,
// so a removal finds the keys of the run.
std::string ComponentKey(const Identity& identity, const char* leaf) {
  return "SOFTWARE\\Quendal\\" + identity.product + "\\" + identity.version + "\\" + identity.task +
         "\\" + leaf;
}

}  // namespace

int RunInstall(const std::string& ini, const std::string& settingsFile, const Report& report) {
  std::vector<Line> generated, settings;
  if (!ReadIni(ini, &generated, report) || !ReadIni(settingsFile, &settings, report)) return 1;
  Identity identity;
  if (!ReadIdentity(generated, &identity, report)) return 1;
  const std::string home = qfn::HomeDirectory();
  std::map<std::string, std::string> tokens = {
      {"BINPATH", home + "/bin"}, {"LOGPATH", home + "/logs"},       {"ZELPROD", identity.product},
      {"ZELTASK", identity.task}, {"ZELDESC", identity.description}, {"PROTOCOL", ""}};
  // The settings come after the built-in tokens and replace those of the same name, whatever
  // section they stand in. PROTOCOL starts out empty, so @PROTOCOL@ vanishes unless the settings
  // give it a value.
  for (const Line& line : settings) tokens[Upper(line.name)] = line.value;

  // The Environment key: every [Local Settings] value, the last winning.
  std::map<std::string, std::string> values;
  std::map<std::string, bool> expandable;
  std::map<std::string, std::string> envPath;
  std::vector<std::string> serviceSections;
  for (const Line& line : generated) {
    const std::string section = Upper(line.section);
    if (section == "LOCAL SETTINGS") {
      const std::string name = Upper(line.name);
      // A line NAME.TYPE tells how NAME is stored and is not a value itself. It may stand before
      // or after NAME, because the types are looked up only once all lines are read. A name of
      // just ".TYPE" is too short for this and stays an ordinary value.
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".TYPE") == 0) {
        expandable[line.name.substr(0, line.name.size() - 5)] =
            Upper(line.value) == "REG_EXPAND_SZ";
        continue;
      }
      values[line.name] = Substitute(line.value, tokens);
    } else if (section == "REG:QFN_ENVPATH") {
      envPath[line.name] = Substitute(line.value, tokens);
    } else if (section == "SERVICES") {
      // Only the section's name is kept; its fields are gathered below, so that section may stand
      // anywhere in the file.
      serviceSections.push_back(line.value);
    }
  }
  // The services are checked before anything is written.
  struct Service {
    std::string name, label, image;
    uint32_t start = qsvc::kStartDemand;
  };
  std::vector<Service> services;
  for (const std::string& sectionName : serviceSections) {
    std::map<std::string, std::string> fields;
    for (const Line& line : generated)
      if (Upper(line.section) == Upper(sectionName))
        fields[Upper(line.name)] = Substitute(line.value, tokens);
    Service service;
    service.name = fields["NAME"];
    if (!qsvc::IsServiceName(service.name)) {
      report("refused: the service name \"" + service.name + "\" of [" + sectionName +
                 "] is not one a service can have",
             true);
      return 1;
    }
    service.label = fields["LABEL"].empty() ? service.name : fields["LABEL"];
    std::string program = qfn::NativePath(fields["PATH"]);
    if (!fields["SERVICE"].empty()) program += "/" + fields["SERVICE"];
    std::string resolved;
    // The containment check works on the path as resolved, and that resolved form is what gets
    // registered, so the path checked is the path recorded.
    if (!qfn::ResolveUnder(program, home, &resolved)) {
      report("refused: the program " + program + " lies outside the install home", true);
      return 1;
    }
    // The path goes unquoted to the front of a command line, where a blank would end it and a
    // quote would change how it is split.
    if (resolved.find_first_of(" \t\"'\\") != std::string::npos) {
      report("refused: the program path " + resolved + " holds a blank, quote or backslash", true);
      return 1;
    }
    service.image = resolved;
    // Added after the check above, so the parameters may hold blanks and quotes.
    if (!fields["STARTUPPARMS"].empty()) service.image += " " + fields["STARTUPPARMS"];
    // Any START other than 2 or AUTO, a missing one included, gives a service started on demand.
    service.start = fields["START"] == "2" || Upper(fields["START"]) == "AUTO"
                        ? qsvc::kStartAutomatic
                        : qsvc::kStartDemand;
    services.push_back(service);
  }

  // Every registry change of the run (the services' keys included) is written and synced
  // once, at its end; a run refused or failed on the way leaves the registry as it was.
  qreg::Transaction transaction;
  if (!transaction.begun()) {
    report("failed: the registry cannot take the run's changes as one", true);
    return 2;
  }
  const std::string environment = ComponentKey(identity, "Environment");
  // Clears the values of an earlier run, so names dropped from the descriptor do not linger. On a
  // first install there is no such key, so the result is not looked at.
  QREG_DeleteTree(QREG_HKEY_LOCAL_MACHINE, environment.c_str());
  Key key = CreateKey(environment);
  if (!key) {
    report("failed: " + environment + " cannot be created", true);
    return 2;
  }
  for (const auto& [name, value] : values) {
    // A name without a type line gets a false entry here and is stored as plain text.
    if (!SetText(key.get(), name, value, expandable[name] ? QREG_EXPAND_SZ : QREG_SZ)) {
      report("failed: " + name + " not written", true);
      return 2;
    }
  }
  report("Environment: " + std::to_string(values.size()) + " values", false);
  if (!CreateKey(ComponentKey(identity, "Configuration"))) report("Configuration key failed", true);
  if (!envPath.empty()) {
    Key paths = CreateKey(kEnvPathKey);
    for (const auto& [name, value] : envPath)
      if (!paths || !SetText(paths.get(), name, value, QREG_SZ))
        report("failed: QFN_ENVPATH " + name + " not written", true);
  }
  for (const Service& service : services) {
    // A service already registered is deleted and created anew, but only when it is not running;
    // the return leaves the transaction uncommitted.
    if (qsvc::Lookup(service.name)) {
      auto status = qsvc::QueryStatus(service.name);
      if (status && status->current_state != qsvc::kStopped) {
        report("refused: the service " + service.name + " runs", true);
        return 3;
      }
      qsvc::Delete(service.name);
    }
    uint32_t error = qsvc::Create(service.name, service.label, service.image, service.start);
    if (error != 0) {
      report("failed: the service " + service.name + " not created, error " + std::to_string(error),
             true);
      return 3;
    }
    report("service " + service.name + " created", false);
  }
  // Reached only when no step above returned early; until here the run's changes are not final.
  if (!transaction.Commit()) {
    report("failed: the registry changes were not written", true);
    return 2;
  }
  return 0;
}

int RunRemoval(const std::string& ini, bool removeServices, const Report& report) {
  std::vector<Line> generated;
  if (!ReadIni(ini, &generated, report)) return 1;
  Identity identity;
  bool named = false;
  for (const Line& line : generated) named = named || Upper(line.section) == "IDENTITY";
  if (!named) {
    // A descriptor without identity was never installed by a run: nothing to remove.
    report("nothing installed for " + ini, false);
    return 0;
  }
  if (!ReadIdentity(generated, &identity, report)) return 1;
  std::vector<std::string> names;
  for (const Line& line : generated) {
    const std::string section = Upper(line.section);
    if (section == "SERVICES") {
      for (const Line& field : generated)
        if (Upper(field.section) == Upper(line.value) && Upper(field.name) == "NAME")
          names.push_back(field.value);
    }
  }
  if (removeServices) {
    // Every service is checked before the first deletion, so a running one refuses the removal
    // while all keys are still there.
    for (const std::string& name : names) {
      auto status = qsvc::QueryStatus(name);
      if (status && status->current_state != qsvc::kStopped) {
        report("refused: the service " + name + " runs", true);
        return 3;
      }
    }
  }
  QREG_DeleteTree(QREG_HKEY_LOCAL_MACHINE, ComponentKey(identity, "Environment").c_str());
  QREG_DeleteTree(QREG_HKEY_LOCAL_MACHINE, ComponentKey(identity, "Configuration").c_str());
  QREG_HKEY paths = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kEnvPathKey, QREG_KEY_ALL_ACCESS, &paths) ==
      QREG_SUCCESS) {
    // Takes over the open key, which is then closed at the end of the block.
    Key closer(paths);
    // The key's path holds no product name, so other products may keep values in it; only the
    // names this descriptor lists are deleted, not the key.
    for (const Line& line : generated)
      if (Upper(line.section) == "REG:QFN_ENVPATH") QREG_DeleteValue(paths, line.name.c_str());
  }
  // When the caller keeps the services, they are neither checked above nor deleted here, but the
  // product's keys are gone all the same.
  if (removeServices)
    for (const std::string& name : names) qsvc::Delete(name);
  report("removed " + identity.product, false);
  return 0;
}

}  // namespace setuprt
