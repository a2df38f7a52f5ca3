// Reading the options of agent commands.
#include <cctype>
#include <cstring>

#include "qgn/agent_commands.h"

namespace {
constexpr size_t kMaxFileName = 119;
constexpr size_t kMaxSwitchName = 138;
constexpr int kMaxLengthDigits = 9;
}  // namespace

bool ParseWriteFile(const char* command, WriteFileCommand* parsed) {
  const char* name = strstr(command, "FN(");
  const char* length = strstr(command, "TLEN(");
  if (name == nullptr || length == nullptr) return false;
  char file[kMaxFileName + 1];
  if (vexo::ExtractOption(name + 3, file, sizeof file, nullptr) != 0 || file[0] == '\0')
    return false;
  const char* digits = length + 5;
  int count = 0;
  size_t n = 0;
  while (isdigit(static_cast<unsigned char>(digits[count])) && count < kMaxLengthDigits)
    n = n * 10 + static_cast<size_t>(digits[count++] - '0');
  if (count == 0 || isdigit(static_cast<unsigned char>(digits[count]))) return false;
  const char* text = strstr(length, "ATXT(");
  parsed->append = text != nullptr;
  if (text == nullptr) text = strstr(length, "OTXT(");
  if (text == nullptr) return false;
  text += 5;
  parsed->name = file;
  parsed->length = n;
  parsed->text.assign(text, strnlen(text, n));
  return true;
}

int ParseSwitchName(const char* command, std::string* name) {
  name->clear();
  if (strlen(command) < 3 || command[2] != '(') return 0;
  const char* start = command + 3;
  const char* close = strchr(start, ')');
  if (close == nullptr) return 1;
  const size_t length = static_cast<size_t>(close - start);
  if (length > kMaxSwitchName) return 1;
  name->assign(start, length);
  return 0;
}
