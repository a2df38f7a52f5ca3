// The readers of the data-server, transport and SNA peer groups of a path text, and of
// the whole text.
#include <cstdio>
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qlbcore/location.h"
#include "qlbcore/path_spec.h"
#include "qlbcore/qlbds.h"

namespace {

struct Keyword {
  const char* name;
  uint16_t shortest;
  uint16_t longest;
  uint16_t width;
};

// A keyword may be any leading part of its name within the accepted lengths.
bool Matches(const Keyword& keyword, const QLBPA_Descriptor& text) {
  return text.length2 >= keyword.shortest && text.length2 <= keyword.longest &&
         std::strncmp(keyword.name, text.text, text.length2) == 0;
}

void Blank(char* field) {
  if (field != nullptr) *field = ' ';
}

void Copy(char* field, const QLBPA_Descriptor& value, uint16_t width) {
  if (field == nullptr) return;
  std::memcpy(field, value.text, value.length2 < width ? value.length2 : width);
}

void Say(QLBPA_Message* message, const char* text) {
  if (message == nullptr || message->text == nullptr) return;
  const size_t length = std::strlen(text);
  message->length = static_cast<uint16_t>(length < message->capacity ? length : message->capacity);
  std::memcpy(message->text, text, message->length);
}

// "<prefix>: <keyword>" in the 88-byte area the message is made in; a keyword too long
// for it ends in "...".
void SayInvalidKeyword(QLBPA_Message* message, const char* prefix,
                       const QLBPA_Descriptor& keyword) {
  constexpr size_t kArea = 88;
  char area[kArea];
  const int fixed = std::snprintf(area, sizeof area, "%s: ", prefix);
  const size_t room = sizeof area - 1 - static_cast<size_t>(fixed);
  if (keyword.length2 <= room) {
    std::snprintf(area + fixed, sizeof area - fixed, "%.*s", keyword.length2, keyword.text);
  } else {
    std::snprintf(area + fixed, sizeof area - fixed, "%.*s...", static_cast<int>(room - 3),
                  keyword.text);
  }
  Say(message, area);
}

struct Group {
  const char* name;
  int32_t maxEntries;
  const char* missing;
  const char* badForm;
};

int32_t ReadGroup(const char* text, uint32_t length, const Group& group, int32_t* count,
                  QLBPA_Descriptor* keywords, QLBPA_Descriptor* values) {
  return qlbpapar(text, length, group.maxEntries, group.name,
                  static_cast<uint32_t>(std::strlen(group.name)), count, keywords, values);
}

int32_t Refuse(QLBPA_Message* message, int32_t status, const Group& group) {
  Say(message, status == QLBPA_NO_GROUP ? group.missing : group.badForm);
  return status;
}

constexpr Keyword kUserId{"USERID", 4, 6, QLBPA_USERID_WIDTH};
constexpr Keyword kPassword{"PASSWORD", 4, 8, QLBPA_PASSWORD_WIDTH};
constexpr Keyword kResource{"RESOURCE", 3, 8, QLBPA_RESOURCE_WIDTH};
constexpr Keyword kServer{"SERVER", 4, 6, QLBPA_SERVER_WIDTH};
constexpr Keyword kTermPath{"TERMPATH", 4, 8, QLBPA_TERMPATH_WIDTH};
constexpr Keyword kPathTimeout{"PATHTIMEOUT", 9, 11, QLBPA_PATHTIMEOUT_WIDTH};
constexpr Keyword kOwnerId{"OWNERID", 4, 7, QLBPA_OWNERID_WIDTH};
constexpr Keyword kSocket{"SOCKET", 4, 6, QLBPA_SOCKET_WIDTH};
constexpr Keyword kNode{"NODE", 4, 4, 0};
constexpr Keyword kLocalId{"LOCALID", 5, 7, QLBPA_RPC_ID_WIDTH};
constexpr Keyword kRemoteId{"REMOTEID", 5, 8, QLBPA_RPC_ID_WIDTH};
constexpr Keyword kMode{"MODE", 4, 4, QLBPA_RPC_ID_WIDTH};

// NODE: resolved, checked, looked up; the socket field receives "socket[port]".
int32_t ResolveNode(RAS1_EPB* trace, const QLBPA_Descriptor& keyword, const QLBPA_Descriptor& value,
                    char* socket, QLBPA_Message* message) {
  char node[64] = {};
  uint32_t nodeLength = 0;
  int32_t status = qlbdsrnn(value.text, value.length2, node, sizeof node - 1, &nodeLength);
  if (status != 0) {
    SayInvalidKeyword(message, "Invalid keyword in RPX data", keyword);
    return status;
  }
  node[nodeLength] = '\0';
  if (node[0] == '*') {
    const bool role = (value.length2 == 4 &&
                       (std::strcmp(node, "*HUB") == 0 || std::strcmp(node, "*EIB") == 0)) ||
                      (value.length2 == 5 &&
                       (std::strcmp(node, "**HUB") == 0 || std::strcmp(node, "**EIB") == 0));
    if (!role) {
      SayInvalidKeyword(message, "Invalid keyword in RPX data", keyword);
      return QLBPA_BAD_FORM;
    }
  }
  char socketText[JQDSIP_SOCKET_TEXT_SIZE] = {};
  char portText[JQDSIP_PORT_TEXT_SIZE] = {};
  char serverName[JQDSIP_SERVER_NAME_SIZE] = {};
  status = JQDSIP_LookupServerAddress(node, nullptr, socketText, portText, serverName);
  if (status == 0 && socket != nullptr)
    std::snprintf(socket, QLBPA_SOCKET_WIDTH, "%s[%s]", socketText, portText);
  if (qfn::RAS1_Level(trace) & RAS1_DETAIL) {
    RAS1_Printf(trace, __LINE__, "Input Node: %.*s", value.length2, value.text);
    RAS1_Printf(trace, __LINE__, "Output Node: %s", node);
    RAS1_Printf(trace, __LINE__, "Socket: %s", socket != nullptr && status == 0 ? socket : "");
  }
  return status;
}

const Group kJqds{"JQ/DS", QLBPA_MAX_JQDS_ENTRIES, "Invalid or missing JQ/DS process name",
                  "JQ/DS data not in format JQ/DS:{...} or VDM1A:{...}"};
const Group kVdm1a{"VDM1A", QLBPA_MAX_JQDS_ENTRIES, "Invalid or missing JQ/DS process name",
                   "JQ/DS data not in format JQ/DS:{...} or VDM1A:{...}"};
const Group kRpx{"RPX", QLBPA_MAX_RPX_ENTRIES, "Invalid or missing RPX process name",
                 "RPX data not in format RPX:{...}"};
const Group kRpc{"RPC1M", QLBPA_MAX_RPC_ENTRIES, "Invalid or missing RPC process name",
                 "RPC data not in format RPC1M:{...}"};

bool IsPasswordKeyword(std::string_view keyword) {
  return (keyword.size() >= kPassword.shortest && keyword.size() <= kPassword.longest &&
          std::string_view(kPassword.name).substr(0, keyword.size()) == keyword) ||
         qfn::IsSecretName(keyword);
}

}  // namespace

namespace qlbcore {

std::string MaskPathText(std::string_view text) {
  std::string masked;
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) break;
    size_t keyword = equals;
    while (keyword > at && text[keyword - 1] != ' ' && text[keyword - 1] != '{') --keyword;
    size_t end = equals + 1;
    while (end < text.size() && text[end] != ' ' && text[end] != '}') ++end;
    masked.append(text.substr(at, equals + 1 - at));
    const std::string_view value = text.substr(equals + 1, end - equals - 1);
    if (IsPasswordKeyword(text.substr(keyword, equals - keyword)))
      masked.append(qfn::MaskSecret(value));
    else
      masked.append(value);
    at = end;
  }
  masked.append(text.substr(at < text.size() ? at : text.size()));
  return masked;
}

}  // namespace qlbcore

extern "C" {

int32_t qlbpappc(const char* text, uint32_t length, char* userId, char* password, char* server,
                 char* resource, char* termPath, char* pathTimeout, QLBPA_Message* message) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  for (char* field : {userId, password, server, resource, termPath, pathTimeout}) Blank(field);
  QLBPA_Descriptor keywords[QLBPA_MAX_JQDS_ENTRIES];
  QLBPA_Descriptor values[QLBPA_MAX_JQDS_ENTRIES];
  int32_t count = 0;
  int32_t status = ReadGroup(text, length, kJqds, &count, keywords, values);
  if (status != 0) status = ReadGroup(text, length, kVdm1a, &count, keywords, values);
  if (status != 0) return flow.Exit(__LINE__, Refuse(message, status, kJqds));
  if (count == 1 && keywords[0].length2 == 0) {
    Copy(server, values[0], QLBPA_SERVER_WIDTH);
    return flow.Exit(__LINE__, 0);
  }
  for (int32_t i = 0; i < count; ++i) {
    const QLBPA_Descriptor& keyword = keywords[i];
    if (Matches(kUserId, keyword)) {
      Copy(userId, values[i], kUserId.width);
    } else if (Matches(kPassword, keyword)) {
      Copy(password, values[i], kPassword.width);
    } else if (Matches(kResource, keyword)) {
      Copy(resource, values[i], kResource.width);
    } else if (Matches(kServer, keyword)) {
      Copy(server, values[i], kServer.width);
      if (flow.Level() & RAS1_DETAIL)
        RAS1_Printf(&trace, __LINE__, "serverID: %.*s\n", values[i].length2, values[i].text);
    } else if (Matches(kTermPath, keyword)) {
      Copy(termPath, values[i], kTermPath.width);
    } else if (Matches(kPathTimeout, keyword)) {
      Copy(pathTimeout, values[i], kPathTimeout.width);
    } else if (Matches(kOwnerId, keyword)) {
      // Path creation reads the owner itself.
    } else {
      status = QLBPA_BAD_FORM;
      SayInvalidKeyword(message, "Invalid keyword in JQ/DS data", keyword);
    }
  }
  return flow.Exit(__LINE__, status);
}

int32_t qlbpappn(const char* text, uint32_t length, char* socket, QLBPA_Message* message) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  Blank(socket);
  QLBPA_Descriptor keywords[QLBPA_MAX_RPX_ENTRIES];
  QLBPA_Descriptor values[QLBPA_MAX_RPX_ENTRIES];
  int32_t count = 0;
  int32_t status = ReadGroup(text, length, kRpx, &count, keywords, values);
  if (status != 0) return flow.Exit(__LINE__, Refuse(message, status, kRpx));
  if (count == 1 && keywords[0].length2 == 0) {
    Say(message, "No keywords specified in RPX data");
    return flow.Exit(__LINE__, 0);
  }
  for (int32_t i = 0; i < count; ++i) {
    if (Matches(kSocket, keywords[i])) {
      Copy(socket, values[i], kSocket.width);
    } else if (Matches(kNode, keywords[i])) {
      status = ResolveNode(&trace, keywords[i], values[i], socket, message);
    } else {
      status = QLBPA_BAD_FORM;
      SayInvalidKeyword(message, "Invalid keyword in RPX data", keywords[i]);
    }
  }
  return flow.Exit(__LINE__, status);
}

int32_t qlbpappr(const char* text, uint32_t length, char* localId, char* remoteId, char* mode,
                 QLBPA_Message* message) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  for (char* field : {localId, remoteId, mode}) Blank(field);
  QLBPA_Descriptor keywords[QLBPA_MAX_RPC_ENTRIES];
  QLBPA_Descriptor values[QLBPA_MAX_RPC_ENTRIES];
  int32_t count = 0;
  int32_t status = ReadGroup(text, length, kRpc, &count, keywords, values);
  if (status != 0) return flow.Exit(__LINE__, Refuse(message, status, kRpc));
  if (count == 1 && keywords[0].length2 == 0) {
    Say(message, "No keywords specified in RPC data");
    return flow.Exit(__LINE__, 0);
  }
  for (int32_t i = 0; i < count; ++i) {
    if (Matches(kLocalId, keywords[i])) {
      Copy(localId, values[i], kLocalId.width);
    } else if (Matches(kRemoteId, keywords[i])) {
      Copy(remoteId, values[i], kRemoteId.width);
    } else if (Matches(kMode, keywords[i])) {
      Copy(mode, values[i], kMode.width);
    } else {
      status = QLBPA_BAD_FORM;
      SayInvalidKeyword(message, "Invalid keyword in RPC data", keywords[i]);
    }
  }
  return flow.Exit(__LINE__, status);
}

int32_t qlbpappd(const char* text, char* socket, char* userId, char* server, char* termPath,
                 char* pathTimeout) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (text == nullptr) return flow.Exit(__LINE__, static_cast<int32_t>(QLBPA_BAD_FORM));
  if (flow.Level() & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "Pathname: %s\n", qlbcore::MaskPathText(text).c_str());
  char area[80];
  QLBPA_Message message{area, sizeof area, 0};
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  int32_t status = qlbpappn(text, length, socket, &message);
  if (status == 0)
    status =
        qlbpappc(text, length, userId, nullptr, server, nullptr, termPath, pathTimeout, &message);
  return flow.Exit(__LINE__, status);
}

}  // extern "C"
