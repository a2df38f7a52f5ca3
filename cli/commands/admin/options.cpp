// The option scans of the user, group and history-configuration commands, and their pairs.
#include <strings.h>

#include <cctype>
#include <string>
#include <vector>

#include "qcladmin/admin.h"
#include "qfn/ras1.h"

namespace qcladmin {

namespace {

bool Names(const Option& option, const char* word) {
  for (const char* name : {option.shortName, option.longName, option.otherName})
    if (name != nullptr && strcasecmp(word, name) == 0) return true;
  return false;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One property argument: its pair, or the error of its key.
void AddProperty(const char* argument, const std::vector<PropertyKey>& keys, Scanned* scanned) {
  RAS1_DECLARE("QCL");
  const std::string text = Lower(Trimmed(argument));
  for (const PropertyKey& key : keys) {
    for (const char* name : key.names) {
      if (text.rfind(name, 0) != 0) continue;
      const std::string rest =
          Trimmed(std::string_view(text).substr(std::string_view(name).size()));
      if (rest.empty() || rest[0] != '=') {
        scanned->Fail(key.trace, key.message, key.code);
        return;
      }
      scanned->propertyPairs.push_back(Pair(key.pair, Trimmed(std::string_view(rest).substr(1))));
      return;
    }
  }
  scanned->Fail("Value specified for properties is invalid", "081E@S", 6);
}

}  // namespace

std::string Scanned::Value(const std::string& key) const {
  auto found = values.find(key);
  return found != values.end() ? found->second : std::string();
}

void Scanned::Fail(const char* trace, const char* request, int failure) {
  RAS1_DECLARE("QCL");
  RAS1_TRACE(RAS1_ERROR, "%s\n", trace);
  message = request;
  code = failure;
}

std::vector<Option> WithLogon(std::vector<Option> options) {
  options.insert(options.begin(), {{"s", Kind::kValue, "-s", "--server"},
                                   {"u", Kind::kValue, "-u", "--userid"},
                                   {"w", Kind::kValue, "-w", "--password"}});
  return options;
}

Scanned ScanOptions(int argc, char** argv, const std::vector<Option>& options, ValueScan scan,
                    const std::vector<PropertyKey>* keys) {
  Scanned scanned;
  for (int at = 1; at < argc && argv[at] != nullptr; ++at) {
    const Option* option = nullptr;
    for (const Option& candidate : options)
      if (Names(candidate, argv[at])) option = &candidate;
    if (option == nullptr) continue;
    scanned.given.insert(option->key);
    switch (option->kind) {
      case Kind::kSwitch:
        break;
      case Kind::kValue:
        scanned.values[option->key] = at + 1 < argc && argv[at + 1] != nullptr ? argv[at + 1] : "";
        if (scan == ValueScan::kAfterValue) ++at;
        break;
      case Kind::kList: {
        std::string& value = scanned.values[option->key];
        for (; at + 1 < argc && argv[at + 1] != nullptr && argv[at + 1][0] != '-'; ++at)
          value += (value.empty() ? "" : ",") + std::string(argv[at + 1]);
        break;
      }
      case Kind::kProperties:
        scanned.propertiesGiven = true;
        for (; at + 1 < argc && argv[at + 1] != nullptr && argv[at + 1][0] != '-'; ++at)
          if (keys != nullptr) AddProperty(argv[at + 1], *keys, &scanned);
        break;
    }
  }
  // An empty password option stands for one blank, so that the launcher does not ask.
  if (scanned.Given("w") && scanned.Value("w").empty()) scanned.values["w"] = " ";
  return scanned;
}

std::string Pair(const char* code, std::string_view value) {
  return std::string(code) + " v" + std::string(value);
}

std::string HostPair(const Scanned& scanned) {
  const std::string server = scanned.Value("s");
  return Pair("-HN", server.empty() ? "localhost" : server);
}

void AddValue(const Scanned& scanned, const char* code, const char* key,
              std::vector<std::string>* pairs) {
  if (!scanned.Value(key).empty()) pairs->push_back(Pair(code, scanned.Value(key)));
}

void AddGiven(const Scanned& scanned, const char* code, const char* key,
              std::vector<std::string>* pairs) {
  if (scanned.Given(key)) pairs->push_back(Pair(code, scanned.Value(key)));
}

void AddSwitch(const Scanned& scanned, const char* pair, const char* key,
               std::vector<std::string>* pairs) {
  if (scanned.Given(key)) pairs->emplace_back(pair);
}

void RequireValue(Scanned* scanned, const char* code, const char* key, const char* trace,
                  std::vector<std::string>* pairs) {
  if (scanned->Value(key).empty())
    scanned->Fail(trace, "090E@S", 6);
  else
    pairs->push_back(Pair(code, scanned->Value(key)));
}

}  // namespace qcladmin
