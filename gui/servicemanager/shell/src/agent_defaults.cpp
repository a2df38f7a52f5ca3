// The agents' stored defaults, the parameter file's [Prompts] section and the response
// file.
#include "svcshell/agent_defaults.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "qfn/file_replace.h"
#include "qfn/regular_file.h"
#include "qfn/safety.h"
#include "qreg/registry.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcagents/answer_cipher.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbase/string_tokenizer.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svcshell/batch_configure.h"

namespace svcshell {

namespace {

constexpr char kWhiteSpace[] = " \t\r\n\v\f";

// A text of nothing but white space has no last character to keep, so the erase starts at 0 and
// empties it. For "IP \r" the last kept character is at 1 and the erase starts at 2, which also
// takes off the "\r" left by a "\r\n" line end.
std::string TrimRight(std::string text) {
  size_t end = text.find_last_not_of(kWhiteSpace);
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(kWhiteSpace);
  return first == std::string::npos ? std::string() : TrimRight(text.substr(first));
}

// Lets a unique_ptr own an open key, so that every early return after the open still closes it.
struct KeyCloser {
  void operator()(QREG_Key* key) const { QREG_CloseKey(key); }
};
using Key = std::unique_ptr<QREG_Key, KeyCloser>;

// One line of at most kParameterLineCap bytes; false at the end of the file, with
// tooLong set for a longer line (the rest of which is not read).
bool ReadLine(FILE* file, std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  int c = 0;
  while ((c = std::fgetc(file)) != EOF && c != '\n') {
    // The test stands before the append, so a line of exactly kParameterLineCap bytes still passes
    // and only one more byte sets tooLong. The result is then true, so that the caller sees the
    // flag instead of taking it for the end of the file.
    if (line->size() == kParameterLineCap) {
      *tooLong = true;
      return true;
    }
    line->push_back(static_cast<char>(c));
  }
  // A last line without a line end is still handed out; the call after it finds nothing and
  // returns false.
  return c != EOF || !line->empty();
}

}  // namespace

// Stores one default under the product's key, creating the key when needed. A value whose name
// counts as secret is stored enciphered and logged masked; the instance plays no part. Failures
// are not reported to the caller.
void SetDefault(const std::string& name, const std::string& value, const std::string& productCode,
                const std::string& /*instance*/) {
  const std::string key = svcagents::ProductDefaultsKey(productCode);
  svcbase::LogWrite("CQvrConfigApp::SetDefault creating registry key HKLM " + key + "\n");
  QREG_HKEY opened = nullptr;
  if (QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), &opened) != QREG_SUCCESS) return;
  Key held(opened);
  std::string stored = value;
  const bool secret = qfn::IsSecretName(name);
  // An empty secret skips the cipher and is stored empty. When enciphering fails nothing is
  // stored, so the plain value never reaches the registry by this path.
  if (secret && !value.empty() && !svcagents::EncipherAnswer(value, &stored)) {
    svcbase::LogWrite("CQvrConfigApp::SetDefault " + name +
                      " not stored: the value cannot be enciphered\n");
    return;
  }
  svcbase::LogWrite("CQvrConfigApp::SetDefault set registry " + name + "=" +
                    (secret ? qfn::MaskSecret(value) : value) + "\n");
  // The length counts the terminating zero, as a string value of the registry expects.
  QREG_SetValue(held.get(), name.c_str(), QREG_SZ, stored.c_str(),
                static_cast<uint32_t>(stored.size() + 1));
}

// Reads the default at a position, not by name: callers count index up from 0 until the status is
// no longer success. Returns -1 when the key cannot be opened, otherwise the status of the
// enumeration. Name and value change only on success, and a secret comes back as stored, still
// enciphered.
int32_t GetDefault(const std::string& productCode, std::string* name, std::string* value,
                   uint32_t index) {
  const std::string key = svcagents::ProductDefaultsKey(productCode);
  svcbase::LogWrite("CQvrConfigApp::GetDefault opening registry key HKLM " + key + "\n");
  QREG_HKEY opened = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), QREG_KEY_READ, &opened) != QREG_SUCCESS)
    return -1;
  Key held(opened);
  char nameBuffer[kDefaultTextCap] = {};
  char dataBuffer[kDefaultTextCap] = {};
  uint32_t nameLength = sizeof nameBuffer;
  uint32_t dataLength = sizeof dataBuffer;
  uint32_t type = 0;
  int32_t status =
      QREG_EnumValue(held.get(), index, nameBuffer, &nameLength, &type, dataBuffer, &dataLength);
  if (status != QREG_SUCCESS) return status;
  // The lengths are bounded by the buffers, because stored data need not end with a zero.
  name->assign(nameBuffer, strnlen(nameBuffer, sizeof nameBuffer));
  value->assign(dataBuffer, strnlen(dataBuffer, sizeof dataBuffer));
  return status;
}

// Collects the name and value pairs of one section in file order, duplicates included. A file that
// cannot be opened and a section that is not there both give an empty list.
std::vector<std::pair<std::string, std::string>> ReadParmLines(const std::string& file,
                                                               const std::string& section) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::unique_ptr<FILE, qfn::StreamCloser> in(qfn::OpenRegularStream(file));
  if (in == nullptr) return lines;
  const std::string header = "[" + section + "]";
  std::string line;
  bool tooLong = false;
  bool inside = false;
  while (ReadLine(in.get(), &line, &tooLong)) {
    // The pairs gathered so far are kept. An overlong line ahead of the section ends the reading
    // too, and the list is then empty.
    if (tooLong) {
      svcbase::LogWrite("ReadParmSection: a line of " + file + " is over " +
                        std::to_string(kParameterLineCap) + " bytes: the section ends there\n");
      break;
    }
    if (!inside) {
      inside = svccomponents::SameText(Trim(line), header);
      continue;
    }
    // The test is on the untrimmed line: a "[" in the first column ends the section, an indented
    // one does not.
    if (!line.empty() && line[0] == '[') break;
    if (Trim(line).empty()) continue;
    svcbase::CStringTokenizer tokens(line, "=", true);
    // Blanks are cut on the right only, so those in front of a name or after the "=" stay part of
    // the text.
    std::string name = TrimRight(tokens.NextToken());
    std::string value = TrimRight(tokens.NextToken());
    if (name.find_first_not_of(kWhiteSpace) == std::string::npos) continue;
    lines.emplace_back(std::move(name), std::move(value));
  }
  return lines;
}

// Stores the pairs one at a time in file order, so of a name given twice the later value stands.
void ReadParmSection(const std::string& productCode, const std::string& instance,
                     const std::string& file, const std::string& section) {
  for (const auto& [name, value] : ReadParmLines(file, section))
    SetDefault(name, value, productCode, instance);
}

// Writes the product's stored defaults as a [Prompts] section, the form ReadParmSection reads
// back. Secrets are deciphered on the way, so the file holds them in plain text. False means only
// that the file could not be written; a secret left out does not change the result.
bool WriteResponseFile(const std::string& productCode, const std::string& file) {
  std::string name;
  std::string value;
  int32_t status = GetDefault(productCode, &name, &value, 0);
  // No key or no first value counts as success, and no file is made.
  if (status == kNoMoreDefaults || status == -1) return true;
  std::string text = "[Prompts]\r\n";
  // Entry 0 was fetched above to test for an empty key; the step therefore asks for 1 next. It
  // also runs after each "continue" in the body, so a skipped entry does not stall the loop.
  for (uint32_t index = 0; status == 0; status = GetDefault(productCode, &name, &value, ++index)) {
    // A secret stored without the cipher mark fails this test and is written as it stands.
    if (qfn::IsSecretName(name) && qfn::IsCipherTag(value)) {
      std::string plain;
      if (!svcagents::DecipherAnswer(value, &plain)) {
        svcbase::LogWrite("WriteResponseFile: " + name + " cannot be deciphered: left out\n");
        continue;
      }
      value = plain;
      text += name + "=" + value + "\r\n";
      // Each plain copy is wiped once its line is in the text; the text itself is wiped after the
      // write, whether or not that succeeded.
      svcagents::WipeText(&plain);
      svcagents::WipeText(&value);
      continue;
    }
    text += name + "=" + value + "\r\n";
  }
  // Mode 0600 keeps the file to its owner, since it may hold deciphered secrets.
  int error = qfn::ReplaceFile(file, text, 0600);
  svcagents::WipeText(&text);
  if (error != 0)
    svcbase::LogWrite("WriteResponseFile: " + file + " not written: " + std::strerror(error) +
                      "\n");
  return error == 0;
}

// The result says whether the parameter file could be opened, not whether the configuration
// worked; that goes to *configured, which may be null.
bool ReadParmFile(svcbase::CQvrConfigApp& app, const std::string& productCode,
                  std::string parameterFile, const std::string& instance, bool autoStart,
                  const std::string& responseFile, bool* configured) {
  // Set before anything can return, so the caller reads false when the file is missing.
  if (configured != nullptr) *configured = false;
  parameterFile = TrimRight(parameterFile);
  svcbase::LogWrite("CQvrConfigApp::ReadParmFile-Entry sParmFile=" + parameterFile +
                    " sInstanceName=" + instance + " sResponseFile=" + responseFile + "\n");
  std::unique_ptr<FILE, qfn::StreamCloser> exists(qfn::OpenRegularStream(parameterFile));
  if (exists == nullptr) {
    svcbase::LogWrite("CQvrConfigApp::ReadParmFile-Exit rc=false\n");
    return false;
  }
  // The stream served only to prove that the file opens. It is closed before the configuration,
  // which gets the path.
  exists.reset();
  BatchRequest request;
  request.productCode = productCode;
  request.instance = instance;
  request.autoStart = autoStart;
  request.responseFile = responseFile;
  request.parameterFile = parameterFile;
  // A named instance goes to the instance configuration, an empty name to the agent itself.
  const bool done = !instance.empty() ? ConfigureAgentInstance(app, request, BatchUi())
                                      : ConfigureAgent(app, request, BatchUi());
  if (configured != nullptr) *configured = done;
  // Runs after the configuration and whatever its outcome, so the file's prompts become the stored
  // defaults even when it failed.
  ReadParmSection(productCode, instance, parameterFile, "Prompts");
  svcbase::LogWrite("CQvrConfigApp::ReadParmFile-Exit rc=true\n");
  return true;
}

// Takes the settings from the agent's own file, logs them, and stores them as the agent defaults.
void CreateDefaultsFromNT(const svcbase::CQvrConfigApp& app) {
  svcbase::MethodTrace trace("CQvrConfigApp::CreateDefaultsFromNT");
  const std::string& directory = app.directories.mudarn6;
  trace.Log("DUZ Directory is " + directory + "\n");
  svcagents::CAgentObject agent(svccomponents::FindFileNoCase(directory, "QWDRZD.INI"));
  svcagents::CAgentConfigSettings settings;
  agent.GetConfigurationSettings(&settings);
  // Walks the setting keys by number with the last one included, so it relies on kCase to
  // kStandalone having no gaps.
  for (unsigned key = svcagents::kCase; key <= svcagents::kStandalone; ++key) {
    char line[600];
    std::string shown = settings.GetValue(static_cast<svcagents::AgentSettingKey>(key));
    // A long value is cut to the buffer in the log line only; the settings stored below keep it
    // whole.
    std::snprintf(line, sizeof line, "%-25s%s\n", svcagents::AgentSettingName(key), shown.c_str());
    svcbase::LogWrite(line);
  }
  settings.StoreAgentDefaults();
}

}  // namespace svcshell
