// The connection texts of an agent: the server entries and port entries of its protocols,
// the server list "JQ_MALVOLIST", the transport text of its transport variable, and the
// merge of a server list into the site list "glb_site.txt".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "svcagents/agent_config_settings.h"
#include "svcagents/setting_rules.h"

namespace svcagents {

// The protocols in the order of the "use:n" tail; kNone for a slot naming none.
enum class Protocol { kIpUdp, kSna, kIpPipe, kIpSpipe, kNone };
// The protocol a slot names: exact names, or without regard to case when told so.
Protocol SlotProtocol(const std::string& slot, bool ignoreCase);

// " PORT:" + the first token, " POOL:" + every later one and every token holding "-".
std::string PortText(const std::string& setting);

// The first server's entries and port entries, slot by slot (a slot naming no protocol
// gives empty entries), and whether each protocol is named by a slot.
struct ServerPlan {
  std::vector<std::string> servers;
  std::vector<std::string> ports;
  bool named[4] = {false, false, false, false};
};
ServerPlan FirstServerPlan(const CAgentConfigSettings& settings);
// The slots' entries joined by the separator: the first slot's always, a later slot's only
// when it names a protocol (so an unused first slot leaves a leading separator).
std::string JoinEntries(const std::vector<std::string>& entries, char separator = ';');
// The transport text P: the port entries, the "use:n" tail, the [HTTP] line before them.
std::string TransportText(const ServerPlan& plan, const std::string& httpLine);
// The second server's list F, empty unless the hot-standby flag (key 19) is exactly "Y".
std::string SecondServerList(const CAgentConfigSettings& settings, bool* snaNamed);

// The first setting that would change the structure of a file the agent's configuration
// writes (setting_rules.h): any value that is not one line; a host or SNA name holding a
// blank, ";", ":" (or "." for the SNA network, LU and log mode names); a port that is not
// one port, an IP.UDP port setting that is not ports and pools. None when all fit.
std::optional<RefusedValue> RefusedConnectionSetting(const CAgentConfigSettings& settings);

// The site list's lines after the merge of the server list: the new entries first, then
// the old entries (one or more a line, ";"-separated, "protocol:address") at addresses
// that no new entry has. The file holds one entry a line.
std::string MergeSiteList(const std::string& serverList, const std::vector<std::string>& oldLines);

}  // namespace svcagents
