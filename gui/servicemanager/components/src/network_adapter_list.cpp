#include "svccomponents/network_adapter_list.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "qfn/settings.h"
#include "svcbase/log.h"
#include "texts.h"

namespace svccomponents {
namespace {

constexpr qfn::IntSetting kResolveTimeout{
    "SVCPANEL_RESOLVE_TIMEOUT", 5, 1, 60,
    "seconds one host name resolution of the host self-reference check may take"};
// A resolver answer longer than this is cut: no host of a configuration has more.
constexpr size_t kMaxAddresses = 256;
constexpr int kNotFoundText = 32842;

std::string DottedDecimal(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return {};
  return text;
}

// One asynchronous lookup. The resolver's own thread may still run it after the caller's
// deadline; the block then lives on until its completion notice, so that whichever of the
// two lets go last frees it and the resolver's answer.
struct Lookup {
  std::string name;
  addrinfo hints{};
  gaicb request{};
  std::atomic<int> holders{2};

  void Release() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (request.ar_result != nullptr) freeaddrinfo(request.ar_result);
    delete this;
  }
  static void Completed(sigval value) { static_cast<Lookup*>(value.sival_ptr)->Release(); }
};

}  // namespace

std::chrono::milliseconds ResolveTimeout() {
  return std::chrono::seconds(qfn::ReadSetting(kResolveTimeout));
}

ResolvedHost ResolveIpv4(const std::string& name, std::chrono::milliseconds deadline) {
  ResolvedHost host;
  if (name.empty() || name.find('\0') != std::string::npos) return host;
  auto* lookup = new Lookup;
  lookup->name = name;
  lookup->hints.ai_family = AF_INET;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->hints.ai_flags = AI_CANONNAME;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_request = &lookup->hints;
  sigevent notice{};
  notice.sigev_notify = SIGEV_THREAD;
  notice.sigev_notify_function = &Lookup::Completed;
  notice.sigev_value.sival_ptr = lookup;
  gaicb* list[] = {&lookup->request};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, &notice) != 0) {
    delete lookup;
    svcbase::LogWrite("Resolution of " + name + " could not start\n");
    return host;
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  int state = gai_error(&lookup->request);
  while (state == EAI_INPROGRESS) {
    auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec wait{
        static_cast<time_t>(seconds.count()),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
    const gaicb* waited[] = {&lookup->request};
    gai_suspend(waited, 1, &wait);
    state = gai_error(&lookup->request);
  }
  if (state == EAI_INPROGRESS) {
    svcbase::LogWrite("Resolution of " + name + " ran past its deadline of " +
                      std::to_string(deadline.count()) + " ms\n");
    // A request the resolver had not begun is withdrawn and never completes: both holds
    // go here. Otherwise its completion notice lets go of the other.
    if (gai_cancel(&lookup->request) == EAI_CANCELED) lookup->Release();
    lookup->Release();
    return host;
  }
  if (state == 0) {
    for (const addrinfo* at = lookup->request.ar_result; at != nullptr; at = at->ai_next) {
      if (host.canonicalName.empty() && at->ai_canonname != nullptr)
        host.canonicalName = at->ai_canonname;
      if (at->ai_family != AF_INET || at->ai_addr == nullptr) continue;
      if (host.addresses.size() == kMaxAddresses) break;
      std::string text = DottedDecimal(at->ai_addr);
      if (!text.empty()) host.addresses.push_back(std::move(text));
    }
  }
  lookup->Release();
  return host;
}

void CNetworkAdapterList::Scan() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) == 0) {
    for (const ifaddrs* at = interfaces; at != nullptr; at = at->ifa_next) {
      if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) continue;
      std::string address = DottedDecimal(at->ifa_addr);
      if (!address.empty()) entries_.push_back({at->ifa_name, address});
    }
    freeifaddrs(interfaces);
  } else {
    svcbase::LogWrite(std::string("The interfaces' addresses cannot be read: ") +
                      std::strerror(errno) + "\n");
  }
  ResolvedHost localhost = ResolveIpv4("localhost", ResolveTimeout());
  for (std::string& address : localhost.addresses)
    entries_.push_back({"localhost " + localhost.canonicalName, std::move(address)});
}

bool CNetworkAdapterList::AddHostAddresses(const std::string& host) {
  ResolvedHost resolved = ResolveIpv4(host, ResolveTimeout());
  for (std::string& address : resolved.addresses) entries_.push_back({host, std::move(address)});
  return !resolved.addresses.empty();
}

bool CNetworkAdapterList::FindAddress(const std::string& address, NetworkAdapter* entry) const {
  for (const NetworkAdapter& at : entries_)
    if (at.address == address) {
      if (entry != nullptr) *entry = at;
      return true;
    }
  return false;
}

bool CNetworkAdapterList::FindHost(const std::string& host, NetworkAdapter* entry) const {
  if (!host.empty() && host.front() >= '0' && host.front() <= '9') return FindAddress(host, entry);
  CNetworkAdapterList resolved;
  if (!resolved.AddHostAddresses(host)) {
    if (entry != nullptr) *entry = {ProgramText(kNotFoundText, "Not found"), "0.0.0.0"};
    return false;
  }
  for (const NetworkAdapter& at : resolved.entries_)
    if (FindAddress(at.address, entry)) return true;
  return false;
}

}  // namespace svccomponents
