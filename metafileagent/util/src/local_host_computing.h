// Whether the calling thread is computing the local host name. Address formatting that would
// otherwise put the local host name in place of the IPv6 loopback address keeps the numeric
// text then: asking for the name being computed would wait on itself for ever.
#pragma once

namespace xdpudp::internal {

bool ComputingLocalHostName();

}  // namespace xdpudp::internal
