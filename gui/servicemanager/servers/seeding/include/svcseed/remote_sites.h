// How the console tool reaches a monitoring server on another machine: the site list and
// transport text made from the connection settings, and the variables naming them.
#pragma once

#include <string>
#include <vector>

#include "svcbase/malvo_config_settings.h"

namespace svcseed {

struct RemoteSites {
  std::string siteList;   // "IP.PIPE:#10.1.2.3;SNA:NET1.LU1.MODE1.TP1"
  std::string transport;  // "IP.PIPE PORT:1918 SNA PORT:135 IP use:n IP.SPIPE use:n"
  std::string nodeId;     // the server's name (key 5)
};

RemoteSites BuildRemoteSites(const svcbase::CMalvoConfigSettings& settings);

// "QRP_GLBSITES", "QTR_TRANSPORT", "MALVO_NODEID" and "JQ_MALVOLIST" for the site file.
std::vector<std::string> RemoteEnvironment(const RemoteSites& sites, const std::string& siteFile);

}  // namespace svcseed
