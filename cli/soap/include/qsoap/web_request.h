// One query or update a web-services call runs against a hub: set up from a request
// definition (or a ready statement for the hub's own loads), logged on, opened and written
// into the caller's response. A persistent request stays registered between calls and is
// asynchronous: a caller fetching from it waits for the data server's completion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qlbcore/request.h"
#include "qsoap/catalog.h"
#include "qsoap/ds_request.h"
#include "qsoap/hub_cache.h"
#include "qsoap/hub_cache_view.h"
#include "qsoap/request_registry.h"
#include "qsoap/request_sql.h"

class WSQL_Hub;
class WSQL_HTTPRequest;

// Method bits of a definition.
inline constexpr uint32_t WSQL_METHOD_JQGET = 0x08000000;
// The status, activation and thresholds methods: they need update access.
inline constexpr uint32_t WSQL_METHOD_UPDATING = 0xF0E00000;

// Element flags of a definition.
inline constexpr uint32_t WSQL_ELEMENT_OBJECT_NAME = 0x2000;
inline constexpr uint32_t WSQL_ELEMENT_PERSISTENT = 0x10000;

// Request flags.
inline constexpr uint32_t WSQL_FLAG_SOAP = 0x80000000;
inline constexpr uint32_t WSQL_FLAG_STATUS_SELECTION = 0x10000000;
inline constexpr uint32_t WSQL_FLAG_SELECT = 0x08000000;
inline constexpr uint32_t WSQL_FLAG_INSERT = 0x04000000;
inline constexpr uint32_t WSQL_FLAG_DELETE = 0x02000000;
inline constexpr uint32_t WSQL_FLAG_UPDATE = 0x01000000;
inline constexpr uint32_t WSQL_FLAG_INPUT = 0x00800000;
inline constexpr uint32_t WSQL_FLAG_BIND_FILTERS = 0x00080000;

// Tables requests make that may join the catalog, and the most columns one may have.
inline constexpr int WSQL_DEFAULT_MAX_DYNAMIC_TABLES = 256;
inline constexpr size_t WSQL_MAX_DYNAMIC_COLUMNS = 200;
inline constexpr const char* WSQL_DYNAMIC_FILE = "DynamicObject";

// What one of the hub's own loads read (GetResults), in the list of its kind.
enum WSQL_LoadKind { WSQL_LOAD_TEMPLATES = 0, WSQL_LOAD_MANAGED_OBJECTS = 1, WSQL_LOAD_NODES = 2 };
struct WSQL_LoadedObjects {
  std::vector<std::unique_ptr<SitTemplate>> templates;      // from TEMPLATE and STATE
  std::vector<std::unique_ptr<ManagedObj>> managedObjects;  // from NAME and NODE
  std::vector<std::unique_ptr<Node>> nodes;                 // members, from NODE and NODETYPE
};

// What a call asks for.
struct WSQL_RequestDef {
  WSQL_SqlRequest sql;
  uint32_t marker = 0;        // request flags the parser sets
  uint32_t elementFlags = 0;  // WSQL_ELEMENT_*
  bool parseResults = false;  // expand the RESULTS column
  std::string userId;
  std::string password;
  std::string clientHost;
  std::string statusSelection;  // the auxiliary statement of feed mode
  // Filled by the SOAP parser and the method set-ups.
  int interval = 0;
  std::vector<WSQL_Filter> dataAttributes;  // children of a status method's data, at most 10
  bool dataRow = false;                     // a row element was read
  std::string handle;                       // of a persistent request to resume
  std::string hubAlias;
  std::string situationName;
  std::string expire;
};

class WSQL_Request : public WSQL_RegisteredRequest {
 public:
  WSQL_Request(WSQL_Hub* hub, WSQL_HTTPRequest* http,
               WSQL_RequestRegistry& registry = WSQL_RequestRegistry::engine());
  ~WSQL_Request() override;

  // Sets the request up from a definition for the action ("insert", "delete", "update",
  // else a query): 0, 1 (a refused value), 5 (no table), 7 (too long) or 8.
  int InitReq(WSQL_RequestDef* definition, const char* action);
  // A hub-internal query of a ready statement. 0.
  int InitializeAuxReq(const char* sql);
  // Access check, logon, statement creation: 0 or a status.
  int Start();
  // Opens the statement (waiting for its completion when asynchronous) and writes the
  // TABLE element with its rows: 0 or a status.
  int Fetch(const char* action, int mode);
  int Process(const char*) { return 0; }
  // The whole answer of a query-string call: the REQUEST document with the call's
  // parameters and the TABLE element. 0.
  int WriteResponse();
  // The rows of a hub-internal load as objects of the kind: templates, managed objects
  // (a NODE beginning with a blank is skipped) or member nodes (NODETYPE "M" or blank, 32
  // characters at most, each name once) up to the first row of another type, whose NODE,
  // when the type is "V", goes into *managingServer (at most length characters). Null
  // when the statement does not open, lacks the kind's columns or gave no rows.
  std::unique_ptr<WSQL_LoadedObjects> GetResults(int kind, std::string* managingServer = nullptr,
                                                 size_t length = 0);
  void Done(int status) override;
  // 0, or 6 when the hub's access list refuses the statement.
  int verifyUser();
  int buildInput(const WSQL_RequestDef* definition);
  int buildSubInput(const WSQL_RequestDef* definition);

  // The hub's caches the event form reads.
  void setCacheView(WSQL_HubCacheView* caches) { caches_ = caches; }
  // The situation-event form of the rows: 0 or a status.
  int buildEventsXML();

  const char* statement() const { return statement_.c_str(); }
  WSQL_Table* table() const { return table_; }
  DS_SQLSelect* mainRequest() const { return main_.get(); }
  DS_SQLSelect* auxiliaryRequest() const { return aux_.get(); }
  const unsigned char* completionRecord() const { return completion_; }
  const char* traceName() const override { return table_ != nullptr ? table_->getName() : ""; }

  // The kind of a statement text: WSQL_FLAG_SELECT, _INSERT, _UPDATE, _DELETE, or 0.
  static uint32_t StatementKind(const char* sql);
  // Of QOP_MAXDYNAMICTABLES.
  static int MaxDynamicTables();

 private:
  bool feedMode() const;
  int startStatement(int validation);
  void joinCatalog();
  void writeTableStart();
  // The rows, then the statement closed: 0 or a status; *rows, when given, their count.
  int writeRows(const char* action, int* rows = nullptr);
  // A result column as its values are written: the part of its name behind the first
  // point and the table's column of that name, or one of its own for a name the table does
  // not know. Found once for all the rows of a result.
  struct RowColumn {
    std::string part;
    const WSQL_Column* column = nullptr;
    std::unique_ptr<WSQL_Column> unknown;
  };
  std::vector<RowColumn> rowColumns(const SQL1_Sqlda& output) const;
  // A row into *row (emptied first), then into the response text.
  void writeRow(const SQL1_Sqlda& output, const std::vector<RowColumn>& columns, std::string* row);
  // The node-status table's THRUNODE value as the hub's node cache routes it.
  std::string routedThruNode(const SQL1_Sqlda& output, const std::string& thruNode);
  void fault(bool client, const char* message, const char* detail, int32_t value);

  WSQL_Hub* hub_;
  std::string statement_;
  WSQL_Table* table_ = nullptr;
  std::unique_ptr<WSQL_Table> ownTable_;  // a historical copy, or a table not yet joined
  bool tableCopy_ = false;
  bool pendingDynamic_ = false;
  std::unique_ptr<DS_SQLSelect> main_;
  std::unique_ptr<DS_SQLSelect> aux_;
  bool results_ = false;
  const WSQL_RequestDef* definition_ = nullptr;
  uint32_t methods_ = 0;
  std::string password_;
  unsigned char completion_[SQL1_NOTIFICATION_BLOCK_SIZE] = {};
  WSQL_HubCacheView* caches_ = nullptr;
};
