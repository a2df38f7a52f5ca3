// Two network namespaces joined by a veth pair, made for one test: the pinger's
// (10.77.0.1, fd77::1) and the peer's (10.77.0.2, fd77::2). Nothing else is reachable
// from the pinger's namespace: it has no default route.
#pragma once

#include <string>

#include "qtest/network_namespace.h"

namespace gnxhost::testing {

inline constexpr char kPinger[] = "10.77.0.1";
inline constexpr char kPinger6[] = "fd77::1";
inline constexpr char kPeer[] = "10.77.0.2";
inline constexpr char kPeer6[] = "fd77::2";
// On the shared link, but nobody has it: neighbour discovery fails.
inline constexpr char kAbsent[] = "10.77.0.9";
inline constexpr char kAbsent6[] = "fd77::9";

class PingNetwork {
 public:
  PingNetwork() : pinger_("pa"), peer_("pb") {
    if (!pinger_.ok() || !peer_.ok()) {
      error_ = pinger_.ok() ? peer_.error() : pinger_.error();
      return;
    }
    if (!qtest::ConnectNamespaces(pinger_, "v0", peer_, "v1") ||
        !pinger_.Run("ip addr add 10.77.0.1/24 dev v0 && ip -6 addr add fd77::1/64 dev v0 nodad") ||
        !peer_.Run("ip addr add 10.77.0.2/24 dev v1 && ip -6 addr add fd77::2/64 dev v1 nodad")) {
      error_ = "the veth pair between the namespaces could not be set up";
      return;
    }
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const qtest::NetworkNamespace& pinger() const { return pinger_; }
  const qtest::NetworkNamespace& peer() const { return peer_; }

  // The peer's kernel stops (or resumes) answering echo requests of both families.
  bool SetPeerSilent(bool silent) const {
    std::string value = silent ? "1" : "0";
    return peer_.Run("sysctl -qw net.ipv4.icmp_echo_ignore_all=" + value +
                     " && sysctl -qw net.ipv6.icmp.echo_ignore_all=" + value);
  }

 private:
  qtest::NetworkNamespace pinger_;
  qtest::NetworkNamespace peer_;
  std::string error_;
};

}  // namespace gnxhost::testing
