// The local host name in effect: the first of the host-name settings that applies, else
// the transport's interface list, else the system's host name; then the repairs of
// loopback names, names with colons and names without their domain.
#include "xdpudp/local_host.h"

#include <errno.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "local_host_computing.h"
#include "qfn/bss1.h"
#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "util_settings.h"
#include "xdpudp/addresses.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB host_trace = {"local_host", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr size_t kNameSize = 1028;

bool StartsWithNoCase(const std::string& text, const std::string& head) {
  return text.size() >= head.size() && strncasecmp(text.c_str(), head.c_str(), head.size()) == 0;
}

std::string Cut(const std::string& text) { return text.substr(0, kNameSize - 1); }

std::string SystemHostName() {
  char host[kNameSize] = "";
  if (gethostname(host, sizeof host - 1) != 0) {
    RAS1_Printf(&host_trace, __LINE__, "***** gethostname failed, errno=%d\n", errno);
    host[0] = '\0';
  }
  return host;
}

std::string ComputerName() {
  char name[16] = {};
  QAV0_GetLocalComputerName(name);
  return name;
}

// An override text: set under a lock; a replaced text is kept, since readers hold it.
class Override {
 public:
  const char* Get() {
    std::lock_guard<std::mutex> hold(lock_);
    return current_;
  }
  void Set(const char* text) {
    if (text == nullptr || *text == '\0') return;
    std::lock_guard<std::mutex> hold(lock_);
    std::string value = Cut(text);
    if (current_ != nullptr && value == current_) return;  // the same text again keeps no copy
    texts_.push_back(value);
    current_ = texts_.back().c_str();
  }

 private:
  std::mutex lock_;
  std::list<std::string> texts_;  // every text ever set, kept to process end
  const char* current_ = nullptr;
};

Override& Ipv6Override() {
  static Override* value = new Override;  // kept to process end
  return *value;
}

Override& MsnOverride() {
  static Override* value = new Override;  // kept to process end
  return *value;
}

// Works out the name; a colon in a chosen name is marked for the repair of step 6.
class HostNameChain {
 public:
  std::string Compute() {
    const char* dch = xdpudp::ReadUtilSetting(xdpudp::settings::kCollectorHostName);
    const char* dp = xdpudp::ReadUtilSetting(xdpudp::settings::kProviderHostName);
    const char* rpc = xdpudp::ReadUtilSetting(xdpudp::settings::kRpcHostName);
    const char* interfaces = xdpudp::ReadUtilSetting(xdpudp::settings::kInterfaceList);
    vexo_ = xdpudp::ReadUtilSetting(xdpudp::settings::kAgentHostName);
    use_vexo_ = xdpudp::ReadUtilSetting(xdpudp::settings::kUseAgentHostName);
    host_ = SystemHostName();
    const char* domain = QAV0_GetLocalDomainName();

    if (dch != nullptr && dp == nullptr) {
      Take(dch, "Warning: Colon ':' not allowed in QAV_DCH_HOSTNAME <%s>\n");
    } else if (dp != nullptr && dch == nullptr) {
      Take(dp, "Warning: Colon ':' not allowed in QAV_DP_HOSTNAME <%s>\n");
    } else if (dch != nullptr && dp != nullptr && strcmp(dch, dp) == 0) {
      Take(dch, "Warning: Colon ':' not allowed in QAV_DCH_HOSTNAME or QAV_DP_HOSTNAME <%s>\n");
    } else if (rpc != nullptr) {
      Take(rpc, "Warning: Colon ':' not allowed in QRPB0_HOSTNAME <%s>\n");
    } else if (interfaces != nullptr) {
      FromInterfaceList(interfaces);
    } else {
      FromSystem();
    }
    RepairLoopback();
    RepairColon();
    AppendDomain(domain);
    return name_;
  }

 private:
  void Take(const std::string& value, const char* colon_warning) {
    name_ = Cut(value);
    ColonCheck(colon_warning);
  }

  void ColonCheck(const char* warning) {
    if (name_.find(':') == std::string::npos) return;
    RAS1_Printf(&host_trace, __LINE__, warning, name_.c_str());
    had_colon_ = true;
    QAV0_SetIPv6addressOverride(name_.c_str());
  }

  void FromInterfaceList(std::string value) {
    if (value == "-") {
      RAS1_Printf(
          &host_trace, __LINE__,
          "Ignoring QTRB_INTERFACELIST value <%s>, using gethostname to obtain local IP address\n",
          value.c_str());
      FromSystem();
      return;
    }
    if (value.size() > 2 && (value[0] == '!' || value[0] == '+')) {
      if (!isdigit(static_cast<unsigned char>(value[1]))) {
        RAS1_Printf(&host_trace, __LINE__,
                    "Note: Unrecognized QTRB_INTERFACELIST value <%s>, using gethostname to obtain "
                    "local IP "
                    "address\n",
                    value.c_str());
        FromSystem();
        return;
      }
      value.erase(0, 1);
    }
    name_ = Cut(value.substr(0, value.find(' ')));
    if (name_.find('.') != std::string::npos && isdigit(static_cast<unsigned char>(name_[0]))) {
      char* resolved = QAV0_ResolveAddressToName(name_.c_str());
      if (resolved == nullptr) {
        RAS1_Printf(&host_trace, __LINE__,
                    "Note: Unable to resolve QTRB_INTERFACELIST value <%s>, using as is\n",
                    name_.c_str());
      } else {
        std::string r = resolved;
        QAV0_FreeStorage(&resolved);
        if (host_.empty() || host_.find('.') != std::string::npos ||
            r.find('.') == std::string::npos || isdigit(static_cast<unsigned char>(r[0]))) {
          name_ = Cut(r);
          RAS1_Printf(&host_trace, __LINE__,
                      "Converted QTRB_INTERFACELIST value to <%s> using ResolvedName\n",
                      name_.c_str());
        } else if (StartsWithNoCase(r, host_)) {
          name_ = host_;
          RAS1_Printf(&host_trace, __LINE__,
                      "Converted QTRB_INTERFACELIST value to <%s> using gethostname() value\n",
                      name_.c_str());
        } else {
          name_ = Cut(r);
        }
      }
    }
    if (use_vexo_ != nullptr && (use_vexo_[0] == 'Y' || use_vexo_[0] == 'y')) {
      FromSystem();
      return;
    }
    ColonCheck("Warning: Colon ':' not allowed in QTRB_INTERFACELIST <%s>\n");
  }

  void FromSystem() {
    name_ = SystemHostName();
    if (name_.empty()) {
      std::string computer = ComputerName();
      if (!computer.empty()) {
        RAS1_Printf(&host_trace, __LINE__,
                    "Note: Converting empty hostname <%s> to computer name <%s>\n", name_.c_str(),
                    computer.c_str());
        name_ = computer;
        computer_name_ = true;
      } else {
        RAS1_Printf(&host_trace, __LINE__,
                    "****Error: missing local computer name, unable to correct invalid empty "
                    "hostname <%s>\n",
                    name_.c_str());
      }
    }
    if (vexo_ != nullptr && !StartsWithNoCase(name_, vexo_)) {
      if (use_vexo_ == nullptr || (use_vexo_[0] != 'N' && use_vexo_[0] != 'n')) {
        QAV0_SetMSNhostOverride(vexo_);
        RAS1_Printf(
            &host_trace, __LINE__,
            "Using VEXO_HOSTNAME <%s> in place of local hostname <%s> in managed system names\n",
            vexo_, name_.c_str());
      } else {
        RAS1_Printf(&host_trace, __LINE__,
                    "Skipping VEXO_HOSTNAME <%s> override of local hostname <%s> per "
                    "QAV_USE_VEXO_HOSTNAME=N\n",
                    vexo_, name_.c_str());
      }
    }
    ColonCheck("Warning: Colon ':' not allowed in local hostname <%s>\n");
  }

  // The loopback name is resolved here: QAV0_LocalHostAddrString would ask for the name
  // that is being computed.
  void RepairLoopback() {
    if (strcasecmp(name_.c_str(), "localhost") != 0 && name_ != "127.0.0.1" &&
        name_ != "0:0:0:0:0:0:0:1" && name_ != "::1")
      return;
    sockaddr_storage address{};
    if (!QAV0_ConvertNameToAddr(name_.c_str(), AF_INET, 0, reinterpret_cast<sockaddr*>(&address)))
      return;
    const char* text = QAV0_ntoa(reinterpret_cast<sockaddr*>(&address));
    if (text == nullptr || *text == '\0') return;
    RAS1_Printf(&host_trace, __LINE__,
                "Note: Converting local host address <%s> to local hostname <%s>\n", name_.c_str(),
                text);
    name_ = text;
    ColonCheck("Warning: Colon ':' not allowed in local hostname <%s>\n");
  }

  void RepairColon() {
    if (!had_colon_) return;
    char* resolved = QAV0_ResolveAddressToName(name_.c_str());
    if (resolved == nullptr || strchr(resolved, ':') != nullptr) {
      std::string computer = ComputerName();
      if (!computer.empty()) {
        RAS1_Printf(&host_trace, __LINE__, "Note: Converting hostname <%s> to computer name <%s>\n",
                    name_.c_str(), computer.c_str());
        name_ = computer;
        computer_name_ = true;
      } else {
        RAS1_Printf(&host_trace, __LINE__,
                    "****Error: missing local computer name, unable to correct invalid local "
                    "hostname <%s>\n",
                    name_.c_str());
      }
    } else {
      RAS1_Printf(&host_trace, __LINE__, "Note: Converting hostname <%s> to resolved name <%s>\n",
                  name_.c_str(), resolved);
      name_ = Cut(resolved);
    }
    QAV0_FreeStorage(&resolved);
  }

  void AppendDomain(const char* domain) {
    if (domain == nullptr || computer_name_ || name_.find('.') != std::string::npos) return;
    if (name_.size() + 1 + strlen(domain) > kNameSize - 1) {
      RAS1_Printf(&host_trace, __LINE__,
                  "NOT appending domain name <%s> to NameString <%s> due to insufficient space\n",
                  domain, name_.c_str());
      return;
    }
    std::string full = name_ + "." + domain;
    sockaddr_storage address{};
    for (int family : {AF_INET, AF_INET6}) {
      if (QAV0_InitializeSocketAddress(full.c_str(), family, 0, IPPROTO_TCP, SOCK_STREAM, 0, 0,
                                       reinterpret_cast<sockaddr*>(&address))) {
        name_ = full;
        return;
      }
      RAS1_Printf(&host_trace, __LINE__,
                  "*** socket address initialization failed for <%s> errno=%d family=%d\n",
                  full.c_str(), errno, family);
    }
  }

  std::string name_;
  std::string host_;
  const char* vexo_ = nullptr;
  const char* use_vexo_ = nullptr;
  bool had_colon_ = false;
  bool computer_name_ = false;
};

int32_t host_name_gate = 0;
char host_name[kNameSize];

thread_local bool computing_host_name = false;

void ComputeHostName(void*) {
  computing_host_name = true;
  qfn::CopyToField(host_name, HostNameChain().Compute());
  computing_host_name = false;
}

}  // namespace

bool xdpudp::internal::ComputingLocalHostName() { return computing_host_name; }

const char* QAV0_LocalHostNameString() {
  BSS1_InitializeOnce(&host_name_gate, ComputeHostName, nullptr, __FILE__, __LINE__);
  return host_name;
}

const char* QAV0_LocalHostAddrString() {
  static std::mutex lock;
  static char* address_text = nullptr;  // set by the first call that resolves, kept to process end
  std::lock_guard<std::mutex> hold(lock);
  if (address_text != nullptr) return address_text;
  const char* name = QAV0_LocalHostNameString();
  sockaddr_storage address{};
  if (name == nullptr || *name == '\0' ||
      !QAV0_ConvertNameToAddr(name, AF_INET, 0, reinterpret_cast<sockaddr*>(&address))) {
    RAS1_Printf(&host_trace, __LINE__, "Note: Unable to determine local hostname string\n");
    return nullptr;
  }
  const char* text = QAV0_ntoa(reinterpret_cast<sockaddr*>(&address));
  if (text == nullptr) return nullptr;
  auto* copy = static_cast<char*>(QAV0_GetStorage(256));
  if (copy == nullptr) {
    RAS1_Printf(&host_trace, __LINE__, "***Error: No storage for initial host address string\n");
    return nullptr;
  }
  qfn::CopyToField(copy, 256, text);
  address_text = copy;
  return address_text;
}

const char* QAV0_GetIPv6addressOverride() { return Ipv6Override().Get(); }
void QAV0_SetIPv6addressOverride(const char* text) { Ipv6Override().Set(text); }

const char* QAV0_GetMSNhostOverride() {
  const char* text = MsnOverride().Get();
  if (text == nullptr)
    RAS1_Printf(&host_trace, __LINE__, "MSN hostname override has not been assigned\n");
  return text;
}
void QAV0_SetMSNhostOverride(const char* text) { MsnOverride().Set(text); }
