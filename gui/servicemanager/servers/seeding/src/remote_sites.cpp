/*
 * Turns the remote connection settings into environment strings for the seeding tool.
 * BuildRemoteSites reads up to three protocol choices and builds two strings from them, transports
 * separated by blanks and sites separated by semicolons. RemoteEnvironment then wraps both,
 * together with the node id and the site file's path, as NAME=value entries.
 */
#include "svcseed/remote_sites.h"

#include "svccomponents/shared_utilities.h"

namespace svcseed {

using namespace svcbase;

RemoteSites BuildRemoteSites(const CMalvoConfigSettings& settings) {
  auto host = [&](unsigned key) {
    std::string value = settings.GetValue(key);
    return svccomponents::IsNumericIPAddress(value) ? "#" + value : value;
  };
  RemoteSites sites;
  sites.nodeId = settings.GetValue(kMalvoName);
  bool used[4] = {false, false, false, false};  // IP, SNA, IP.PIPE, IP.SPIPE
  const unsigned keys[3] = {kMalvoProtocol1, kMalvoProtocol2, kMalvoProtocol3};
  for (int i = 0; i < 3; ++i) {
    const std::string protocol = settings.GetValue(keys[i]);
    std::string transport;
    std::string site;
    if (protocol == "IP.UDP") {
      transport = "IP PORT:" + settings.GetValue(kMalvoTcpipPort);
      site = "IP:" + host(kMalvoTcpipHost);
      used[0] = true;
    } else if (protocol == "SNA") {
      transport = "SNA PORT:135";
      site = "SNA:" + settings.GetValue(kMalvoSnaNetname) + "." +
             settings.GetValue(kMalvoSnaLuName) + "." + settings.GetValue(kMalvoSnaLogmode) + "." +
             settings.GetValue(kMalvoSnaTpName);
      used[1] = true;
    } else if (protocol == "IP.PIPE") {
      transport = "IP.PIPE PORT:" + settings.GetValue(kMalvoIpPipePort);
      site = "IP.PIPE:" + host(kMalvoIpPipeHost);
      used[2] = true;
    } else if (protocol == "IP.SPIPE") {
      transport = "IP.SPIPE PORT:" + settings.GetValue(kMalvoIpsPipePort);
      site = "IP.SPIPE:" + host(kMalvoIpsPipeHost);
      used[3] = true;
    }
    // A protocol text that matches none of the four, an empty one included, adds to neither string
    // and leaves its flag unset.
    if (transport.empty()) continue;
    if (i > 0) {
      sites.transport += " ";
      sites.siteList += ";";
    }
    sites.transport += transport;
    sites.siteList += site;
  }
  // Protocols that were not chosen are switched off explicitly. With IP.PIPE on port 1918 as the
  // first and only choice, transport ends up as "IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE
  // use:n".
  const char* unused[4] = {" IP use:n", " SNA use:n", " IP.PIPE use:n", " IP.SPIPE use:n"};
  for (int i = 0; i < 4; ++i)
    if (!used[i]) sites.transport += unused[i];
  return sites;
}

std::vector<std::string> RemoteEnvironment(const RemoteSites& sites, const std::string& siteFile) {
  return {"QRP_GLBSITES=" + siteFile, "QTR_TRANSPORT=" + sites.transport,
          "MALVO_NODEID=" + sites.nodeId, "JQ_MALVOLIST=" + sites.siteList};
}

}  // namespace svcseed
