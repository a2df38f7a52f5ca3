// The double speaking as a server of another byte order or character set.
//
// The RPC runtime the double runs on writes every packet header in this host's
// representation. A relay on loopback stands between the double's calls and one
// agent: requests of the agent and deploy interfaces leave it with their header in the chosen
// representation (integer fields in that byte order, the representation bytes
// saying so), while their stub data was already written in it by the double's own
// codec. Everything else (answers, acknowledgements, the agent's callbacks) passes
// unchanged in both directions.
#pragma once

#include <cstdint>
#include <vector>

namespace monitor {

// The runtime socket address to call so that the agent at agent_address receives
// requests in drep; the relay for the pair runs until the process ends. Raises
// the runtime status when the relay cannot be set up.
std::vector<uint8_t> RelayFor(const std::vector<uint8_t>& agent_address, uint32_t drep);

// Rewrites one request header (80 bytes, written little-endian ASCII) into drep.
void RewriteRequestHeader(uint8_t* header, uint32_t drep);

}  // namespace monitor
