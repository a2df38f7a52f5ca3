// Fuzz entry of the agent services' decoders of outside input: the start-up
// configuration file, the options of agent commands (WFILE(, SW() and the client keys of
// instruction texts, and any command text read the way the command table reads it.
//
// Input: a selector byte (0 start-up file, 1 WFILE command, 2 SW command, 3 client
// keys, 4 any agent command), then the text or file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qfuzz/silent_trace.h"
#include "qgn/agent_commands.h"
#include "qgn/automation_security.h"
#include "qgn/client_keys.h"
#include "qgn/startup_file.h"

namespace {

void StartupFile(const uint8_t* data, size_t size) {
  if (size < startup::kHeaderSize) return;
  startup::DecodeHeader(data);
  std::vector<startup::Record> records;
  startup::DecodeRecords(data + startup::kHeaderSize, size - startup::kHeaderSize, &records);
  for (const startup::Record& record : records) {
    // A decoded record describes itself: its text ends within L, its parts add up.
    if (strnlen(record.Instructions(), record.instructionLen) >= record.instructionLen) abort();
    if (record.Length() !=
        startup::Record::kFixedSize + record.instructionLen +
            startup::ThresholdLength(record.filterPlanLen, record.literalPoolLen))
      abort();
    std::vector<uint8_t> encoded;
    startup::EncodeRecord(record, &encoded);
    if (encoded.size() != record.Length()) abort();
  }
}

void WriteFile(const std::string& text) {
  WriteFileCommand parsed;
  if (!ParseWriteFile(text.c_str(), &parsed)) return;
  if (parsed.name.empty() || parsed.name.size() > 119) abort();
  if (parsed.text.size() > parsed.length) abort();
}

void Switch(const std::string& text) {
  std::string name;
  if (ParseSwitchName(text.c_str(), &name) == 0 && name.size() > 138) abort();
}

void Keys(const std::string& text) {
  ClientKeys keys;
  if (ParseClientKeys(text.c_str(), &keys) == 0) {
    if (keys.user.size() > 49 || keys.password.size() > 49 || keys.keyType.size() > 4) abort();
  }
  // What masking leaves of a key is the mask or nothing.
  ClientKeys shown;
  if (ParseClientKeys(Novem_MaskClientKeys(text.c_str()).c_str(), &shown) == 0) {
    for (const std::string* value : {&shown.user, &shown.password, &shown.keyType})
      if (!value->empty() && *value != "********") abort();
  }
}

bool Fits(const std::string& option, size_t capacity) { return option.size() < capacity; }

// Every keyword of the table, with or without its parenthesis: the command's options are
// read as its handler reads them, from within the text and into their buffers.
void AnyCommand(const std::string& text) {
  const char* command = text.c_str();
  const char* keyword = FindCommandKeyword(command);
  if (keyword == nullptr) return;
  if (strncmp(command, keyword, strlen(keyword)) != 0) abort();
  const std::string name(keyword);
  std::string option;
  if (name == "MESSAGE") {
    if (ParseKeywordOption(command, "MESSAGE", kMessageCapacity, &option) &&
        !Fits(option, kMessageCapacity))
      abort();
  } else if (name == "REGISTER" || name == "REGISTER_UMSG") {
    if (ParseKeywordOption(command, keyword, kDestinationCapacity, &option) &&
        !Fits(option, kDestinationCapacity))
      abort();
  } else if (name == "CFG(") {
    ConfigCommandOption config;
    if (ParseConfigOption(command, &config) == 0 && !Fits(config.name, kConfigNameCapacity))
      abort();
  } else if (name == "QYS_LOC") {
    if (ParseWarehouseLocation(command, &option) && !Fits(option, kLocationCapacity)) abort();
  } else if (name == "WFILE(") {
    WriteFile(text);
  } else if (name == "SW") {
    Switch(text);
  } else if (text != name) {
    abort();  // the exact rows match only themselves
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size == 0) return 0;
  const uint8_t selector = data[0] % 5;
  ++data;
  --size;
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  switch (selector) {
    case 0:
      StartupFile(data, size);
      break;
    case 1:
      WriteFile(text);
      break;
    case 2:
      Switch(text);
      break;
    case 3:
      Keys(text);
      break;
    case 4:
      AnyCommand(text);
      break;
  }
  return 0;
}
