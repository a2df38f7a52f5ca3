// Console commands and their sessions.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "qfn/crf1.h"

using namespace qfn::detail;

struct CRF1_Command {
  struct Subcommand {
    std::string name;
    std::string help;
    CRF1_Handler handler;
    void* data;
  };
  std::string name;
  std::string help;
  void* data;
  std::vector<Subcommand> subcommands;
};

struct CRF1_Session {
  std::deque<std::string> lines;  // output not yet fetched
  std::string pending;            // a line whose end has not come yet
  size_t bytes = 0;               // output kept, against CRF1_OUTPUT_MAX
};

namespace {

class Commands {
 public:
  static Commands& Get() {
    static auto* commands = new Commands;  // never freed: commands stay registered
    return *commands;
  }
  std::mutex lock;
  std::vector<std::unique_ptr<CRF1_Command>> list;

  CRF1_Command* Find(std::string_view name) {
    for (auto& command : list)
      if (EqualNoCase(command->name, name)) return command.get();
    return nullptr;
  }
};

void SessionRecord(void* context, const uint8_t* record, size_t length) {
  auto* session = static_cast<CRF1_Session*>(context);
  size_t text = length - 1;
  if (session->bytes + text > CRF1_OUTPUT_MAX) return;  // output beyond the cap is dropped
  session->bytes += text;
  session->pending.append(reinterpret_cast<const char*>(record + 1), text);
  if (!(record[0] & BSS1_FORMAT_NOLINEEND)) {
    session->lines.push_back(std::move(session->pending));
    session->pending.clear();
  }
}

void SessionClose(void* context) {
  auto* session = static_cast<CRF1_Session*>(context);
  if (!session->pending.empty()) {
    session->lines.push_back(std::move(session->pending));
    session->pending.clear();
  }
}

// Next blank-separated word of text, advancing it.
std::string_view NextWord(std::string_view& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  size_t end = text.find_first_of(" \t\r\n", start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

}  // namespace

extern "C" int CRF1_Register(CRF1_Command** command, int r1, void* data, const char* name, int r2,
                             const char* help, int r3) {
  if (!command || !name || !*name) return CRF1_STATUS_BADARG;
  Commands& commands = Commands::Get();
  std::lock_guard<std::mutex> hold(commands.lock);
  if (CRF1_Command* existing = commands.Find(name)) {
    *command = existing;
    return CRF1_STATUS_DUPLICATE;
  }
  commands.list.push_back(std::make_unique<CRF1_Command>(CRF1_Command{name, help ? help : "", data, {}}));
  *command = commands.list.back().get();
  return 0;
}

extern "C" int CRF1_Subcommand(CRF1_Command* command, CRF1_Handler handler, void* data,
                               const char* name, int r1, const char* help, int r2) {
  if (!command || !handler || !name || !*name) return CRF1_STATUS_BADARG;
  Commands& commands = Commands::Get();
  std::lock_guard<std::mutex> hold(commands.lock);
  for (const auto& sub : command->subcommands)
    if (EqualNoCase(sub.name, name)) return CRF1_STATUS_DUPLICATE;
  command->subcommands.push_back({name, help ? help : "", handler, data});
  return 0;
}

extern "C" int CRF1_New(CRF1_Session** session) {
  if (!session) return CRF1_STATUS_BADARG;
  *session = new CRF1_Session;
  return 0;
}

extern "C" int CRF1_Execute(CRF1_Session* session, const char* line) {
  if (!session || !line) return CRF1_STATUS_BADARG;
  *session = CRF1_Session{};
  BSS1_Format* output = NewFormat(SessionRecord, SessionClose, session);

  std::string_view rest(line);
  std::string command_name(NextWord(rest));
  std::string sub_name(NextWord(rest));
  size_t start = rest.find_first_not_of(" \t");
  std::string arguments(start == std::string_view::npos ? std::string_view() : rest.substr(start));

  CRF1_Handler handler = nullptr;
  CRF1_Record record{};
  std::vector<std::string> listing;
  int status = 0;
  {
    Commands& commands = Commands::Get();
    std::lock_guard<std::mutex> hold(commands.lock);
    CRF1_Command* command = commands.Find(command_name);
    if (!command) {
      listing.push_back("Unknown command: " + command_name);
      status = CRF1_STATUS_UNKNOWN;
    } else if (sub_name.empty()) {
      listing.push_back(command->name + ": " + command->help);
      for (const auto& sub : command->subcommands) listing.push_back("  " + sub.name + ": " + sub.help);
    } else {
      for (const auto& sub : command->subcommands) {
        if (EqualNoCase(sub.name, sub_name)) {
          handler = sub.handler;
          // The names live as long as the registration, which is for ever.
          record = CRF1_Record{command->name.c_str(), sub.name.c_str(), command->data, sub.data};
        }
      }
      if (!handler) {
        listing.push_back("Unknown subcommand: " + command->name + " " + sub_name);
        status = CRF1_STATUS_UNKNOWN;
      }
    }
  }
  for (const std::string& text : listing) BSS1_PrintFormat(output, "%s\n", text.c_str());
  if (handler) status = handler(arguments.c_str(), output, &record);
  BSS1_EndFormat(output);
  return status;
}

extern "C" int CRF1_Fetch(CRF1_Session* session, char* buffer, size_t size) {
  if (!session || !buffer || size == 0) return CRF1_STATUS_BADARG;
  buffer[0] = '\0';
  if (session->lines.empty()) return CRF1_STATUS_END;
  std::string& line = session->lines.front();
  size_t length = std::min({line.size(), size - 1, CRF1_LINE_MAX - 1});
  std::memcpy(buffer, line.data(), length);
  buffer[length] = '\0';
  if (length < line.size())
    line.erase(0, length);
  else
    session->lines.pop_front();
  return 0;
}

extern "C" int CRF1_Delete(CRF1_Session* session) {
  delete session;
  return 0;
}

extern "C" int LEX1_Parse(BSS1_Format* output, const char** arguments, int maximum, int minimum,
                          unsigned flags, LEX1_Token* tokens, int* count, void* r1, void* r2,
                          void* r3) {
  if (count) *count = 0;
  if (!arguments || maximum < 0 || minimum > maximum || (maximum > 0 && !tokens)) return LEX1_STATUS_MISSING;
  const char* p = *arguments ? *arguments : "";
  int found = 0;
  while (found < maximum) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p == '\0') break;
    LEX1_Token& token = tokens[found];
    token.length = 0;
    bool quoted = false;
    while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n'))) {
      if (*p == '"') {
        quoted = !quoted;
        ++p;
        continue;
      }
      if (token.length + 1 >= LEX1_TOKEN_MAX) {
        if (output) BSS1_PrintFormat(output, "Argument too long\n");
        return LEX1_STATUS_TOOLONG;
      }
      token.text[token.length++] = *p++;
    }
    if (quoted) {
      if (output) BSS1_PrintFormat(output, "Missing closing quote\n");
      return LEX1_STATUS_BADQUOTE;
    }
    token.text[token.length] = '\0';
    ++found;
  }
  if (count) *count = found;
  *arguments = p;
  if (found < minimum) {
    // Nothing left at all is the quiet end of a word-by-word loop; a partial set is an error.
    if (output && found > 0) BSS1_PrintFormat(output, "Missing argument: %d needed, %d given\n", minimum, found);
    return LEX1_STATUS_MISSING;
  }
  return 0;
}
