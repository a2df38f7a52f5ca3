// Posted SOAP texts: the method table, the parse of a text into a request definition, its
// checks (hub, credentials, the method's elements), the set-ups of JQ_Get and of the
// status, activation, message and threshold methods, and the run of the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qsoap/web_request.h"

class QOP_XML;
class WSQL_Hub;
class WSQL_HTTPRequest;

// Method bits (the method word) and groups.
inline constexpr uint32_t WSQL_METHOD_EMAIL = 0x00080000;
inline constexpr uint32_t WSQL_METHOD_AFFINITY = 0x00008000;
inline constexpr uint32_t WSQL_METHOD_EXPORT = 0x00040000;
inline constexpr uint32_t WSQL_METHOD_REDIRECT = 0x00020000;
inline constexpr uint32_t WSQL_METHOD_EXECUTE = 0x00010000;
inline constexpr uint32_t WSQL_METHOD_ALERT = 0x80000000;
inline constexpr uint32_t WSQL_METHOD_ACKNOWLEDGE = 0x40000000;
inline constexpr uint32_t WSQL_METHOD_RESET = 0x20000000;
inline constexpr uint32_t WSQL_METHOD_RESURFACE = 0x10000000;
inline constexpr uint32_t WSQL_METHOD_SQL = 0x04000000;
inline constexpr uint32_t WSQL_METHOD_WTO = 0x02000000;
inline constexpr uint32_t WSQL_METHOD_ACTIVATE = 0x00800000;
inline constexpr uint32_t WSQL_METHOD_DEACTIVATE = 0x00400000;
inline constexpr uint32_t WSQL_METHOD_THRESHOLDS = 0x00200000;
inline constexpr uint32_t WSQL_METHOD_LOGIN = 0x00100000;
inline constexpr uint32_t WSQL_METHOD_ACTION = 0x01000000;
inline constexpr uint32_t WSQL_METHODS_FILE_DRIVEN = 0x000F8000;
inline constexpr uint32_t WSQL_METHODS_ACTIVATION = 0x00C00000;
// The method code the checks select by: the method word without action and login bits.
inline constexpr uint32_t WSQL_METHOD_CODE_MASK = 0xFFEF8000;

// Action bits of the method word.
inline constexpr uint32_t WSQL_ACTION_UPDATE = 0x01;
inline constexpr uint32_t WSQL_ACTION_DELETE = 0x02;
inline constexpr uint32_t WSQL_ACTION_INSERT = 0x04;
inline constexpr uint32_t WSQL_ACTION_START = 0x08;
inline constexpr uint32_t WSQL_ACTION_EVENTS = 0x10;

// Element flags (beside WSQL_ELEMENT_OBJECT_NAME and WSQL_ELEMENT_PERSISTENT).
inline constexpr uint32_t WSQL_ELEMENT_USERID = 0x01;
inline constexpr uint32_t WSQL_ELEMENT_PASSWORD = 0x02;
inline constexpr uint32_t WSQL_ELEMENT_TIMESTAMP = 0x08;
inline constexpr uint32_t WSQL_ELEMENT_ROW = 0x10;
inline constexpr uint32_t WSQL_ELEMENT_DATA = 0x20;
inline constexpr uint32_t WSQL_ELEMENT_RESULTS = 0x40;
inline constexpr uint32_t WSQL_ELEMENT_TYPE = 0x80;
inline constexpr uint32_t WSQL_ELEMENT_ITEM = 0x100;
inline constexpr uint32_t WSQL_ELEMENT_SEVERITY = 0x200;
inline constexpr uint32_t WSQL_ELEMENT_CATEGORY = 0x400;
inline constexpr uint32_t WSQL_ELEMENT_TARGET = 0x1000;
inline constexpr uint32_t WSQL_ELEMENT_SOURCE = 0x4000;
inline constexpr uint32_t WSQL_ELEMENT_NAME = 0x8000;
inline constexpr uint32_t WSQL_ELEMENT_THRESHOLD_DEFAULT = 0x20000;
inline constexpr uint32_t WSQL_ELEMENT_THRESHOLD_VALUE = 0x40000;
inline constexpr uint32_t WSQL_ELEMENT_THRESHOLD_NAME = 0x80000;
inline constexpr uint32_t WSQL_ELEMENT_KEY_VALUE = 0x200000;
inline constexpr uint32_t WSQL_ELEMENT_KEY_NAME = 0x400000;
inline constexpr uint32_t WSQL_ELEMENT_OVERRIDES = 0x800000;

// Marker bits a parse sets.
inline constexpr uint32_t WSQL_MARKER_ALL_NODES = 0x20000000;
inline constexpr uint32_t WSQL_MARKER_OVERRIDES = 0x00000800;
inline constexpr uint32_t WSQL_MARKER_DEFAULTS_ADDED = 0x10000000;

// Limits of a definition.
inline constexpr size_t WSQL_MAX_PARMS = 10;
inline constexpr size_t WSQL_MAX_FILTERS = 20;
inline constexpr size_t WSQL_MAX_COLUMNS = 200;
inline constexpr size_t WSQL_MAX_DATA_ATTRIBUTES = 10;
inline constexpr size_t WSQL_CREDENTIAL_LENGTH = 16;
// Room of the method defaults' scratch texts.
inline constexpr size_t WSQL_DEFAULTS_SIZE = 4096;

// One row of the method table.
struct WSQL_Method {
  const char* element;
  const char* action;  // when the request has no action element
  uint32_t bit;
};
// The row of exactly this element name (first in the table's order), or null.
const WSQL_Method* WSQL_FindMethod(const char* element);

// One POST of a hub's service point: reads the entity, runs it, writes the answer.
int WSQL_ParsePostRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub);
// Parses, checks and runs one request text: 0, 400, 401, 1, 8 or the request's status.
int WSQL_StartSoapRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub, const char** text,
                          uint32_t* length, WSQL_RequestDef* definition, const char** action);
// Parses the text (none: the document is parsed already) into the definition: 0, 1, 8,
// or the status of a refused date-time variable. *action gets the action text, which
// stays valid while the document lives.
int WSQL_ParseSoapRequest(WSQL_HTTPRequest* http, WSQL_Hub* hub, const char** text,
                          uint32_t* length, WSQL_RequestDef* definition, const char** action,
                          QOP_XML* document);
// JQ_Get: the default node list and the names checked against the catalog. 0, 400, 7, 8.
int WSQL_SetupGetMethod(WSQL_HTTPRequest* http, WSQL_RequestDef* definition);
// The status, activation, message and threshold methods rewritten into the hub's rows and
// commands, within size bytes of scratch texts: 0, 1, 7, 8 or 400.
int WSQL_SetupMethodDefaults(WSQL_HTTPRequest* http, WSQL_Hub* hub, WSQL_RequestDef* definition,
                             size_t size, uint32_t method);

namespace wsql {
// The override document of a thresholds call (the text behind "thresh:"), its values
// escaped: the situation cut at 32 characters and column names at 10, on whole UTF-8
// characters. key and defaultValue may be null.
struct ThresholdOverride {
  std::string situation;
  const char* keyColumn = nullptr;
  const char* keyValue = nullptr;
  std::string thresholdColumn;
  std::string thresholdValue;
  const char* defaultValue = nullptr;
  const char* document = nullptr;  // an overrides document given whole
};
std::string ThresholdCommand(const ThresholdOverride& parts);
// The first at most max characters of text, cut before a partial UTF-8 character.
std::string CutUtf8(const std::string& text, size_t max);
}  // namespace wsql
