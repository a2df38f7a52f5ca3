// The message request, the driver's buffer and the options of the command plug-ins.
#include "qclcore/step.h"

#include <strings.h>

#include <cstring>

namespace qcl {

std::string MessageParameter(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '@')
      out += "\xEF\xBC\xA0";  // U+FF20 in UTF-8
    else
      out += c;
  }
  return out;
}

std::string MessageRequest(std::string_view id, char letter,
                           const std::vector<std::string>& parameters) {
  std::string text(id);
  text += '@';
  text += letter;
  if (parameters.empty()) return text;
  text += '@' + std::to_string(parameters.size());
  for (const std::string& parameter : parameters) text += '@' + MessageParameter(parameter);
  return text;
}

bool LeaveText(char** request, std::string_view text) {
  if (request == nullptr || *request == nullptr) return false;
  if (text.size() >= QCL_REQUEST_LIMIT || text.find('\0') != std::string_view::npos) {
    (*request)[0] = '\0';
    return false;
  }
  std::memcpy(*request, text.data(), text.size());
  (*request)[text.size()] = '\0';
  return true;
}

int Finish(char** request, char* processed, std::string_view message, int result) {
  LeaveText(request, message);
  *processed = 'Y';
  return result;
}

int LeaveStatement(char** request, char* processed, std::string_view statement) {
  if (!LeaveText(request, statement)) return Finish(request, processed, "099E@S", 9);
  return 0;
}

int EndStep(char** request, char* processed, char* send, std::string_view message, int result) {
  *send = 'N';
  return Finish(request, processed, message, result);
}

int SendStep(char** request, char* processed, char* send, std::string_view statement,
             int overLimitResult) {
  if (!LeaveText(request, statement))
    return EndStep(request, processed, send, "099E@S", overLimitResult);
  *processed = 'N';
  *send = 'Y';
  return 0;
}

bool IsOption(const char* entry, const OptionName& option) {
  if (entry == nullptr) return false;
  for (const char* form : {option.shortForm, option.longForm, option.otherLongForm})
    if (form != nullptr && strcasecmp(entry, form) == 0) return true;
  return false;
}

std::vector<std::string> OptionValues(int argc, char** argv, int first, ListEnd end, int* next) {
  std::vector<std::string> values;
  int at = first;
  for (; at < argc && argv[at] != nullptr; ++at) {
    const char* entry = argv[at];
    const bool ends =
        end == ListEnd::kLeadingHyphen ? entry[0] == '-' : std::strchr(entry, '-') != nullptr;
    if (ends) break;
    values.emplace_back(entry);
  }
  if (next != nullptr) *next = at;
  return values;
}

}  // namespace qcl
