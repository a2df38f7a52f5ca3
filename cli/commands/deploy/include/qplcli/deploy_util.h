// What the deploy command plug-ins share, compiled into each of them: the record of the
// agent they walk to, the hub statements that fill it and the readers of their answers,
// the option lists, the messages, and the enciphering of property values.
//
// The builders leave their statement in the driver's buffer and name the request whose
// answer the next call receives; every routine that ends a call sets both step flags.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qclcore/connection.h"
#include "qpl/string.h"

namespace qplcli {

// The product-code lists a code is tested against (a substring test of the code).
inline constexpr const char* kOsAgentCodes = "WD,MZ,OV";
inline constexpr const char* kMetafileAgentCodes = "ZJ,AV";
inline constexpr const char* kServerComponentCodes = "GV,WF";

// The deploy service's message catalogue that RETMSGID names.
inline constexpr const char* kDeploymentCatalogue = "qpl_ctrl_msg.xml";

// The agent one step of a command looks at. Every field but managedSystems is a text of at
// most its width; a longer value is refused, never cut (SetField).
struct AgentInfo {
  char msn[64 + 1];
  char nodeId[64 + 1];
  char hostname[32 + 1];
  char configText[3072 + 1];
  char version[12 + 1];
  std::string managedSystems;  // the agent's name, then the systems it manages, ", " between
  char productCode[32 + 1];
  char online;  // 'Y' or 'N'
};

// The longest managedSystems text kept; names past it are traced and left out.
inline constexpr size_t kManagedSystemsLimit = 1 << 20;

// Copies value into the field when it fits with its terminator and holds no control
// character; false, the field unchanged, otherwise.
template <size_t N>
bool SetField(char (&field)[N], std::string_view value) {
  if (value.size() >= N) return false;
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return false;
  value.copy(field, value.size());
  field[value.size()] = '\0';
  return true;
}

// The requests whose answer the next call reads; commands add their own from 10 on.
enum Request : int {
  NO_REQUEST = 0,
  GET_MANAGED_SYSTEM_INFO = 1,
  GET_MANAGED_OS_INFO = 2,
  GET_NODE_HOSTNAME = 4,
  GET_AGENT_MANAGED_SYSTEM_INFO = 6,
  GET_SYSTEMS_MANAGED_BY_AGENT = 7,
};

// The driver's buffer and flags of one call.
struct Step {
  char** request;
  char* processed;
  char* send;
};

// Where a command stands between calls: the current record and the request outstanding.
struct Session {
  AgentInfo* current = nullptr;
  int request = NO_REQUEST;
};

// The result of a statement over the driver's buffer: refused before anything changed.
inline constexpr int kStatementTooLong = 6;

// Clears every field of the record; online 'N'.
void initAgentInfoStruct(AgentInfo& agent);

// " AND (PRODUCT = 'A' OR PRODUCT = 'B' ...)" for the comma-separated codes; empty for an
// empty list.
std::string appendProductTypesQuery(std::string_view codes);

// The deploy table's request for the current agent; command comes quoted ("'START'").
// Empty when a value cannot be a literal.
std::string createDeployTableQuery(const AgentInfo& agent, std::string_view command);

// Builders. Not logged on: "001E@S", result 2 (the managed-system query also sets the
// send flag, as it always did; the driver sends nothing for a finished command).
int setupGetNodeHostnameQuery(Session& session, const Step& step);
int setupGetManagedSystemInfoQuery(Session& session, const Step& step);
int setupGetAgentManagedSystemInfoQuery(Session& session, const Step& step);
int setupGetSystemsManagedByAgent(Session& session, const Step& step, std::string_view msn);

// The text between the first "<NM>" and the first "</NM>" after it; false without one.
bool getHostnameFromHostaddrResponse(std::string_view hostaddr, std::string* host);

// Tells the user the hub's reason when the request failed (status) or its answer is a
// fault, no XML or no result at all, before the command's own message for it.
void TellHubFailure(const QCL_Connection* connection, int status, const char* response);

// Readers of the answers; each one that ends the command leaves its message request and
// returns the result, else 0.
int processGetNodeHostnameQuery(Session& session, const Step& step, const char* response,
                                const char* messageId);
int processGetManagedSystemInfoQuery(Session& session, const Step& step, const char* response);
int processGetManagedOSInfoQuery(Session& session, const Step& step, const char* response,
                                 const char* messageId);
// Always 0: an unreadable answer leaves the agent's own name alone.
int processGetSystemsManagedByAgent(AgentInfo& agent, const char* response);
// 8 (online false) for an unreadable answer or none with a row; else 0, online telling
// whether the first row's column index starts with 'Y'.
int isManagedSystemOnline(const char* response, bool* online, int columns, int index);
// 1 when the answer holds at least one row of one column.
int doesEntityExist(const char* response);

// The deploy table's answer: exactly one row of its columns (RETVAL, RETMSGID, RETMSGPARM
// and any more asked for); false for anything else. retval is set when RETVAL is a whole
// number.
struct DeployAnswer {
  std::vector<std::string> row;
  bool numbered = false;
  long retval = 0;
  bool Is(long value) const { return numbered && retval == value; }
};
bool ReadDeployAnswer(const char* response, int columns, DeployAnswer* answer);
// The same from rows already read.
bool ReadDeployAnswer(std::vector<std::vector<std::string>> rows, DeployAnswer* answer);

// The values after the first word from index 2 to the last but one that equals one of
// names (any case), up to the next word beginning with '-', upper-cased when asked;
// appended to values.
void collectOptionValues(int argc, char** argv, const std::vector<std::string>& names,
                         std::vector<std::string>* values, bool upperCase);
// The same scan; the words themselves (into argv).
std::vector<const char*> collectOptionWords(int argc, char** argv, const char* const* names,
                                            size_t nameCount);

// Messages of the catalogue, through the core's displayMsg.
void displayOneParamMessage(std::string_view p1, const char* messageId, const char* catalogue,
                            bool newline);
void displayTwoParamMessage(std::string_view p1, std::string_view p2, const char* messageId,
                            const char* catalogue, bool newline);
void displayThreeParamMessage(std::string_view p1, std::string_view p2, std::string_view p3,
                              const char* messageId, const char* catalogue, bool newline);
// RETMSGPARM split at ',', empty pieces dropped, at most five.
std::vector<std::string> DeploymentParameters(std::string_view text);
// The deploy service's message with the parameters of RETMSGPARM.
void displayDeploymentErrorMessage(const char* messageId, std::string_view parameters);
// The comma-separated field of RETMSGPARM, counted from 1; empty when it is missing.
std::string DeploymentField(std::string_view text, size_t number);

// Enciphering of property values under the cipher service's type and key source (the
// settings QPL_CLI_CIPHER_TYPE and QPL_CLI_KEY_SOURCE, "default" both). 0; on failure
// "099E@S" in the buffer and 8, the output unchanged.
int encryptString(const QPL::String& plain, QPL::String* cipher, char** request);
int decryptString(const QPL::String& cipher, QPL::String* plain, char** request);

}  // namespace qplcli
