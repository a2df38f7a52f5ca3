// What newhostset and alterhostset ask of the hub: whether the named systems are known,
// and the list rows written or deleted in batches.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "qclcore/connection.h"

namespace qcl::hostset {

// The affinity that stands for all managed systems.
inline constexpr const char* kAllSystemsAffinity = "################################00000000000";
// The most statements, and bytes as they are sent, of one batch.
inline constexpr size_t kBatchStatements = 20;
inline constexpr size_t kBatchBytes = 8192;
// The most names one systems query asks for.
inline constexpr size_t kSystemsGroup = 100;

// The hub's address as messages show it: protocol prefix, host, ":", port.
std::string HubAddress(const QCL_Connection& connection);

// The systems known to the hub, from queries of up to kSystemsGroup names each; every
// group is asked whatever the others gave.
struct KnownSystem {
  std::string affinities, node;
};
struct SystemsAnswer {
  bool sendFailed = false;           // a query was not sent or not answered, or refused
  std::optional<std::string> fault;  // the text of a refusal (a hub fault)
  bool incomplete = false;         // an answer without rows, or with fewer or more than asked
  bool unusable = false;           // a name that cannot be a literal
  std::vector<KnownSystem> known;  // in answer order
};
SystemsAnswer AskSystems(const QCL_Connection& connection, const std::vector<std::string>& names,
                         int* sent);
// The names that no known system matches, each known one matching one name only; all
// names when none is known.
std::vector<std::string> MissingSystems(const std::vector<std::string>& names,
                                        const std::vector<KnownSystem>& known);

// The statements that write and delete one member row; none for a value that cannot be
// a literal.
std::optional<std::string> InsertStatement(const std::string& affinity, const std::string& node,
                                           const std::string& list);
std::optional<std::string> DeleteStatement(const std::string& list, const std::string& node);

// The statements sent in order, each as a query request, in batches of at most
// kBatchStatements statements and kBatchBytes bytes. A batch is confirmed when its answer
// holds a table; the first one that is not, or is not sent, stops the rest.
struct BatchOutcome {
  enum Kind { kConfirmed, kUnconfirmed, kFailed } kind = kConfirmed;
  size_t batches = 0;      // batches sent
  size_t failedFirst = 0;  // the first statement of the batch that stopped
};
BatchOutcome SendBatches(const QCL_Connection& connection,
                         const std::vector<std::string>& statements, int* sent);

}  // namespace qcl::hostset
