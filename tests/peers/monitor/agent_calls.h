// Calls from the double to an agent's interface over the RPC runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent_interface.h"
#include "deploy_interface.h"

namespace monitor {

// One call to the agent at address: 0 and the decoded reply, or the fault
// status of the call (a communication failure or a bad reply). sender is the
// representation the request is written and labelled in.
uint32_t CallStart(const std::vector<uint8_t>& address, bool classic, const StartRequest& request,
                   StartReply* reply, uint32_t sender = kLittleAscii);
uint32_t CallHalt(const std::vector<uint8_t>& address, const ContextInfo& context,
                  uint32_t* status, uint32_t sender = kLittleAscii);
uint32_t CallCompare(const std::vector<uint8_t>& address, const std::string& node,
                     const std::vector<StoredRequest>& entries, CompareReply* reply,
                     uint32_t sender = kLittleAscii);

// One call of the deploy interface's file transfer: 0 and the transfer status, or the
// fault status of the call.
uint32_t CallFileTransfer(const std::vector<uint8_t>& address, const TransferRequest& request,
                          uint32_t* status, uint32_t sender = kLittleAscii);

}  // namespace monitor
