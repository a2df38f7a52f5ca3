// Why a hub request brought no answer a command can read, told to the user beside the
// command's own failure message: the client's failure, the fault the hub sent, or an
// answer that is not the hub's XML. Commands never read such an answer as the absence of
// what they asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qclcore/connection.h"

namespace qcl {

// The reason, for a request whose client status is status and whose answer is response;
// empty when the answer is a well-formed one that is no fault. The text is one line of at
// most a few hundred characters, the connection's password masked.
std::string HubFailureReason(const QCL_Connection* connection, int status, const char* response);

// The reason of a well-formed answer that is no fault but holds no result table either.
inline constexpr const char* kNoResultTable = "the hub's answer holds no result table";

// Shows the reason to the user (message 040E of the common catalogue), for the command's
// final message to follow.
void ShowHubFailure(std::string_view reason);

// Tells the user each distinct reason of one run once.
class HubFailureTeller {
 public:
  // A request that failed, or an answer the caller cannot read (one that is well-formed and
  // no fault is told as kNoResultTable).
  void Tell(const QCL_Connection* connection, int status, const char* response);
  void Tell(const std::string& reason);

 private:
  std::vector<std::string> told_;
};

}  // namespace qcl
