// The IP family probe: which families the host can use and which one the engine prefers,
// found once per process by opening a TCP socket of each family on the local host.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qfn/bss1.h"
#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "util_settings.h"
#include "xdpudp/addresses.h"
#include "xdpudp/local_host.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

// Finds out once per process which IP families work on this host, by opening and closing a TCP
// socket of each, and which one to prefer. BSS1_InitializeOnce runs Probe behind the gate in
// family_state, and the functions that go through ProbedState start it when it has not run yet.
// QAV0_GetLocalIPv4AddrWithColonSeparators reads the state directly, so it gives an empty string
// until one of the others has been called.
RAS1_EPB family_trace = {"ip_family", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

struct FamilyState {
  int32_t gate = 0;
  int ipv4 = 0;
  int ipv6 = 0;
  int family = AF_INET;
  char colon_form[256] = "";
};

FamilyState family_state;

bool Yes(const char* value) { return value != nullptr && (value[0] == 'Y' || value[0] == 'y'); }

// Opens and at once closes a TCP probe socket of the family; the bound address when
// wanted. The socket error when it cannot be opened, else 0.
int ProbeSocket(int family, sockaddr_storage* bound) {
  int error = 0;
  int socket = QAV0_OpenLocalSocket(family, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(bound), 1,
                                    &error, 0);
  // A failed open that set no error code still gives a nonzero result, so it cannot be taken for
  // success.
  if (socket < 0) return error != 0 ? error : -1;
  QAV0_CloseTheSocket(socket);
  return 0;
}

void Probe(void*) {
  FamilyState& state = family_state;
  const char* prefer = xdpudp::ReadUtilSetting(xdpudp::settings::kPreferIpVersion);
  state.colon_form[0] = '\0';

  sockaddr_storage bound{};
  state.ipv4 = ProbeSocket(AF_INET, &bound) == 0 ? 1 : 0;
  if (state.ipv4 && Yes(xdpudp::ReadUtilSetting(xdpudp::settings::kBestMatchingIpv6))) {
    // Only text recognized as an IPv4 address is changed: a.b.c.d becomes a:b:c:d. Otherwise
    // colon_form stays empty.
    char text[64] = "";
    if (QAV0_AddressToString(reinterpret_cast<sockaddr*>(&bound), text, sizeof text) != nullptr &&
        QAV0_IsThisAddressString(text) == QAV_IPV4_ADDRESS) {
      for (char* p = text; *p != '\0'; ++p)
        if (*p == '.') *p = ':';
      qfn::CopyToField(state.colon_form, text);
    }
  }

  sockaddr_storage bound6{};
  int error = ProbeSocket(AF_INET6, &bound6);
  // This error says the address could not be used, not that the family is missing, so a second try
  // with the host's source address is worthwhile. Other errors count at once as no IPv6. An
  // override already in place is never replaced, and one set here stays after the probe.
  if (error == EADDRNOTAVAIL) {
    char source[256] = "";
    sockaddr_storage check{};
    if (QAV0_GetSourceIPv6Address(source) && source[0] != '\0') {
      RAS1_Printf(&family_trace, __LINE__, "Obtained IPv6 source address <%s>\n", source);
      if (QAV0_ConvertNameToAddr(source, AF_INET6, 0, reinterpret_cast<sockaddr*>(&check)) &&
          QAV0_GetIPv6addressOverride() == nullptr) {
        QAV0_SetIPv6addressOverride(source);
        error = ProbeSocket(AF_INET6, &bound6);
      }
    }
  }
  state.ipv6 = error == 0 ? 1 : 0;
  // IPv6 needs both the exact setting "6" and a successful probe; in every other case the answer
  // is AF_INET, even when IPv4 failed too.
  state.family = prefer != nullptr && strcmp(prefer, "6") == 0 && state.ipv6 ? AF_INET6 : AF_INET;

  RAS1_Printf(&family_trace, __LINE__,
              state.ipv4 ? "*INFO: IPv4 Available\n" : "*INFO: IPv4 NOT Available\n");
  RAS1_Printf(&family_trace, __LINE__,
              state.ipv6 ? "*INFO: IPv6 Available\n" : "*INFO: IPv6 NOT Available\n");
  RAS1_Printf(
      &family_trace, __LINE__,
      state.family == AF_INET6 ? "*INFO: Prefer IP use IPv6\n" : "*INFO: Prefer IP use IPv4\n");
}

FamilyState& ProbedState() {
  BSS1_InitializeOnce(&family_state.gate, Probe, nullptr, __FILE__, __LINE__);
  return family_state;
}

}  // namespace

void QAV0_SetDefaultIPversion() { ProbedState(); }
int QAV0_UseDefaultIPfamily() { return ProbedState().family; }
int QAV0_IsIPv4Available() { return ProbedState().ipv4; }
int QAV0_IsIPv6Available() { return ProbedState().ipv6; }
const char* QAV0_GetLocalIPv4AddrWithColonSeparators() { return family_state.colon_form; }
