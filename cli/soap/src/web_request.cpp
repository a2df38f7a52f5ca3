/*
 * Turns one parsed request definition into an SQL statement, runs it on a hub and writes the rows
 * to the HTTP response as XML. InitReq picks the table and builds the text, Start checks access,
 * logs in and creates the statement, Fetch opens it and writes the rows, and Done closes and drops
 * it. The main statement does the work; a second one, present for a status selection, can feed its
 * rows into the main one as input. Flags gathered in InitReq decide later whether input is bound,
 * whether completion is waited for and which path the login takes. GetResults is a separate way
 * out, which loads rows into objects instead of writing XML.
 */
#include "qsoap/web_request.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qfn/xml_text.h"
#include "qlbcore/access_plan.h"
#include "qlbcore/notify.h"
#include "qsoap/http_request.h"
#include "qsoap/hub.h"
#include "qsoap/hub_cache.h"
#include "qsoap/result_column.h"
#include "qsoap/result_value.h"

namespace {

// The logon statuses of a refused user id or password.
bool IsValidationFailure(int status) {
  switch (status) {
    case 8:
    case 11:
    case 1005:
    case 1006:
    case 1010:
    case 1011:
    case 1015:
    case 1021:
      return true;
    default:
      return false;
  }
}

// Copies text into a 16-character field, NUL-padded.
void CopyField(char* field, const std::string& text) {
  // A text of 16 characters or more fills the whole field and leaves no NUL at its end, so readers
  // must go by the field width; a 20-character user id keeps its first 16.
  std::memset(field, 0, 16);
  std::memcpy(field, text.data(), text.size() < 16 ? text.size() : 16);
}

// The part of a result column's name behind its first point.
std::string ColumnPart(const SQL1_Sqlvar& entry) {
  // The stored length is capped at the size of the name array, so a larger value cannot read past
  // it. A name with two points loses just its first part: A.B.C gives B.C, and a name without a
  // point comes back whole.
  std::string name(entry.name,
                   entry.nameLength < sizeof entry.name ? entry.nameLength : sizeof entry.name);
  size_t point = name.find('.');
  return point == std::string::npos ? name : name.substr(point + 1);
}

// Bare identifiers joined by points.
bool BareQualifiedName(const std::string& name) {
  // Each part between points is checked by itself, and the last one ends at the end of the name.
  // One refused part refuses the whole name.
  size_t start = 0;
  for (;;) {
    size_t point = name.find('.', start);
    std::string_view part(name.data() + start,
                          (point == std::string::npos ? name.size() : point) - start);
    if (!qfn::SqlIdentifier(part, ' ')) return false;
    if (point == std::string::npos) return true;
    start = point + 1;
  }
}

// A text value of a row without its trailing blanks.
std::string Trimmed(const SQL1_Sqlvar& entry) {
  if (entry.sqldata == nullptr) return "";
  // The shorter of the value's length and the column's length is read, so a value reported as
  // longer than its column is cut to the column. A null pointer gives an empty text, as does a
  // value of blanks alone.
  size_t length = entry.sqllen > entry.columnLength ? entry.columnLength : entry.sqllen;
  std::string value(reinterpret_cast<const char*>(entry.sqldata), length);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
  return value;
}

// The row's column of that column part, or -1.
int ColumnAt(const SQL1_Sqlda& output, const char* part) {
  // The first match wins, and the part must match in case as well. A row without columns gives -1.
  for (int i = 0; i < output.header.sqld; ++i)
    if (ColumnPart(output.sqlvar[i]) == part) return i;
  return -1;
}

// Both kinds of quote are escaped because buildEventsXML puts its attribute values between
// apostrophes.
std::string Attribute(const std::string& value) {
  return qfn::XmlEscaped(value, qfn::kXmlQuote | qfn::kXmlApostrophe);
}

// A null on either side equals nothing, so a missing action falls through to the default branch of
// its caller: a select in InitReq, plain rows in Fetch.
bool SameText(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// Tables of the catalog that requests made.
int DynamicTables(const WSQL_Catalog& catalog) {
  // Counted afresh from the catalog's names at each call; a name whose lookup gives no table is
  // passed over.
  int count = 0;
  for (const std::string& name : catalog.TableNames()) {
    const WSQL_Table* table = catalog.GetTable(name.c_str());
    if (table != nullptr && std::strcmp(table->getFileName(), WSQL_DYNAMIC_FILE) == 0) ++count;
  }
  return count;
}

}  // namespace

// Expands to five arguments for the trace format "%s %.16s[%.16s] (%p) %d", in that order. The
// request expression is evaluated five times, so it must have no side effects.
#define WSQL_ID(request)                                                \
  (request)->traceName(), (request)->userId(), (request)->clientHost(), \
      static_cast<const void*>(request), static_cast<int>((request)->handle())

// A null hub is accepted here and leaves the caches null as well, which is why routedThruNode and
// buildEventsXML test for it.
WSQL_Request::WSQL_Request(WSQL_Hub* hub, WSQL_HTTPRequest* http, WSQL_RequestRegistry& registry)
    : WSQL_RegisteredRequest(registry, http),
      hub_(hub),
      caches_(hub != nullptr ? &hub->getCaches() : nullptr) {}

// The request leaves the registry before its statements are destroyed, so the registry does not
// list it while its members go away.
WSQL_Request::~WSQL_Request() {
  leaveRegistry();
  aux_.reset();
  main_.reset();
  std::fill(password_.begin(), password_.end(), '\0');
}

// The default applies when the variable is unset, empty, negative, above a million or followed by
// other text: "50" gives 50, "50x" the default. Zero is accepted and keeps every request-made
// table out of the catalog, since joinCatalog refuses once the count reaches the limit.
int WSQL_Request::MaxDynamicTables() {
  const char* value = std::getenv("QOP_MAXDYNAMICTABLES");
  if (value == nullptr || *value == '\0') return WSQL_DEFAULT_MAX_DYNAMIC_TABLES;
  char* end = nullptr;
  long parsed = std::strtol(value, &end, 10);
  if (*end != '\0' || parsed < 0 || parsed > 1'000'000) return WSQL_DEFAULT_MAX_DYNAMIC_TABLES;
  return static_cast<int>(parsed);
}

// Returns one statement flag, or 0 for a null text, a text that cannot be classified or any other
// kind of statement. verifyUser relies on that 0: whatever is not plainly a SELECT counts as
// writing.
uint32_t WSQL_Request::StatementKind(const char* sql) {
  if (sql == nullptr) return 0;
  // The data server's keywords are upper case; clients write them either way.
  std::vector<char> text(sql, sql + std::strlen(sql) + 1);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The room grows with the text: "select 1" takes 9 bytes with its NUL and gets 26. The plan
  // holds bare pointers into both vectors, so they must live until the kind has been read.
  std::vector<char> normalised(text.size() * 2 + 8, '\0');
  SQL1_AccessPlan plan{};
  plan.text = text.data();
  plan.normalised = normalised.data();
  if (DetermineSqlType(&plan) != 0) return 0;
  switch (plan.kind) {
    case SQL1_STMT_SELECT:
      return WSQL_FLAG_SELECT;
    case SQL1_STMT_INSERT:
      return WSQL_FLAG_INSERT;
    case SQL1_STMT_UPDATE:
      return WSQL_FLAG_UPDATE;
    case SQL1_STMT_DELETE:
      return WSQL_FLAG_DELETE;
    default:
      return 0;
  }
}

// The first argument of the recorded error is 1 for a fault of the client and 0 for one on this
// side. Without an HTTP request nothing is recorded and the returned status is the caller's only
// sign.
void WSQL_Request::fault(bool client, const char* message, const char* detail, int32_t value) {
  if (httpRequest() != nullptr)
    httpRequest()->setRequestError(client ? 1 : 0, message, detail, value);
}

// Must succeed before Start. Returns 0, 1 for a refused table name, 5 when no table is found, 8
// after an exception, or the SQL builder's own status.
int WSQL_Request::InitReq(WSQL_RequestDef* definition, const char* action) {
  RAS1_DECLARE("QOP");
  try {
    WSQL_Catalog* catalog = WSQL_getCatalog();
    const WSQL_SqlRequest& sql = definition->sql;
    methods_ = sql.method;
    RAS1_TRACE(RAS1_DETAIL, "req->methods = %#.08X", methods_);
    const char* name = sql.table.c_str();
    // With an object name given, the get method's table field holds an object name and not a table
    // name, so it is looked up by object.
    if ((methods_ & WSQL_METHOD_JQGET) != 0 &&
        (definition->elementFlags & WSQL_ELEMENT_OBJECT_NAME) != 0) {
      table_ = catalog->GetTableByObject(name);
    } else if (!sql.table.empty()) {
      table_ = catalog->GetTable(name);
      // A name unknown as it stands is tried again without a V right after its first point:
      // APP.VTABLE becomes "APP." plus "TABLE", so APP.TABLE. There must be text before the point
      // and after the V, and success is noted in the definition for the builder.
      size_t point = sql.table.find(".V");
      if (table_ == nullptr && point != std::string::npos && point > 0 &&
          point + 2 < sql.table.size() && sql.table.find('.') == point) {
        std::string plain = sql.table.substr(0, point + 1) + sql.table.substr(point + 2);
        table_ = catalog->GetTable(plain.c_str());
        if (table_ != nullptr) definition->sql.versionedName = true;
      }
      // A table nobody knows can be made up only when the request lists its columns; otherwise
      // table_ stays null and the request ends with status 5 below.
      if (table_ == nullptr && !sql.columns.empty()) {
        // The name is the client's and goes into the statement as it is: only bare names.
        if (!BareQualifiedName(sql.table)) {
          RAS1_TRACE(RAS1_ERROR, "Refused table name %s", name);
          fault(true, "Invalid request value.", nullptr, 0);
          return 1;
        }
        // The request's own until its logon succeeded; then a copy may join the catalog.
        ownTable_ = std::make_unique<WSQL_Table>(name, name, WSQL_DYNAMIC_FILE);
        ownTable_->setDynamic(1);
        table_ = ownTable_.get();
        pendingDynamic_ = true;
      }
    }
    // Only the pointer is kept, so the definition must live until Start has returned: the login
    // fields and the input values are read from it there. A resumed request hands its new
    // definition straight to buildInput.
    definition_ = definition;
    setFlags(definition->marker);
    setIdentity(definition->userId.c_str(), definition->clientHost.c_str());
    password_ = definition->password;
    // A persistent request is also asynchronous. Filters or values on it mark it as taking input,
    // which makes startStatement bind them and lets a later call resume it with new ones.
    if ((definition->elementFlags & WSQL_ELEMENT_PERSISTENT) != 0) {
      setStateBits(WSQL_STATE_PERSISTENT);
      addFlags(WSQL_FLAG_ASYNCHRONOUS | WSQL_FLAG_PERSISTENT);
      if (!sql.filters.empty() || !sql.values.empty()) addFlags(WSQL_FLAG_INPUT);
    }
    if ((getFlags() & WSQL_FLAG_ASYNCHRONOUS) != 0) {
      // Kind 2: the data server calls Exit with the completion status and the handle.
      const int32_t kind = 2;
      SQL1_ExitRoutine routine = &WSQL_RequestRegistry::Exit;
      // The three parts go to fixed places in the block: the kind at 0, the routine at 16, its
      // argument at 32. The argument is made from the handle, not from this object's address.
      // startStatement passes the block on when the request is also a SOAP one.
      uintptr_t parameter = WSQL_RequestRegistry::completionArgument(handle());
      std::memcpy(completion_, &kind, sizeof kind);
      std::memcpy(completion_ + 16, &routine, sizeof routine);
      std::memcpy(completion_ + 32, &parameter, sizeof parameter);
    }
    // Tested only after flags and identity are set, so the request can already be told apart in
    // traces when it fails here.
    if (table_ == nullptr) {
      RAS1_TRACE(RAS1_DETAIL, "Unable to find table/object %s", name);
      fault(true, "Invalid object name", name, 0);
      return 5;
    }
    // The historical table is built in full before the assignment frees a table the request
    // already owned, so the source may be that very table. table_ must then be pointed at the new
    // one at once.
    if (sql.history) {
      ownTable_ = WSQL_SqlBuilder::CreateHistoricalTable(*table_);
      table_ = ownTable_.get();
      tableCopy_ = true;
    }
    WSQL_SqlBuilder builder(table_, hub_ != nullptr ? hub_->getMalvoName() : "");
    // An action other than insert, delete or update, a null one included, builds a select. The
    // comparison ignores case.
    uint32_t kind = WSQL_FLAG_SELECT;
    int status = 0;
    if (SameText(action, "insert")) {
      kind = WSQL_FLAG_INSERT;
      status = builder.buildInsertSQL(definition->sql);
    } else if (SameText(action, "delete")) {
      kind = WSQL_FLAG_DELETE;
      status = builder.buildDeleteSQL(definition->sql);
    } else if (SameText(action, "update")) {
      kind = WSQL_FLAG_UPDATE;
      status = builder.buildUpdateSQL(definition->sql);
    } else {
      status = builder.buildSQL(definition->sql);
    }
    if (status != 0) {
      if (!builder.fault().empty())
        fault(true, builder.fault().c_str(), builder.faultDetail().c_str(), 0);
      return status;
    }
    // The kind is added only once the text was built. buildInput reads it later, because only a
    // select takes its input from the filters.
    addFlags(kind);
    statement_ = builder.text();
    // The text stays in statement_ because verifyUser classifies it again before the login.
    main_ = std::make_unique<DS_SQLSelect>(hub_, statement_.c_str());
    results_ = definition->parseResults;
    if ((getFlags() & WSQL_FLAG_STATUS_SELECTION) != 0)
      aux_ = std::make_unique<DS_SQLSelect>(hub_, definition->statusSelection.c_str());
    return 0;
  } catch (...) {
    RAS1_TRACE(RAS1_ERROR, "Abend detected creating Client Request");
    return 8;
  }
}

// Prepares a request from ready-made SQL in place of InitReq. No definition is set, so Start skips
// verifyUser and buildInput binds nothing.
int WSQL_Request::InitializeAuxReq(const char* sql) {
  statement_ = sql != nullptr ? sql : "";
  main_ = std::make_unique<DS_SQLSelect>(hub_, statement_.c_str());
  return 0;
}

// Returns 0 when allowed and 6 when not. The text itself is classified too, so a DELETE needs
// update access even under a method that is not an updating one.
int WSQL_Request::verifyUser() {
  int access = hub_->verifyUser(userId(), clientHost());
  // Writing needs update access: the status, activation and thresholds methods, and every
  // statement that is not a SELECT, built or given as text.
  bool writes = (methods_ & WSQL_METHOD_UPDATING) != 0 ||
                StatementKind(statement_.c_str()) != WSQL_FLAG_SELECT;
  // With read access a SELECT gives 0 and an INSERT gives 6; a SELECT is turned away only when the
  // user has no access at all.
  if (writes) return access == WSQL_UPDATE_ACCESS ? 0 : 6;
  return access == WSQL_NO_ACCESS ? 6 : 0;
}

// In this mode the rows of the second statement supply the main one's input. Both flags and the
// second statement itself are needed; if one is absent the main statement runs alone.
bool WSQL_Request::feedMode() const {
  uint32_t both = WSQL_FLAG_STATUS_SELECTION | WSQL_FLAG_INPUT;
  return (getFlags() & both) == both && aux_ != nullptr;
}

// Tried once per request: the mark is cleared before the limits are tested, so a refused table
// stays private. With a limit of 50, a catalog already holding 50 such tables takes no more. The
// request works the same either way.
void WSQL_Request::joinCatalog() {
  RAS1_DECLARE("QOP");
  if (!pendingDynamic_) return;
  pendingDynamic_ = false;
  WSQL_Catalog* catalog = WSQL_getCatalog();
  if (ownTable_->columnCount() > WSQL_MAX_DYNAMIC_COLUMNS ||
      DynamicTables(*catalog) >= MaxDynamicTables()) {
    RAS1_TRACE(RAS1_DETAIL, "Dynamic table %s kept by its request", ownTable_->getName());
    return;
  }
  // The catalog takes a copy; the request goes on with its own.
  catalog->AddTable(std::make_unique<WSQL_Table>(*ownTable_));
}

// The order matters: access is checked before the hub is asked for a login, a new table joins the
// catalog only after the login succeeded, and the statement is created last. Status 5 means there
// is no statement, usually because InitReq did not finish.
int WSQL_Request::Start() {
  RAS1_DECLARE("QOP");
  try {
    if (main_ == nullptr) return 5;
    if (definition_ != nullptr && verifyUser() != 0) {
      fault(true, "Hub User Access List Validation Failed.", nullptr, 0);
      return 6;
    }
    int validation = 0;
    // A SOAP request logs in as its caller: user id, password and client host go into three
    // adjoining 16-byte fields at offsets 0, 16 and 32, and the login is told to validate. Other
    // requests use the hub's shared path with validation 0.
    if ((getFlags() & WSQL_FLAG_SOAP) != 0) {
      char* login = main_->getLoginInfo();
      CopyField(login, definition_ != nullptr ? definition_->userId : "");
      CopyField(login + 16, password_);
      CopyField(login + 32, definition_ != nullptr ? definition_->clientHost : "");
      validation = 1;
    } else {
      main_->setUseSharedPath();
    }
    int status = main_->login(validation);
    if (status != 0) {
      if (httpRequest() != nullptr) {
        // One fault is recorded, the most telling first: refused credentials, then a hub that does
        // not take UTF-8, then a plain connection failure. The status goes back to the caller
        // unchanged in each case.
        if (IsValidationFailure(status)) {
          fault(true, "MALVO logon validation failed.", userId(), status);
        } else if (status == DS_STATUS_NO_UTF8 && !hub_->getUTF8()) {
          fault(true, "HUB Version is incompatible.", hub_->getMalvoName(), status);
        } else {
          fault(true, "Unable to connect to MALVO.", hub_->getMalvoName(), status);
        }
      }
      return status;
    }
    joinCatalog();
    status = startStatement(validation);
    // A -1 is not passed on; callers see 6 in its place, while other statuses go through as they
    // are.
    if (status == -1) {
      RAS1_TRACE(RAS1_ERROR, "Request Protocol Error (-1) %d.", status);
      status = 6;
    } else if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "Request Error %d.", status);
    }
    return status;
  } catch (...) {
    RAS1_TRACE(RAS1_ERROR, "Abend detected starting Client Request");
    return 8;
  }
}

// Two ways to start: in feed mode the main statement is run to its end here, once per row of the
// second one; otherwise it is only created and given its input, and Fetch opens it.
int WSQL_Request::startStatement(int validation) {
  RAS1_DECLARE("QOP");
  if (feedMode()) {
    aux_->setUseSharedPath();
    int status = aux_->login(validation);
    if (status == 0) status = aux_->create();
    if (status == 0) status = main_->create();
    // Filters are bound to the second statement between its creation and its opening, since they
    // choose which rows it will deliver.
    if (status == 0 && (getFlags() & WSQL_FLAG_BIND_FILTERS) != 0)
      status = buildSubInput(definition_);
    if (status == 0) status = aux_->open();
    while (status == 0) {
      status = aux_->fetch();
      if (status != 0) break;
      // The main statement is created once and reused, so each round needs it back in the created
      // state after the close before. Three selected rows give three rounds of bind, open and
      // close.
      if (main_->getState() != DS_CREATED) {
        RAS1_TRACE(RAS1_ERROR, "Request not Created %d.", main_->getState());
        return 6;
      }
      status = buildInput(definition_);
      if (status == 0) status = main_->open();
      if (status == 0) status = main_->close();
    }
    // 514 is the status on which the fetch loop ends normally, so it becomes 0; anything else that
    // broke the loop is returned as the failure.
    return status == 514 ? 0 : status;
  }
  uint32_t both = WSQL_FLAG_SOAP | WSQL_FLAG_ASYNCHRONOUS;
  // The completion block goes along only when the request is both SOAP and asynchronous; with just
  // one of the flags the plain creation is used.
  int status = (getFlags() & both) == both ? main_->create(0, completion_) : main_->create();
  if (status == 0 && (getFlags() & WSQL_FLAG_INPUT) != 0) {
    if (main_->getState() != DS_CREATED) {
      RAS1_TRACE(RAS1_ERROR, "Request not Created %d.", main_->getState());
      return 6;
    }
    status = buildInput(definition_);
  }
  return status;
}

// Binds input values by position, on a first start as well as when a request is resumed with a new
// definition. Without a definition or a main statement it does nothing and returns 0.
int WSQL_Request::buildInput(const WSQL_RequestDef* definition) {
  RAS1_DECLARE("QOP");
  if (definition == nullptr || main_ == nullptr) return 0;
  const WSQL_SqlRequest& sql = definition->sql;
  std::vector<std::pair<std::string, std::string>> values;
  if (!sql.values.empty()) {
    // The position in the list decides which input a value goes to; the column name serves the
    // trace only, so values beyond the last column simply get an empty name.
    for (size_t i = 0; i < sql.values.size(); ++i)
      values.emplace_back(i < sql.columns.size() ? sql.columns[i] : "", sql.values[i]);
  } else if ((getFlags() & WSQL_FLAG_SELECT) != 0) {
    // Filters stand in for values only on a select. An insert, update or delete without values
    // binds nothing here.
    for (const WSQL_Filter& filter : sql.filters) values.emplace_back(filter.name, filter.value);
  }
  const SQL1_Sqlda* row = feedMode() ? aux_->getOutputArea() : nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& [column, value] = values[i];
    int rc = 0;
    // In feed mode an empty value means "take it from the selected row at the same position". With
    // values "" and "5" and a row of A and B, the first input gets A and the second gets 5. An
    // empty value past the row's last column is bound as empty text.
    if (value.empty() && row != nullptr && static_cast<int>(i) < row->header.sqld) {
      const SQL1_Sqlvar& entry = row->sqlvar[i];
      int length = entry.sqllen > entry.columnLength ? entry.columnLength : entry.sqllen;
      rc = main_->setInputValue(static_cast<int>(i), static_cast<const void*>(entry.sqldata),
                                length);
    } else {
      rc = main_->setInputValue(static_cast<int>(i), value.c_str(), -1);
    }
    if (rc != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error %d Input [%d/%d] column: %s value: %s", rc, static_cast<int>(i),
                 static_cast<int>(values.size()), column.c_str(), value.c_str());
      // A -1 becomes 1 here so that Start does not turn a failed bind into the status 6 it gives
      // for -1.
      return rc == -1 ? 1 : rc;
    }
    RAS1_TRACE(RAS1_DETAIL, "Input [%d/%d] column: %-10s value: %s", static_cast<int>(i),
               static_cast<int>(values.size()), column.c_str(), value.c_str());
  }
  return 0;
}

// Binds the filters to the second statement in their listed order, passing each value's length.
// Without the bind flag the call succeeds and does nothing.
int WSQL_Request::buildSubInput(const WSQL_RequestDef* definition) {
  RAS1_DECLARE("QOP");
  if (definition == nullptr || aux_ == nullptr || (getFlags() & WSQL_FLAG_BIND_FILTERS) == 0)
    return 0;
  const auto& filters = definition->sql.filters;
  for (size_t i = 0; i < filters.size(); ++i) {
    const WSQL_Filter& filter = filters[i];
    int length = static_cast<int>(filter.value.size());
    int rc = aux_->setInputValue(static_cast<int>(i), filter.value.c_str(), length);
    if (rc != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error %d Input [%d/%d] column: %s len: %d value: %.*s", rc,
                 static_cast<int>(i), static_cast<int>(filters.size()), filter.name.c_str(), length,
                 length, filter.value.c_str());
      return rc == -1 ? 1 : rc;
    }
    RAS1_TRACE(RAS1_DETAIL, "Input [%d/%d] column: %-10s len: %d value: %.*s", static_cast<int>(i),
               static_cast<int>(filters.size()), filter.name.c_str(), length, length,
               filter.value.c_str());
  }
  return 0;
}

// Opens the table element that the end of Fetch closes. The handle attribute appears only on a
// persistent request, since that is what a client sends back to resume it.
void WSQL_Request::writeTableStart() {
  std::string start = "<TABLE name=\"";
  start += traceName();
  if (isPersistent()) start += "\" handle=\"" + std::to_string(handle());
  start += "\">\n<OBJECT>";
  WSQL_HTTPRequest* http = httpRequest();
  if (http == nullptr) return;
  http->appendText(start.c_str());
  http->appendEscapedText(table_ != nullptr ? table_->getObjectName() : "");
  http->appendText("</OBJECT>\n");
}

// Gives the managing server's name for a node, or the value as read when it is empty, is the hub's
// own node, is unknown to the cache or already names its server.
std::string WSQL_Request::routedThruNode(const SQL1_Sqlda& output, const std::string& thruNode) {
  RAS1_DECLARE("QOP");
  if (caches_ == nullptr || hub_ == nullptr || thruNode.empty() || thruNode == hub_->getNodeName())
    return thruNode;
  // A node the cache cannot tell keeps the value as read.
  const std::string server = caches_->managingServerOf(thruNode);
  if (server.empty() || server == thruNode) return thruNode;
  const int node = ColumnAt(output, "NODE");
  // The node's name is wanted for the trace only; a result without a NODE column still gets its
  // value replaced.
  const std::string name = node >= 0 ? Trimmed(output.sqlvar[node]).substr(0, 33) : "";
  RAS1_TRACE(RAS1_DETAIL, "Changing thrunode of %s from %s to %s", name.c_str(), thruNode.c_str(),
             server.c_str());
  return server;
}

std::vector<WSQL_Request::RowColumn> WSQL_Request::rowColumns(const SQL1_Sqlda& output) const {
  std::vector<RowColumn> columns(static_cast<size_t>(std::max<int>(output.header.sqld, 0)));
  for (size_t i = 0; i < columns.size(); ++i) {
    RowColumn& one = columns[i];
    one.part = ColumnPart(output.sqlvar[i]);
    one.column = table_ != nullptr ? table_->findColumn(one.part.c_str()) : nullptr;
    // A column the table does not know is named by its column part.
    if (one.column == nullptr) {
      one.unknown = std::make_unique<WSQL_Column>(one.part.c_str(), one.part.c_str());
      one.column = one.unknown.get();
    }
  }
  return columns;
}

// The columns must come from rowColumns for a row of the same width, because both are read with
// the same index. The buffer is overwritten at the start, so one string serves every row.
void WSQL_Request::writeRow(const SQL1_Sqlda& output, const std::vector<RowColumn>& columns,
                            std::string* row) {
  // The node-status table made by a request: its THRUNODE values name the managing server.
  const bool nodeStatus = table_ != nullptr &&
                          std::strcmp(table_->getFileName(), WSQL_DYNAMIC_FILE) == 0 &&
                          strcasecmp(table_->getName(), "Y7SRV.INODESTS") == 0;
  row->assign("<ROW>\n");
  for (int i = 0; i < output.header.sqld; ++i) {
    const SQL1_Sqlvar& entry = output.sqlvar[i];
    // Above 383 the lowest bit is dropped, so an odd type and the even one below it are written
    // alike: 449 becomes 448. Lower types are left as they are.
    int type = entry.sqltype > 383 ? (entry.sqltype & ~1) : entry.sqltype;
    const std::string& part = columns[i].part;
    const WSQL_Column& column = *columns[i].column;
    if (results_ && part == "RESULTS") {
      const char* attribute = column.getAttributeName() ? column.getAttributeName() : part.c_str();
      *row += "<" + std::string(attribute) + ">";
      // A nested result is expanded only if it fits its column and has data; a cut-off one would
      // be incomplete, so its element stays empty.
      if (entry.sqllen <= entry.columnLength && entry.sqldata != nullptr)
        wsql::WriteResultColumn(reinterpret_cast<const char*>(entry.sqldata), entry.sqllen,
                                *WSQL_getCatalog(), row);
      *row += "</" + std::string(attribute) + ">\n";
      continue;
    }
    if (nodeStatus && part == "THRUNODE") {
      const std::string read = Trimmed(entry);
      const std::string routed = routedThruNode(output, read);
      // Only a changed value is written from the new text, with its own size for both lengths. An
      // unchanged one goes the usual way below, straight from the row's data.
      if (routed != read) {
        wsql::WriteColumnValue(column, type, reinterpret_cast<const unsigned char*>(routed.data()),
                               static_cast<int>(routed.size()), static_cast<int>(routed.size()),
                               row);
        continue;
      }
    }
    wsql::WriteColumnValue(column, type, entry.sqldata, entry.sqllen, entry.columnLength, row);
  }
  // The table list: APPL_NAME and TABL_NAME name a table whose object name is the Title.
  if (table_ != nullptr && std::strcmp(table_->getName(), "SYSTEM.SYSTABLES") == 0) {
    // APPL_NAME Y7SRV and TABL_NAME INODESTS look up Y7SRV.INODESTS. A table the catalog does not
    // know simply gets no title.
    std::string application;
    std::string name;
    for (int i = 0; i < output.header.sqld; ++i) {
      const std::string& part = columns[i].part;
      if (part == "APPL_NAME") application = Trimmed(output.sqlvar[i]);
      if (part == "TABL_NAME") name = Trimmed(output.sqlvar[i]);
    }
    const WSQL_Table* listed = WSQL_getCatalog()->GetTable((application + "." + name).c_str());
    if (listed != nullptr) *row += "<Title>" + Attribute(listed->getObjectName()) + "</Title>";
  }
  *row += "</ROW>\n";
  if (httpRequest() != nullptr) httpRequest()->appendText(row->c_str());
}

// Returns 0 once the rows ran out, else the failing fetch status; rows already sent stay in the
// response.
int WSQL_Request::writeRows(const char* action, int* count) {
  int rows = 0;
  int status = 0;
  std::vector<RowColumn> columns;
  std::string row;  // one buffer for every row
  while ((status = main_->fetch()) == 0) {
    // The data element opens with the first row, so an empty result writes none, and the closing
    // below depends on the same count.
    if (rows++ == 0 && httpRequest() != nullptr) httpRequest()->appendText("<DATA>\n");
    const SQL1_Sqlda& output = *main_->getOutputArea();
    // The vector starts empty, so the first row with columns fills it; after that it is rebuilt
    // only when the number of columns changes.
    if (columns.size() != static_cast<size_t>(std::max<int>(output.header.sqld, 0)))
      columns = rowColumns(output);
    writeRow(output, columns, &row);
  }
  main_->close();
  WSQL_HTTPRequest* http = httpRequest();
  if (http != nullptr) {
    if (rows > 0) {
      // Written even when a later fetch failed, so the element opened by the first row is closed
      // in any case.
      http->appendText("</DATA>");
    } else if (SameText(action, "insert")) {
      // An insert that delivers no rows is still answered with one row, holding a return code of
      // 0.
      http->appendText("<DATA>\n<ROW>\n<RC>0</RC></ROW>\n</DATA>\n");
    }
  }
  if (count != nullptr) *count = rows;
  return status == 514 ? 0 : status;
}

// Opens the statement if needed, waits for it if asynchronous, then writes the rows. The table
// element is opened first and closed last on every return path, so a failure still leaves it
// balanced.
int WSQL_Request::Fetch(const char* action, int) {
  RAS1_DECLARE("QOP");
  setExpiry();
  writeTableStart();
  int status = 0;
  if (main_ != nullptr) {
    // In feed mode Start has already run and closed the statement, so it is not opened again; its
    // state is then not open and the row reading below is skipped.
    if (main_->getState() != DS_OPEN && !feedMode()) status = main_->open();
    if (status == 0 && isAsynchronous()) {
      RAS1_TRACE(RAS1_DETAIL, "Request waiting... %s %.16s[%.16s] (%p) %d", WSQL_ID(this));
      // The calling thread stays here until the request completes or is cancelled, and the result
      // takes the place of the open status.
      status = waitForCompletion();
      RAS1_TRACE(RAS1_DETAIL, "Request signaled  status=%d %s %.16s[%.16s] (%p) %d", status,
                 WSQL_ID(this));
    }
    // Cancelling has its own message so that it is not reported as a failure to open. Both are
    // recorded as faults on this side, not the client's.
    if (status == WSQL_STATUS_CANCELLED) {
      fault(false, "Request has been cancelled", nullptr, status);
    } else if (status != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "Unable to open request (%d)", status);
      RAS1_TRACE(RAS1_ERROR, "%s %s %.16s[%.16s] (%p) %d", text, WSQL_ID(this));
      fault(false, text, nullptr, status);
    }
    if (status == 0 && main_->getState() == DS_OPEN)
      status = SameText(action, "events") ? buildEventsXML() : writeRows(action);
  }
  if (httpRequest() != nullptr) httpRequest()->appendText("\n</TABLE>\n");
  return status;
}

// Loads templates, managed objects or nodes, as the kind says. A null result can mean a wrong
// kind, a failed open, missing columns or just no usable row; callers cannot tell these apart.
std::unique_ptr<WSQL_LoadedObjects> WSQL_Request::GetResults(int kind, std::string* managingServer,
                                                             size_t length) {
  RAS1_DECLARE("QOP");
  constexpr size_t kNameLength = 32;
  constexpr size_t kMaxRows = 65536;  // rows one load reads at most
  static const char* const kColumns[3][2] = {
      {"TEMPLATE", "STATE"}, {"NAME", "NODE"}, {"NODE", "NODETYPE"}};
  static const char* const kMissing[3] = {"Error: Can't find TEMPLATE or STATE",
                                          "Error: Can't find NODE or NAME",
                                          "Error: Can't find NODE or NODETYPE"};
  // The kind is used as an index into both name tables above, so it has to be checked before
  // either is read.
  if (main_ == nullptr || kind < WSQL_LOAD_TEMPLATES || kind > WSQL_LOAD_NODES) return nullptr;
  if (main_->getState() != DS_OPEN && main_->open() != 0) return nullptr;
  std::unique_ptr<WSQL_LoadedObjects> loaded;
  int first = -1;
  int second = -1;
  size_t rows = 0;
  // The count is tested before the fetch, so at most 65536 rows are fetched.
  while (rows++ < kMaxRows && main_->fetch() == 0) {
    const SQL1_Sqlda& output = *main_->getOutputArea();
    if (first < 0) {
      // The two columns are found on the first row and their positions kept for the rest. If
      // either is missing the load stops, as no later row could be read.
      first = ColumnAt(output, kColumns[kind][0]);
      second = ColumnAt(output, kColumns[kind][1]);
      if (first < 0 || second < 0) {
        RAS1_TRACE(RAS1_ERROR, "%s", kMissing[kind]);
        break;
      }
    }
    const std::string a = Trimmed(output.sqlvar[first]);
    const std::string b = Trimmed(output.sqlvar[second]);
    if (loaded == nullptr) loaded = std::make_unique<WSQL_LoadedObjects>();
    if (kind == WSQL_LOAD_TEMPLATES) {
      loaded->templates.push_back(std::make_unique<SitTemplate>(a, b));
    } else if (kind == WSQL_LOAD_MANAGED_OBJECTS) {
      // An object whose node is empty or starts with white space is skipped. The cast is needed
      // because isspace is undefined for negative character values.
      if (b.empty() || std::isspace(static_cast<unsigned char>(b[0])) != 0) continue;
      loaded->managedObjects.push_back(std::make_unique<ManagedObj>(a, b));
    } else if (b.empty() || b[0] == 'M' || b[0] == ' ') {
      // The name is cut to 32 characters first and its blanks removed afterwards, since the cut
      // can leave a blank at the end.
      std::string name = a.substr(0, kNameLength);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      auto& nodes = loaded->nodes;
      if (std::any_of(nodes.begin(), nodes.end(),
                      [&](const auto& n) { return n->getName() == name; })) {
        RAS1_TRACE(RAS1_DETAIL, "Duplicate node name skipped \"%s\"", name.c_str());
        continue;
      }
      nodes.push_back(std::make_unique<Node>(name));
    } else {
      // A type other than M, blank or empty ends the load, so rows after it are not read. If that
      // type begins with V, its name is handed out as the managing server, even when no node came
      // before it and the result is null.
      if (b[0] == 'V' && managingServer != nullptr) *managingServer = a.substr(0, length);
      break;
    }
  }
  main_->close();
  // The holder is made before rows are filtered, so it can exist with nothing in it; that counts
  // as nothing loaded.
  if (loaded != nullptr && loaded->templates.empty() && loaded->managedObjects.empty() &&
      loaded->nodes.empty())
    return nullptr;
  return loaded;
}

// Ends both statements, the feeding one first, each under its own lock. The statement objects
// themselves remain until the destructor.
void WSQL_Request::Done(int status) {
  if (aux_ != nullptr) {
    BSS1_GetLock(aux_->getLock());
    aux_->close();
    aux_->drop();
    BSS1_ReleaseLock(aux_->getLock());
  }
  if (main_ != nullptr) {
    BSS1_GetLock(main_->getLock());
    // A cancelled statement is dropped without being closed first; one that is not open needs no
    // close.
    if (main_->getState() == DS_OPEN && status != WSQL_STATUS_CANCELLED) main_->close();
    main_->drop();
    BSS1_ReleaseLock(main_->getLock());
  }
}

// Writes one situation element per event row, holding the cached managed objects that sit on the
// event's origin node. Rows whose situation has no such object leave no trace in the output.
int WSQL_Request::buildEventsXML() {
  enum { kSitName, kOrigin, kNode, kAtomize, kLocal, kGlobal, kDelta, kColumns };
  static const char* const kNames[kColumns] = {"SITNAME",   "ORIGINNODE", "NODE",     "ATOMIZE",
                                               "LCLTMSTMP", "GBLTMSTMP",  "DELTASTAT"};
  int at[kColumns];
  bool first = true;
  std::string out;
  int status = 0;
  while ((status = main_->fetch()) == 0) {
    const SQL1_Sqlda& row = *main_->getOutputArea();
    if (first) {
      first = false;
      for (int k = 0; k < kColumns; ++k) {
        // Positions are taken from the first row and used for all. A column that is absent stays
        // at -1 and its value stays empty; if a name occurs twice, the last one counts, unlike in
        // ColumnAt.
        at[k] = -1;
        for (int i = 0; i < row.header.sqld; ++i)
          if (ColumnPart(row.sqlvar[i]) == kNames[k]) at[k] = i;
      }
      out += "<DATA>\n";
    }
    std::string value[kColumns];
    for (int k = 0; k < kColumns; ++k)
      if (at[k] >= 0) value[k] = Trimmed(row.sqlvar[at[k]]);
    // A prefix test: a row whose DELTASTAT begins with N is left out.
    if (value[kDelta].rfind('N', 0) == 0) continue;
    if (caches_ == nullptr) continue;
    std::vector<WSQL_CachedTemplate> templates = caches_->templatesForSituation(value[kSitName]);
    std::string delta = value[kDelta].substr(0, 1);
    // The element is opened only at the first match, which keeps situations without one out of the
    // output. With two objects on the origin node it opens once and holds two entries.
    bool opened = false;
    for (const WSQL_CachedTemplate& sit : templates) {
      for (const WSQL_CachedManagedObject& object : sit.managedObjects) {
        for (const std::string& node : object.nodes) {
          if (node != value[kOrigin]) continue;
          if (!opened) {
            opened = true;
            // Row and cache values are the hub's: every one escaped, so that a quote in a
            // name cannot end its attribute.
            out += "<Situation name='" + Attribute(value[kSitName]) + "' atom='" +
                   Attribute(value[kAtomize]) + "' gbltime='" + Attribute(value[kGlobal]) +
                   "' lcltime='" + Attribute(value[kLocal]) + "' origin='" +
                   Attribute(value[kOrigin]) + "' node='" + Attribute(value[kNode]) +
                   "' deltastat='" + Attribute(delta) + "'>";
          }
          out +=
              "<MO name='" + Attribute(object.name) + "' state='" + Attribute(sit.state) + "' />";
        }
      }
    }
    if (opened) out += "</Situation>";
  }
  main_->close();
  // Follows the first row read, not the rows written: if every row was skipped the data element is
  // there but empty, and if there were no rows it is absent.
  if (!first) out += "</DATA>";
  // The text is gathered in full and sent once, unlike in writeRows, so its memory use grows with
  // the number of events.
  if (httpRequest() != nullptr) httpRequest()->appendText(out.c_str());
  return status == 514 ? 0 : status;
}
