// What the command benchmarks that run the driver double against the SOAP-hub double
// share: a command run quietly, the bodies the double recorded, and a curl config file
// that posts a range of them one after the other.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "soaphub/soaphub_peer.h"

namespace benchcli {

// The command's exit status, its output dropped.
inline int Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// How many bodies the double has recorded.
inline int Bodies(const soaphub::SoapHubPeer& hub) {
  int bodies = 0;
  while (std::ifstream(hub.record() + "/body-" + std::to_string(bodies + 1) + ".xml")) ++bodies;
  return bodies;
}

// A curl config (curl -K) posting the bodies first to last one after the other, without
// waiting for a "100 Continue"; each on a connection of its own when asked, as the command
// line's client posts them, else over one connection. A file, as one command line could
// not hold a thousand requests. Its path.
inline std::string CurlConfig(const soaphub::SoapHubPeer& hub, int first, int last,
                              bool ownConnections) {
  const std::string path = hub.record() + "/curl.config";
  std::ofstream out(path);
  for (int b = first; b <= last; ++b)
    out << (b > first ? "next\n" : "") << "silent\nfail\nrequest = \"POST\"\n"
        << "header = \"Content-Type: text/xml\"\nheader = \"Expect:\"\n"
        << (ownConnections ? "header = \"Connection: close\"\n" : "") << "data-binary = \"@"
        << hub.record() << "/body-" << b << ".xml\"\nurl = \"" << hub.url() << "\"\n";
  return path;
}

}  // namespace benchcli
