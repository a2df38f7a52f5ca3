// What the listing commands share: the version forms of an update request, the levels the
// hub keeps in RESERVED, the batches of names a statement asks for, and the look-ups a
// command sends itself within one call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qclcore/answers.h"
#include "qclcore/connection.h"
#include "qplcli/deploy_util.h"

namespace qplcli {

// The longest version text an update request carries.
inline constexpr size_t kVersionLength = 12;

// A version as VVRRMMLLL: "VV.RR.MM.LL" gives VVRRMM0LL, "VV.RR.MM.LLL" VVRRMMLLL, the
// dotted form of another length VVRRMM; nine characters stay, eight (VVRRMMLL) get a "0"
// before the last two; anything else is its first twelve characters.
std::string NormaliseVersion(std::string_view given);

// The agent's patch level and the framework and common versions of RESERVED; "XX",
// "XXXXXXXX" and "XXXXXXXX" when it has not the form (parsed false).
struct ReservedLevels {
  bool parsed = false;
  std::string patchLevel = "XX";
  std::string frameworkVersion = "XXXXXXXX";
  std::string commonVersion = "XXXXXXXX";
};
ReservedLevels ReadReserved(std::string_view reserved);

// Eight characters as four pairs joined by "."; any other text as it is.
std::string formatComponentVersion(std::string_view version);

// The conditions "NODE='a' OR NODE='b' ..." for the names in order, each once: the first
// batch holds the first firstBatch names, every further one the next nextBatch. None when
// a name cannot be a literal.
inline constexpr size_t kFirstNameBatch = 101;
inline constexpr size_t kNextNameBatch = 100;
std::optional<std::vector<std::string>> NameBatches(const std::vector<std::string>& names,
                                                    size_t firstBatch = kFirstNameBatch,
                                                    size_t nextBatch = kNextNameBatch);

// The pattern that finds the systems of a host in HOSTADDR, as a hub literal.
std::optional<std::string> HostPatternLiteral(std::string_view host);

// Whether the code is one of the comma-separated list (a substring test; never for an
// empty code).
bool InCodeList(std::string_view code, std::string_view list);

// The failed request's message request: "014E@C" when the hub cannot be reached, else
// "099E@S".
inline constexpr int kHubUnreachable = 0x7C4C804E;
std::string FailedRequestMessage(int status);

// The cells, row after row, as a table under the headers of the usage catalogue: the
// header line shown, columns padded to their widest text and a blank between them.
void PrintTable(const std::vector<const char*>& headerIds, const char* catalogue,
                std::vector<std::string>& cells);

// One statement a command sends itself, and its answer read into rows.
struct HubAnswer {
  int status = 0;       // the transport's status; 0 sent and answered
  int parseStatus = 0;  // ReadAnswerRows' status (6 for a server exception)
  qcl::AnswerRows rows;
  bool Sent() const { return status == 0; }
  bool HasRows() const { return parseStatus == 0 && !rows.empty(); }
};
HubAnswer AskHub(const QCL_Connection* connection, const std::string& statement, int columns,
                 int* issued);

}  // namespace qplcli
