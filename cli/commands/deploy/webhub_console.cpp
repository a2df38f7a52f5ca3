// setupwebhub's console: the confirmation, the immediate display of a message request and
// the display of an entry's pairs.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qpl/string.h"
#include "qplcli/deploy_util.h"
#include "qplcli/webhub_steps.h"

namespace qplcli::webhub {

bool Confirm(Operation operation, std::string_view path, std::string_view name,
             const std::vector<Property>& properties, bool force) {
  if (force) return true;
  if (operation == kRemove) {
    displayTwoParamMessage(name, path, "025I", kCatalogue, false);
  } else {
    displayThreeParamMessage(name, path, PropertiesText(properties),
                             operation == kUpdate ? "028I" : "031I", kCatalogue, false);
  }
  const int answer = AskConsoleCharacter("YyNn", "016E", kCatalogue, false, true);
  if (answer == EOF) {
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_DETAIL, "The input ended before an answer: nothing is changed");
  }
  return answer == 'Y' || answer == 'y';
}

void DisplayRequest(char** request) {
  if (request == nullptr || *request == nullptr || (*request)[0] == '\0') return;
  const std::vector<std::string> pieces = Pieces(*request, '@');
  (*request)[0] = '\0';
  const char* id = pieces.empty() ? "" : pieces[0].c_str();
  switch (pieces.size()) {
    case 2:
      displayMsg(id, nullptr, kCatalogue, 1, 0, 0);
      std::fflush(stdout);
      return;
    case 4:
      return displayOneParamMessage(pieces[3], id, kCatalogue, true);
    case 5:
      return displayTwoParamMessage(pieces[3], pieces[4], id, kCatalogue, true);
    case 6:
      return displayThreeParamMessage(pieces[3], pieces[4], pieces[5], id, kCatalogue, true);
    default: {
      RAS1_DECLARE("QCL");
      RAS1_TRACE(RAS1_ERROR, "A message request of %zu pieces is not shown", pieces.size());
    }
  }
}

int Encipher(const std::string& clear, std::string* tag, char** request) {
  QPL::String cipher;
  const int result = encryptString(QPL::String(clear.c_str()), &cipher, request);
  if (result == 0) *tag = static_cast<const char*>(cipher.c_str());
  return result;
}

int Decipher(const std::string& tag, std::string* clear, char** request) {
  QPL::String plain;
  const int result = decryptString(QPL::String(tag.c_str()), &plain, request);
  if (result == 0) *clear = static_cast<const char*>(plain.c_str());
  return result;
}

int DisplayEntry(std::string_view text, char** request) {
  for (const std::string& pair : Pairs(text)) {
    std::string key, value;
    if (!SplitKeyValue(pair, &key, &value) || value.empty()) continue;
    if (key == "PWD") {
      const int result = Encipher(std::string(value), &value, request);
      if (result != 0) return result;
    }
    std::printf("\t%s=%s\n", key.c_str(), value.c_str());
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace qplcli::webhub
