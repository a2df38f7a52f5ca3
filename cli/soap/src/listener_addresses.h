// Where this process's RPC listener takes calls: the addresses a warehouse proxy posts an
// export's outcome to.
#pragma once

#include <string>

namespace wsql {

// One "family:host[port]" per address family the RPC runtime offers, each followed by
// ";" (the history client's list form): the runtime's server socket of that family,
// which the process's listener serves (the hub's inside the hub, else the data-server
// requester's, which the contact with the hub has started). Empty when the runtime gives
// none.
std::string ListenerAddresses();

}  // namespace wsql
