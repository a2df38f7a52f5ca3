// opsctl: the command-line driver as the command plug-ins meet it, for tests and
// benchmarks. It loads the plug-in of the command named on its command line, sets the
// logon flag, and calls the step function until the command has finished: statements
// left with "N" are held and sent with the next "Y" in one body built here, the answer and
// the send status go to the next call. Each call, the final message request and the
// result code are printed on standard error, and the message as the command's catalogue
// gives it; the exit status is the result code.
//
//   opsctl <command> [options...]        opsctl --help | -?
//
// Settings: OPSCTL_PLUGINS (absolute directory of <command>.so; without it no plug-in is
// loaded, never one of the working directory), OPSCTL_PROTOCOL (default
// "http://"), OPSCTL_HOST (default 127.0.0.1), OPSCTL_PORT, OPSCTL_USER, OPSCTL_PASSWORD
// (none when unset), OPSCTL_LOGON ("0": not logged on). OPSCTL_CODEPAGE names the process's
// default converter and OPSCTL_LOCALE its ICU locale, as a console of that code page has
// them: Debian's ICU always reports UTF-8, so the driver answers ICU's question itself.
//
// OPSCTL_STEP=kept drives the commands as the action, bulk and deploy families' driver
// does: both flags are set to 'N' and the buffer emptied once, before the first call, and
// then keep what the command last gave them; a call that leaves 'Y' in the send flag has
// its statement sent alone, and the next call gets its answer. The final message request
// is shown once more with each parameter "HP" as the hub's host:port.
//
// Scripted mode, OPSCTL_SCRIPT=<fixture>: nothing is loaded; the argument vector is
// appended to OPSCTL_RECORD (one line, entries separated by tabs), then the fixture's
// lines are carried out: "words<TAB>w1 w2..." (the command words the run must have, else
// exit status 99), "output<TAB>text" (a line printed), "file<TAB>path<TAB>text" (a line
// written to the file), "exit<TAB>code".
#include <dlfcn.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/step.h"
#include "qfn/xml_text.h"
#include "qop/qop1.h"

U_CAPI const char* U_EXPORT2 ucnv_getDefaultName() {
  const char* codepage = std::getenv("OPSCTL_CODEPAGE");
  return codepage != nullptr ? codepage : "UTF-8";
}

namespace {

std::string Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

int Scripted(int argc, char** argv, const std::string& script) {
  std::string recorded;
  for (int i = 0; i < argc; ++i) recorded += (i > 0 ? "\t" : "") + std::string(argv[i]);
  const std::string record = Setting("OPSCTL_RECORD", "");
  if (!record.empty()) std::ofstream(record, std::ios::app) << recorded << '\n';
  std::ifstream fixture(script);
  if (!fixture) {
    std::fprintf(stderr, "opsctl: the script %s cannot be read\n", script.c_str());
    return 98;
  }
  int code = 0;
  for (std::string line; std::getline(fixture, line);) {
    const auto tab = line.find('\t');
    const std::string kind = line.substr(0, tab);
    const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (kind == "words") {
      std::string words;
      for (int i = 1; i < argc; ++i) words += (i > 1 ? " " : "") + std::string(argv[i]);
      if (words != rest) {
        std::fprintf(stderr, "opsctl: words \"%s\" where the script has \"%s\"\n", words.c_str(),
                     rest.c_str());
        return 99;
      }
    } else if (kind == "output") {
      std::printf("%s\n", rest.c_str());
    } else if (kind == "file") {
      const auto parts = Split(rest, '\t');
      if (!parts.empty())
        std::ofstream(parts[0], std::ios::app) << (parts.size() > 1 ? parts[1] : "") << '\n';
    } else if (kind == "exit") {
      code = std::atoi(rest.c_str());
    }
  }
  return code;
}

// The pending statements as one body: a query request per statement, the user id in
// place of "&QIBUSER".
std::string Body(const std::vector<std::string>& statements, const std::string& userid,
                 const char* password) {
  std::string body = "<JQ_Export><filename>a</filename>";
  for (const std::string& statement : statements) {
    std::string sql;
    size_t at = 0;
    for (size_t found; (found = statement.find("&QIBUSER", at)) != std::string::npos;) {
      sql += statement.substr(at, found - at) + userid.substr(0, 10);
      at = found + 8;
    }
    sql += statement.substr(at);
    body += "<request><JQ_Get><userid>";
    qfn::AppendXmlEscaped(body, userid, 0);
    body += "</userid><password>";
    qfn::AppendXmlEscaped(body, password != nullptr ? password : "", 0);
    body += "</password><table>Y7SRV.UTCTIME</table><sql>" + sql + "</sql></JQ_Get></request>";
  }
  return body + "</JQ_Export>";
}

// At most this many calls of one command; a command that never finishes ends the driver
// with exit status 97.
constexpr int kCallLimit = 100000;

// The message request with each parameter "HP" as host:port.
std::string Shown(const std::string& message, const std::string& hostPort) {
  std::vector<std::string> fields = Split(message, '@');
  std::string shown;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) shown += '@';
    shown += i >= 3 && fields[i] == "HP" ? hostPort : fields[i];
  }
  if (!message.empty() && message.back() == '@') shown += '@';
  return shown;
}

// A message request's fields, empty ones kept: "002E@S@1@" has an empty parameter.
std::vector<std::string> Fields(const std::string& message) {
  std::vector<std::string> fields(1);
  for (char c : message) {
    if (c == '@')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// The finished command's message as a user of the driver sees it: the id looked up in the
// catalogue the letter names (the command's own for "S", the common one for "C"), the
// parameters put in order, "HP" as the hub's address. It goes to standard error, as the
// driver's other lines do, through the core's catalogue display. A catalogue that is not
// at hand is said instead: the core's display would end the process.
void Display(const std::string& message, const std::string& command, const std::string& hub) {
  const std::vector<std::string> fields = Fields(message);
  if (fields.size() < 2 || fields[0].size() != 4) return;
  const std::string catalogue =
      fields[1] == "C" ? QCL_COMMON_CATALOGUE : "qcl" + command + "Err.xml";
  const char* tree = std::getenv("QCLFILEPATH");
  if (tree == nullptr || !std::ifstream(std::string(tree) + "/en_US/" + catalogue)) {
    std::fprintf(stderr, "opsctl: the catalogue %s is not at hand\n", catalogue.c_str());
    return;
  }
  std::vector<std::string> values;
  const size_t count = fields.size() > 2 ? std::strtoul(fields[2].c_str(), nullptr, 10) : 0;
  for (size_t i = 0; i < count; ++i)
    values.push_back(3 + i < fields.size() ? (fields[3 + i] == "HP" ? hub : fields[3 + i]) : "");
  std::vector<char*> parameters;
  for (std::string& value : values) parameters.push_back(value.data());
  std::fflush(stdout);
  const int output = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  displayMsg(fields[0].c_str(), parameters.data(), catalogue.c_str(), 1,
             static_cast<int>(parameters.size()), 1);
  std::fflush(stdout);
  dup2(output, STDOUT_FILENO);
  close(output);
}

const char kUsage[] =
    "usage: opsctl <command> [options...]\n"
    "  Loads the plug-in <command>.so from OPSCTL_PLUGINS and runs the command against the\n"
    "  hub at OPSCTL_PROTOCOL OPSCTL_HOST:OPSCTL_PORT as OPSCTL_USER (OPSCTL_PASSWORD).\n"
    "  The command's final message is shown from its catalogue (QCLFILEPATH) on standard\n"
    "  error; the exit status is the command's result code.\n";

struct Library {
  void* handle;
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (const char* locale = std::getenv("OPSCTL_LOCALE")) {
    UErrorCode error = U_ZERO_ERROR;
    uloc_setDefault(locale, &error);
  }
  const std::string script = Setting("OPSCTL_SCRIPT", "");
  if (!script.empty()) return Scripted(argc, argv, script);
  if (argc < 2) {
    std::fprintf(stderr, "usage: opsctl <command> [options...]\n");
    return 1;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-?") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command.empty() ||
      command.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
    std::fprintf(stderr, "opsctl: %s is no command name\n", command.c_str());
    return 1;
  }
  const std::string plugins = Setting("OPSCTL_PLUGINS", "");
  if (plugins.empty() || plugins[0] != '/') {
    std::fprintf(stderr, "opsctl: OPSCTL_PLUGINS names no absolute directory of plug-ins\n");
    return 1;
  }
  const std::string path = plugins + "/" + command + ".so";
  Library library{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)};
  if (library.handle == nullptr) {
    std::fprintf(stderr, "opsctl: %s\n", dlerror());
    return 1;
  }
  auto* step = reinterpret_cast<QCL_StepFunction*>(dlsym(library.handle, command.c_str()));
  if (step == nullptr) {
    std::fprintf(stderr, "opsctl: %s exports no %s\n", path.c_str(), command.c_str());
    return 1;
  }

  std::string protocol = Setting("OPSCTL_PROTOCOL", "http://");
  std::string host = Setting("OPSCTL_HOST", "127.0.0.1");
  std::string port = Setting("OPSCTL_PORT", "1920");
  std::string userid = Setting("OPSCTL_USER", "sysadmin");
  const char* passwordSetting = std::getenv("OPSCTL_PASSWORD");
  std::string password = passwordSetting != nullptr ? passwordSetting : "";
  if (userid.find_first_of("'\"<>&]") != std::string::npos) {
    std::fprintf(stderr, "opsctl: the user id holds a quote or markup\n");
    return 1;
  }
  QCL_Connection connection{protocol.data(),
                            port.data(),
                            host.data(),
                            userid.data(),
                            passwordSetting != nullptr ? password.data() : nullptr,
                            {0}};
  setUserAuthorization(Setting("OPSCTL_LOGON", "1") == "0" ? 0 : 1);
  const std::string url = protocol + host + ":" + port + "///malvo/soap";

  auto buffer = std::make_unique<char[]>(QCL_REQUEST_LIMIT);
  const bool kept = Setting("OPSCTL_STEP", "") == "kept";
  std::vector<std::string> pending;
  char* answer = nullptr;
  int status = 0;
  int state = 0;
  buffer[0] = '\0';
  char* request = buffer.get();
  char processed = 'N';
  char send = 'N';
  for (int call = 1; call <= kCallLimit; ++call) {
    if (!kept) {
      buffer[0] = '\0';
      request = buffer.get();
      processed = 'N';
      send = 'N';
    }
    const int result =
        step(argc, argv, &request, answer, status, &state, &processed, &send, &connection);
    std::free(answer);
    answer = nullptr;
    status = 0;
    std::fprintf(stderr, "opsctl: call %d processed %c send %c result %d left %s\n", call,
                 processed, send, result, request != nullptr ? request : "(null)");
    if (processed == 'Y') {
      const std::string message = request != nullptr ? request : "";
      std::fprintf(stderr, "opsctl: message request %s\nopsctl: result %d\n", message.c_str(),
                   result);
      if (kept)
        std::fprintf(stderr, "opsctl: message shown %s\n",
                     Shown(message, host + ":" + port).c_str());
      if (!message.empty()) Display(message, command, protocol + host + ":" + port);
      return result;
    }
    if (kept) {
      if (send != 'Y') continue;
      pending = {request != nullptr ? request : ""};
    } else {
      if (request != nullptr && request[0] != '\0') pending.emplace_back(request);
      if (send != 'Y') continue;
    }
    const std::string body = Body(pending, userid, connection.password);
    pending.clear();
    int unused = 0;
    status = QOP1_HTTPRequest(url.c_str(), body.c_str(), static_cast<uint32_t>(body.size()),
                              &answer, &unused, &connection.httpOptions);
    state = 1;
    std::fprintf(stderr, "opsctl: sent %zu bytes, status %d\n", body.size(), status);
  }
  std::fprintf(stderr, "opsctl: the command did not finish within %d calls\n", kCallLimit);
  return 97;
}
