// setupwebhub: adds, changes, removes or shows one ODBC data source of the portal server on
// this host, first in its qpsrzd.ini and then, once the user confirmed the file's change,
// in its Environment registry key. All the work is done in the first call; nothing goes
// to the hub.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qclcore/connection.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qplcli/deploy_util.h"
#include "qplcli/webhub_steps.h"
#include "qplcli/webhub_store.h"

namespace {

namespace webhub = qplcli::webhub;
using webhub::Property;

struct Options {
  std::string base;
  std::string name;
  bool remove = false;
  bool view = false;
  bool force = false;
  std::vector<std::string> properties;
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int at = 2; at < argc && argv[at] != nullptr; ++at) {
    const char* next = at + 1 < argc ? argv[at + 1] : nullptr;
    if (qcl::IsOption(argv[at], {"-d", "--directory"})) {
      if (next != nullptr) options.base += next;
    } else if (qcl::IsOption(argv[at], {"-s", "--datasource"})) {
      if (next != nullptr) options.name += next;
    } else if (qcl::IsOption(argv[at], {"-r", "--remove"})) {
      options.remove = true;
    } else if (qcl::IsOption(argv[at], {"-v", "--view"})) {
      options.view = true;
    } else if (qcl::IsOption(argv[at], {"-f", "--force"})) {
      options.force = true;
    }
  }
  qplcli::collectOptionValues(argc, argv, {"-p", "--property", "--properties"}, &options.properties,
                              false);
  return options;
}

// Words naming UID or PWD are traced as "[UID=*]" or "[PWD=*]", other secret-named
// words with their value masked.
void TraceArguments(int argc, char** argv) {
  RAS1_DECLARE("QCL");
  for (int at = 0; at < argc && argv[at] != nullptr; ++at) {
    const std::string_view word = argv[at];
    std::string shown(word);
    if (word.find("PWD") != std::string_view::npos) {
      shown = "PWD=*";
    } else if (word.find("UID") != std::string_view::npos) {
      shown = "UID=*";
    } else {
      std::string key, value;
      if (webhub::SplitKeyValue(word, &key, &value) && qfn::IsSecretName(key))
        shown = key + "=" + qfn::MaskSecret(value);
    }
    RAS1_TRACE(RAS1_DETAIL, "   arg = [%s]", shown.c_str());
  }
}

std::string Shown(std::string_view word) {
  return word.substr(0, 4) == "PWD=" ? "PWD=*" : std::string(word);
}

void Leave(char** request, const char* id, const std::vector<std::string>& parameters) {
  qcl::LeaveText(request, qcl::MessageRequest(id, 'S', parameters));
}

// The user's properties; 0, else 6 with 021E naming the last malformed one.
int ReadProperties(const Options& options, std::vector<Property>* properties, char** request) {
  std::optional<std::string> malformed;
  for (const std::string& word : options.properties) {
    std::optional<Property> property = webhub::ReadProperty(word);
    if (!property || !webhub::FitsConnectionText(word)) {
      malformed = word;
      continue;
    }
    properties->push_back(*property);
  }
  if (malformed) {
    Leave(request, "021E", {Shown(*malformed)});
    return 6;
  }
  return 0;
}

// The first PWD property with a value, when it is a cipher tag, taken in clear.
int TakePasswordInClear(std::vector<Property>* properties, char** request) {
  for (Property& property : *properties) {
    if (property.key != "PWD" || property.value.empty()) continue;
    if (property.value.size() > 4 && property.value.compare(0, 4, "{AES") == 0) {
      std::string clear;
      if (webhub::Decipher(property.value, &clear, request) != 0) return 8;
      property.value = clear;
      property.word = "PWD=" + property.value;
      if (!webhub::FitsConnectionText(property.value)) {
        Leave(request, "021E", {"PWD=*"});
        return 6;
      }
    }
    break;
  }
  return 0;
}

struct FileStep {
  const Options& options;
  const std::vector<Property>& properties;
  const std::string& path;
  char** request;
  bool followUp = false;  // the user confirmed the file's change

  // Confirms, writes and reports the operation.
  int Write(webhub::Operation operation, const std::vector<std::string>& lines) {
    if (!webhub::Confirm(operation, path, options.name, properties, options.force)) return 0;
    followUp = true;
    if (webhub::WriteConfigFile(path, lines) != 0) {
      const char* failed = operation == webhub::kRemove   ? "019E"
                           : operation == webhub::kUpdate ? "011E"
                                                          : "014E";
      Leave(request, failed, {options.name, path});
      return 8;
    }
    if (operation == webhub::kRemove) {
      Leave(request, "007I", {path, options.name});
    } else {
      Leave(request, operation == webhub::kUpdate ? "010I" : "013I",
            {options.name, path, webhub::PropertiesText(properties)});
    }
    return 0;
  }

  int Run() {
    const std::optional<std::string> text = webhub::ReadConfigFile(path);
    if (!text) {
      Leave(request, "020E", {path});
      return 8;
    }
    std::vector<std::string> lines = webhub::SplitLines(*text);
    std::string list;
    if (!webhub::FindKeyLine(lines, webhub::kSlotListKey, &list)) {
      qcl::LeaveText(request, "099E@S");
      return 8;
    }
    const std::vector<std::string> words = webhub::SlotListWords(list);
    const bool changing = !options.remove && !options.view;
    struct Used {
      size_t line;
      std::string text;
    };
    std::vector<Used> used;
    long nextFree = 1;
    for (const std::string& slot : words) {
      if (!webhub::IsSlotName(slot)) continue;
      std::string tag;
      const std::optional<size_t> line = webhub::FindKeyLine(lines, slot, &tag);
      if (!line) continue;
      if (changing) nextFree = webhub::NextFreeSlot(slot, nextFree, words);
      std::string clear;
      if (webhub::Decipher(tag, &clear, request) != 0) return 8;
      used.push_back({*line, clear});
    }
    bool found = false;
    bool write = false;
    webhub::Operation operation = webhub::kAdd;
    for (Used& slot : used) {
      const webhub::MergeOutcome merged =
          webhub::Merge(&slot.text, options.name, properties, options.remove, options.view);
      if (!merged.matched) continue;
      found = true;
      if (options.remove) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(slot.line));
        operation = webhub::kRemove;
        write = true;
        break;
      }
      if (merged.changed) {
        std::string tag;
        if (const int result = webhub::Encipher(slot.text, &tag, request); result != 0)
          return result;
        std::string& line = lines[slot.line];
        line = line.substr(0, line.find('=', 1) + 1) + tag;
        operation = webhub::kUpdate;
        write = true;
      } else if (options.view) {
        if (const int result = webhub::DisplayEntry(slot.text, request); result != 0) return result;
      }
    }
    if (!found) {
      if (options.remove) {
        Leave(request, "008E", {options.name, path});
        return 0;
      }
      if (options.view) {
        Leave(request, "035E", {options.name, path});
        return 0;
      }
      if (nextFree < 1) {
        Leave(request, "017E", {options.name, path});
        return 6;
      }
      std::string tag;
      const int result =
          webhub::Encipher(webhub::NewConnectionText(options.name, properties), &tag, request);
      if (result != 0) return result;
      const size_t position = used.empty() ? lines.size() : used.back().line + 1;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(position),
                   webhub::SlotName(nextFree) + "=" + tag);
      return Write(webhub::kAdd, lines);
    }
    if (write) return Write(operation, lines);
    if (!options.view) Leave(request, "032I", {options.name, path});
    return 0;
  }
};

int Run(int argc, char** argv, char** request) {
  TraceArguments(argc, argv);
  const Options options = ReadOptions(argc, argv);
  if (options.name.empty() || !webhub::FitsConnectionText(options.name)) {
    qcl::LeaveText(request, "003E@S");
    return 1;
  }
  if (options.remove && !options.properties.empty()) {
    qcl::LeaveText(request, "001E@S");
    return 1;
  }
  if (options.view && (!options.properties.empty() || options.force || options.remove)) {
    qcl::LeaveText(request, "036E@S");
    return 1;
  }
  if (!options.remove && !options.view && options.properties.empty()) {
    qcl::LeaveText(request, "002E@S");
    return 1;
  }
  std::vector<Property> properties;
  if (const int result = ReadProperties(options, &properties, request); result != 0) return result;
  const std::optional<std::string> path = webhub::ConfigFilePath(options.base);
  if (!path) {
    Leave(request, "018E", {"QUENDAL_HOME"});
    return 8;
  }
  if (const int result = TakePasswordInClear(&properties, request); result != 0) return result;
  FileStep file{options, properties, *path, request};
  const int result = file.Run();
  webhub::DisplayRequest(request);
  if (result != 0 || options.view || !file.followUp) return result;
  return webhub::UpdateRegistry(options.name, properties, options.remove, request);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int setupwebhub(
    int argc, char** argv, char** request, const char* /*response*/, int /*status*/, int* issued,
    char* processed, char* send, QCL_Connection* /*connection*/) {
  (*request)[0] = '\0';
  if (*issued != 0) return qcl::EndStep(request, processed, send, "", 0);
  const int result = Run(argc, argv, request);
  const std::string message = *request;
  return qcl::EndStep(request, processed, send, message, result);
}
