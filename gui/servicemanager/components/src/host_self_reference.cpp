#include "svccomponents/host_self_reference.h"

#include <algorithm>

#include "svcbase/log.h"
#include "texts.h"

namespace svccomponents {
namespace {

struct KindTexts {
  int heading;
  const char* headingText;
  int advice;
  const char* adviceText;
};

KindTexts TextsOf(HostCheckKind kind) {
  switch (kind) {
    case HostCheckKind::kHub:
      return {32831, "There is recognized incorrect value for Hub HALVEX configuration.\n", 32834,
              "For Hub HALVEX it is recommended to use as hostname or IP address values which "
              "points to this computer.\nYou can continue with this values but some problems "
              "with HALVEX may occur.\n"};
    case HostCheckKind::kRemote:
      return {32832, "There is recognized incorrect value for Remote HALVEX configuration.\n",
              32835,
              "For Remote HALVEX it is not recommended to use as hostname or IP address values "
              "which points to this computer.\nThese values should point to remote machine.\n"
              "You can continue with this values but some problems with HALVEX may occur.\n"};
    case HostCheckKind::kRemoteStandby:
      return {32833,
              "There is recognized incorrect value for Remote Stand By HALVEX configuration.",
              32836,
              "For Remote Stand By HALVEX it is not recommended to use as hostname or IP address "
              "values which points to this computer.\nThese values should point to remote "
              "machine.\n\nYou can continue with this values but some problems with HALVEX may "
              "occur.\n"};
    case HostCheckKind::kHubStandby:
      return {32847, "There is recognized incorrect value for Hub Stand By HALVEX configuration.",
              32848,
              "For Hub Stand By HALVEX it is not recommended to use as hostname or IP address "
              "values which points to this computer.\nThese values should point to remote "
              "machine.\n\nYou can continue with this values but some problems with HALVEX may "
              "occur.\n"};
  }
  return {};
}

std::string Trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(' ');
  return text.substr(start, end - start + 1);
}

std::vector<std::string> Hosts(const HostCheckRequest& request) {
  std::vector<std::string> hosts;
  const std::pair<bool, const std::string*> typed[] = {{request.udpUsed, &request.udpHost},
                                                       {request.pipeUsed, &request.pipeHost},
                                                       {request.spipeUsed, &request.spipeHost}};
  for (const auto& [used, host] : typed) {
    if (!used) continue;
    std::string trimmed = Trimmed(*host);
    if (!trimmed.empty() && std::find(hosts.begin(), hosts.end(), trimmed) == hosts.end())
      hosts.push_back(std::move(trimmed));
  }
  return hosts;
}

// A line holding line ends stands in the report as the lines it makes.
void AddLines(std::vector<std::string>& report, const std::string& text) {
  size_t at = 0;
  while (true) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      if (at < text.size()) report.push_back(text.substr(at));
      return;
    }
    report.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

std::vector<std::string> HostCheckReport(const HostCheckRequest& request,
                                         const CNetworkAdapterList& adapters) {
  const KindTexts texts = TextsOf(request.kind);
  std::vector<std::string> problems;
  for (const std::string& host : Hosts(request)) {
    bool found = adapters.FindHost(host, nullptr);
    if (request.kind == HostCheckKind::kHub && !found)
      problems.push_back(host + ProgramText(32837, " was not recognized as \"self reference\"."));
    else if (request.kind != HostCheckKind::kHub && found)
      problems.push_back(host + ProgramText(32838, " was recognized as \"self reference\"."));
  }
  if (problems.empty()) return {};
  std::vector<std::string> report;
  AddLines(report, ProgramText(texts.heading, texts.headingText));
  report.emplace_back();
  report.insert(report.end(), problems.begin(), problems.end());
  report.emplace_back();
  AddLines(report, ProgramText(texts.advice, texts.adviceText));
  report.emplace_back();
  report.push_back(ProgramText(32839, "Following local addresses found on this machine:"));
  for (const NetworkAdapter& adapter : adapters.Entries())
    report.push_back(adapter.address + " " + adapter.name);
  report.emplace_back();
  report.push_back(ProgramText(32828, "Check documentation for more details."));
  report.emplace_back();
  report.push_back(ProgramText(32840, "Click 'OK' if you want to continue."));
  report.push_back(ProgramText(32841, "Click 'CANCEL' if you want to correct these values."));
  return report;
}

bool CheckHostSelfReference(const HostCheckRequest& request, const HostCheckConfirm& confirm) {
  CNetworkAdapterList adapters;
  adapters.Scan();
  std::vector<std::string> report = HostCheckReport(request, adapters);
  if (report.empty()) return true;
  std::string message;
  for (const std::string& line : report) {
    svcbase::LogWrite(line + "\n");
    message += line + "\n";
  }
  if (request.silentMode) {
    svcbase::LogWrite(ProgramText(32846, "Silent mode, installation is going on.") + "\n");
    return true;
  }
  if (confirm && confirm(ProgramText(32843, "Warning"), message)) {
    svcbase::LogWrite(ProgramText(32845, "User accepted.\n"));
    return true;
  }
  svcbase::LogWrite(ProgramText(32844, "User canceled.\n"));
  return false;
}

}  // namespace svccomponents
