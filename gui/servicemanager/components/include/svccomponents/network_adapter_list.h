// This machine's IPv4 addresses as the host self-reference check knows them: every
// address of every interface, then the addresses "localhost" resolves to, and the
// resolution of typed host names, each with a total deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace svccomponents {

struct NetworkAdapter {
  std::string name;
  std::string address;  // dotted decimal
};

// The IPv4 addresses a name resolves to (one per address, in the resolver's order) and its
// canonical name. Empty when the name does not resolve within the deadline.
struct ResolvedHost {
  std::vector<std::string> addresses;
  std::string canonicalName;
};
ResolvedHost ResolveIpv4(const std::string& name, std::chrono::milliseconds deadline);

// SVCPANEL_RESOLVE_TIMEOUT: the total time one name resolution may take.
std::chrono::milliseconds ResolveTimeout();

class CNetworkAdapterList {
 public:
  // Every IPv4 address of every interface (the interface's name), then the "localhost"
  // entries ("localhost", a blank and the canonical name).
  void Scan();
  // One entry per address the name resolves to, named by the name; false when it does not
  // resolve.
  bool AddHostAddresses(const std::string& host);
  // The first entry whose address text equals the text exactly.
  bool FindAddress(const std::string& address, NetworkAdapter* entry) const;
  // An address (first character a digit) is looked up as it is; a name is resolved, and
  // found when any of its addresses is in the list. A name that does not resolve gives
  // false and the entry ("Not found", "0.0.0.0").
  bool FindHost(const std::string& host, NetworkAdapter* entry) const;

  const std::vector<NetworkAdapter>& Entries() const { return entries_; }
  void Add(NetworkAdapter entry) { entries_.push_back(std::move(entry)); }

 private:
  std::vector<NetworkAdapter> entries_;
};

}  // namespace svccomponents
