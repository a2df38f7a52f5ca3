// QPL::ServiceConfig over the service stand-in.
#include "qplprobe/service_config.h"

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "qfn/regular_file.h"
#include "qsvc/service_control.h"
#include "trace.h"

namespace QPL {
namespace {

std::string Narrow(const String& text) { return static_cast<const char*>(text.c_str()); }

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// One service of the agent.
class ServiceConfig::Service {
 public:
  static std::unique_ptr<Service> lookup(const std::string& name) {
    auto info = qsvc::Lookup(name);
    if (!info) return nullptr;
    return std::unique_ptr<Service>(new Service(name, info->state, info->display_name));
  }

  bool getStartupAccount(String& account) const {
    auto info = qsvc::Lookup(name_);
    if (!info) return false;
    account = String(info->account.c_str());
    return true;
  }

  bool canInteractWithDesktop() const {
    auto info = qsvc::Lookup(name_);
    return info && (info->type & qsvc::kInteractive);
  }

  bool setInteractWithDesktop(bool allow) const {
    auto info = qsvc::Lookup(name_);
    if (!info) return false;
    uint32_t type = allow ? info->type | qsvc::kInteractive : info->type & ~qsvc::kInteractive;
    return qsvc::ChangeConfig(name_, type, std::nullopt, std::nullopt);
  }

  bool setStartupAccount(const std::string& account_in, const std::string& password) const {
    QPLPROBE_TRACE_DECLARE();
    if (account_in == "LocalSystem") return qsvc::ChangeConfig(name_, std::nullopt, account_in, std::string());
    std::string account = account_in;
    if (!allowLogonAsService(account)) {
      RAS1_TRACE(RAS1_ERROR, "Unable to allow user to logon as service\n");
      return false;
    }
    std::optional<uint32_t> type;
    if (auto info = qsvc::Lookup(name_))
      type = info->type & ~qsvc::kInteractive;
    else
      RAS1_TRACE(RAS1_ERROR, "Error getting service type\n");
    if (account.find('\\') == std::string::npos) {
      account = ".\\" + account;
      RAS1_Printf(&RAS1__EPB_, __LINE__, "User name contained no domain info. Defaulting to local host: %s\n",
                  account.c_str());
    }
    bool changed = type && qsvc::ChangeConfig(name_, type, account, password);
    if (!changed)
      RAS1_TRACE(RAS1_ERROR, "Error changing service startup account to user: %s. GetLastError=%d\n", account.c_str(),
                 0);
    return changed;
  }

  const std::string& name() const { return name_; }

 private:
  Service(std::string name, uint32_t state, std::string display_name)
      : name_(std::move(name)), state_(state), display_name_(std::move(display_name)) {}

  static bool allowLogonAsService(const std::string& account) {
    QPLPROBE_TRACE_DECLARE();
    if (!qsvc::AccountExists(account)) {
      RAS1_TRACE(RAS1_ERROR, "LookupAccountName failed: %d\n", 1332);
      return false;
    }
    if (qsvc::HasLogonRight(account)) {
      RAS1_TRACE(RAS1_DETAIL, "User already has logon right\n");
      return true;
    }
    RAS1_TRACE(RAS1_DETAIL, "Giving account logon as service rights\n");
    if (!qsvc::GrantLogonRight(account)) {
      RAS1_TRACE(RAS1_ERROR, "LSAAddAccountRights, lsaerror: %d, winrc: %d\n", 0, 5);
      return false;
    }
    return true;
  }

  std::string name_;
  uint32_t state_;
  std::string display_name_;
};

// A service's ini file is a few hundred lines.
constexpr size_t kMaxIniFileBytes = 4u << 20;

ServiceConfig::ServiceConfig(String path) : path_(std::move(path)) { initialize(); }

ServiceConfig::~ServiceConfig() = default;

void ServiceConfig::initialize() {
  QPLPROBE_TRACE_DECLARE();
  // Only a regular file: a FIFO or a device at the path would hold the reader.
  std::string text;
  if (qfn::ReadRegularFile(Narrow(path_), kMaxIniFileBytes, &text) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error opening ini file: %s\n", Narrow(path_).c_str());
    return;
  }
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  readIdentity(lines);
  readServiceData(lines);
}

bool ServiceConfig::readIdentity(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Lower(Trim(lines[i])) != "[identity]") continue;
    for (size_t k = i + 1; k < lines.size() && (lines[k].empty() || lines[k][0] != '['); ++k) {
      size_t at = lines[k].find("ZelTask=");
      if (at != std::string::npos) task_ = String(lines[k].substr(at + 8).c_str());
    }
  }
  return task_.length() > 0;
}

bool ServiceConfig::readServiceData(const std::vector<std::string>& lines) {
  std::vector<std::string> headers;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Lower(Trim(lines[i])) != "[services]") continue;
    for (size_t k = i + 1; k < lines.size() && (lines[k].empty() || lines[k][0] != '['); ++k) {
      std::string trimmed = Trim(lines[k]);
      size_t at = trimmed.find("Add=");
      if (at != std::string::npos) headers.push_back("[" + trimmed.substr(at + 4) + "]");
    }
  }
  if (headers.empty()) return false;
  for (size_t h = 0; h < headers.size(); ++h) {
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (Lower(Trim(lines[i])) != Lower(headers[h])) continue;
      for (size_t k = i + 1; k < lines.size() && (lines[k].empty() || lines[k][0] != '['); ++k)
        if (lines[k].rfind("Name=", 0) == 0) name = lines[k].substr(5);
      break;
    }
    size_t token = Lower(name).find("@zeltask@");
    if (token != std::string::npos) name.replace(token, 9, Narrow(task_));
    std::unique_ptr<Service> service = Service::lookup(name);
    if (h == 0) {
      primary_ = std::move(service);
      valid_ = primary_ != nullptr;
    } else if (service) {
      others_.push_back(std::move(service));
    }
  }
  return valid_;
}

bool ServiceConfig::getStartupAccount(String& account) { return valid_ && primary_->getStartupAccount(account); }

bool ServiceConfig::setStartupAccount(const String& account, const String& password) {
  if (!valid_) return false;
  std::string user = Narrow(account), secret = Narrow(password);
  if (!primary_->setStartupAccount(user, secret)) return false;
  for (auto& other : others_) other->setStartupAccount(user, secret);
  return true;
}

bool ServiceConfig::canInteractWithDesktop() { return valid_ && primary_->canInteractWithDesktop(); }

bool ServiceConfig::setInteractWithDesktop(bool allow) {
  if (!valid_ || !primary_->setInteractWithDesktop(allow)) return false;
  for (auto& other : others_) other->setInteractWithDesktop(allow);
  return true;
}

std::vector<String> ServiceConfig::serviceNames() const {
  std::vector<String> names;
  if (primary_) names.emplace_back(primary_->name().c_str());
  for (const auto& other : others_) names.emplace_back(other->name().c_str());
  return names;
}

}  // namespace QPL
