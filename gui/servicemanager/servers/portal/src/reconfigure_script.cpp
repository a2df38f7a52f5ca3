#include "svcportal/reconfigure_script.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <chrono>

#include "qfn/safety.h"
#include "svcagents/program_runner.h"
#include "svcbase/method_trace.h"
#include "texts.h"

namespace svcportal {

namespace {

constexpr size_t kMostHostCharacters = 253;
constexpr size_t kMostLabelCharacters = 63;

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsLabel(std::string_view label) {
  if (label.empty() || label.size() > kMostLabelCharacters) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label)
    if (!IsLetterOrDigit(c) && c != '-') return false;
  return true;
}

bool IsAddress(const std::string& text) {
  unsigned char address[16];
  return inet_pton(AF_INET, text.c_str(), address) == 1 ||
         inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool IsHostNameOrAddress(std::string_view text) {
  if (text.empty() || text.size() > kMostHostCharacters) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  if (IsAddress(std::string(text))) return true;
  size_t at = 0;
  for (;;) {
    size_t dot = text.find('.', at);
    if (!IsLabel(text.substr(at, dot == std::string_view::npos ? dot : dot - at))) return false;
    if (dot == std::string_view::npos) return true;
    at = dot + 1;
  }
}

bool IsPortDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsScriptableChange(const AddressChange& change) {
  return IsHostNameOrAddress(change.from.host) && IsPortDigits(change.from.port) &&
         IsHostNameOrAddress(change.to.host) && IsPortDigits(change.to.port);
}

int32_t RunReconfigureScript(const std::string& portalDirectory, const AddressChange& change) {
  svcbase::MethodTrace trace("RunReconfigureScript");
  svcagents::ProgramRun run;
  run.program = portalDirectory + "/" + kReconfigureScript;
  run.command = qfn::ShellQuote(run.program);
  for (const std::string* word :
       {&change.from.host, &change.from.port, &change.to.host, &change.to.port})
    run.command += " " + qfn::ShellQuote(*word);
  run.workingDirectory = portalDirectory;
  run.ownSession = true;
  run.deadline = std::chrono::seconds(qfn::ReadSetting(kReconfigureTimeout));
  const int32_t code = svcagents::RunProgram(run);
  if (code == -1) trace.Log("the script ran past its time and its process group was ended\n");
  trace.SetExitText(std::to_string(code));
  return code;
}

bool CustomDataKept(const std::string& portalDirectory, const ServerAddress& from) {
  return Exists(portalDirectory + "/sqllib/migrate-export-done") &&
         Exists(portalDirectory + "/Malvo/" + from.host + "_" + from.port + "/saveexport.sql");
}

std::string ReconfigureResultText(bool kept, const ServerAddress& from) {
  if (kept) return "Reconfiguration successful.";
  return FormatText("Reconfigured, but custom data for {0} on {1} lost.", {from.host, from.port});
}

}  // namespace svcportal
