// The status, activation, message and threshold methods rewritten into what the hub
// takes: a situation status history row (and the selection of the row it updates), an
// object access list row, or a query of an action table whose filters carry the
// requester and the command. Every text added counts against the call's scratch room.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qclcore/statement.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qfn/xml_text.h"
#include "qsoap/catalog.h"
#include "qsoap/http_request.h"
#include "qsoap/hub.h"
#include "qsoap/soap_request.h"
#include "qsoapstrings/date_time.h"
#include "qsoapstrings/string_routines.h"

namespace wsql {

// The limit is in bytes. With max 10, nine letters followed by a two-byte character make 11 bytes:
// text[10] is a continuation byte, end steps back to 9, and only the nine letters remain.
std::string CutUtf8(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  // Step back over continuation bytes to the start of the character that was cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

namespace {
// For values set between double quotes, so quotes are escaped as well; Content leaves them alone
// because it is used for element text only.
std::string Attr(const std::string& text) {
  std::string out;
  qfn::AppendXmlEscaped(out, text, qfn::kXmlQuote | qfn::kXmlApostrophe | qfn::kXmlControls);
  return out;
}
std::string Content(const std::string& text) {
  std::string out;
  qfn::AppendXmlEscaped(out, text, qfn::kXmlControls);
  return out;
}
}  // namespace

// A document, when given, is put in unescaped as the whole content and the other parts are
// ignored. Otherwise the threshold sits inside a key element if there is a key column, and
// directly in the situation if not; the default follows outside the key in both cases.
std::string ThresholdCommand(const ThresholdOverride& p) {
  std::string out = "thresh:<?xml version=\"1.0\"?><overrides>";
  if (p.document != nullptr) return out + p.document + "</overrides>";
  // Cut first and escaped second, so the limit of 10 bytes holds for the real column name and no
  // escape sequence is split.
  const std::string threshold = "<threshold column=\"" + Attr(CutUtf8(p.thresholdColumn, 10)) +
                                "\">" + Content(p.thresholdValue) + "</threshold>";
  out += "<situation name=\"" + Attr(CutUtf8(p.situation, 32)) + "\">";
  if (p.keyColumn != nullptr)
    out += "<key column=\"" + Attr(CutUtf8(p.keyColumn, 10)) + "\" value=\"" +
           Attr(p.keyValue != nullptr ? p.keyValue : "") + "\">" + threshold + "</key>";
  else
    out += threshold;
  if (p.defaultValue != nullptr)
    out += "<default><threshold column=\"" + Attr(CutUtf8(p.thresholdColumn, 10)) + "\">" +
           Content(p.defaultValue) + "</threshold></default>";
  return out + "</situation></overrides>";
}

}  // namespace wsql

namespace {

constexpr const char* kStatusTable = "Y7SRV.TSITSTSH";
constexpr const char* kAccessTable = "Y7SRV.TOBJACCL";
constexpr const char* kLocalActions = "Y7SRV.CLACTLCL";
constexpr const char* kRemoteActions = "Y7SRV.CLACTRMT";

// Rewrites one request definition in place. Columns and values are parallel lists, so an entry
// must be added to both or moved in both. The room only shrinks over the object's life. Methods
// return 0 for success, 7 when a text or a pair does not fit, 400 when thresholds() refuses with a
// text in message_, and other codes for processing errors.
class Defaults {
 public:
  Defaults(WSQL_HTTPRequest* http, WSQL_Hub* hub, WSQL_RequestDef* def, size_t room)
      : http_(http), hub_(hub), def_(def), room_(room) {}

  int status(uint32_t method);
  int activation(uint32_t method);
  int wto();
  int thresholds();
  const std::string& message() const { return message_; }

 private:
  // Counts a text against the room: false (status 7) when it does not fit.
  bool take(const std::string& text) {
    // The extra byte stands for a terminator. With room 10, "TYPE" takes 5 and leaves 5;
    // "DELTASTAT" would then need 10 and is refused.
    if (text.size() + 1 > room_) return false;
    room_ -= text.size() + 1;
    return true;
  }
  // Both lists are checked before anything is added, so a refusal never leaves a column without
  // its value, though the name may already have been counted against the room.
  int addPair(const char* name, const std::string& value, size_t most = WSQL_MAX_COLUMNS) {
    auto& sql = def_->sql;
    if (sql.columns.size() >= most || sql.values.size() >= most) return 7;
    if (!take(name) || !take(value)) return 7;
    sql.columns.emplace_back(name);
    sql.values.push_back(value);
    return 0;
  }
  // Also clears the object name flag, as the table is now a real table name. Code that needs the
  // table or flag the call brought must read them first, as thresholds() does.
  int setTable(const char* table) {
    if (!take(table)) return 7;
    def_->sql.table = table;
    def_->elementFlags &= ~WSQL_ELEMENT_OBJECT_NAME;
    return 0;
  }
  // Without a user id in the call, the client's host stands in as the requester.
  std::string user() const {
    return (def_->elementFlags & WSQL_ELEMENT_USERID) != 0 ? def_->userId : def_->clientHost;
  }
  // The first match, ignoring case, or -1. The index is valid for the values too as long as the
  // two lists stay parallel.
  int column(const char* name) const {
    for (size_t i = 0; i < def_->sql.columns.size(); ++i)
      if (strcasecmp(def_->sql.columns[i].c_str(), name) == 0) return static_cast<int>(i);
    return -1;
  }
  int replaceFilters(const std::string& command);
  int results(uint32_t method, const std::string& stamp);
  int selection(const char* wanted, const std::string& situation, const std::string& origin,
                const std::string& item);
  int fault(const char* message, const char* detail, int status) {
    http_->setRequestError(1, message, detail, 0);
    return status;
  }

  WSQL_HTTPRequest* http_;
  WSQL_Hub* hub_;
  WSQL_RequestDef* def_;
  size_t room_;
  std::string message_;
};

// Drops the filters the call brought and leaves exactly two, so the command must be complete
// before this is called. The room is checked first: on 7 the old filters are still there.
int Defaults::replaceFilters(const std::string& command) {
  RAS1_DECLARE("QOP");
  const std::string requester = wsql::CutUtf8(user(), 10);
  if (!take(requester) || !take(command)) return 7;
  def_->sql.filters.clear();
  def_->sql.filters.push_back(WSQL_Filter{"ACTSECURE", "EQ", requester, 0});
  def_->sql.filters.push_back(WSQL_Filter{"CLCMD", "EQ", command, 0});
  for (size_t i = 0; i < def_->sql.filters.size(); ++i)
    RAS1_TRACE(RAS1_DETAIL, "New Filter [%d] Name '%s' Value '%s'", static_cast<int>(i),
               def_->sql.filters[i].name.c_str(), def_->sql.filters[i].value.c_str());
  return 0;
}

// Builds RESULTS in one of two forms. With alert attributes and a situation name it is a predicate
// followed by table.column=value parts; otherwise it is a text starting with USR=, which takes in
// the call's own RESULTS value when there is one.
int Defaults::results(uint32_t method, const std::string& stamp) {
  RAS1_DECLARE("QOP");
  const bool acknowledge = method == WSQL_METHOD_ACKNOWLEDGE;
  std::string text;
  if (!def_->dataAttributes.empty() && !def_->situationName.empty()) {
    char head[128];
    std::snprintf(head, sizeof head, "*PREDICATE=SYSTEM.PARMA(\"SITNAME\", \"");
    // The name is followed by its length in bytes: for a situation named Disk the text ends in
    // "Disk", 4).
    text = head + def_->situationName + "\", " + std::to_string(def_->situationName.size()) + ")";
    WSQL_Catalog* catalog = WSQL_getCatalog();
    for (const WSQL_Filter& attribute : def_->dataAttributes) {
      // Split at the first point: the object name before it finds the table, the attribute name
      // after it finds the column in that table.
      const size_t point = attribute.name.find('.');
      if (point == std::string::npos)
        return fault("Invalid alert attribute.  Must be of form object.attribute.",
                     attribute.name.c_str(), 1);
      const std::string object = attribute.name.substr(0, point);
      const std::string name = attribute.name.substr(point + 1);
      const WSQL_Table* table = catalog->GetTableByObject(object.c_str());
      if (table == nullptr)
        return fault("Invalid alert attribute.  Object name not found.", attribute.name.c_str(), 1);
      const WSQL_Column* found = table->findColumnByAttribute(name.c_str());
      if (found == nullptr)
        return fault("Invalid alert attribute.  Attribute name not found.", name.c_str(), 1);
      // Drops the qualifier up to the point: a table named Y7SRV.TSITSTSH is written as TSITSTSH.
      // A name without a point is used whole.
      const char* tableName = std::strchr(table->getName(), '.');
      text += std::string(";") + (tableName != nullptr ? tableName + 1 : table->getName()) + "." +
              found->getName() + "=" + attribute.value;
    }
    text += "~";
    if (!take(text)) {
      RAS1_TRACE(RAS1_ERROR, "Buffer overflow - \"%s\"", text.c_str());
      return 7;
    }
    return addPair("RESULTS", text);
  }
  const std::string who = wsql::CutUtf8(user(), 16);
  text = "USR=" + who;
  // The one stamp fills GTM, LTM and ATM, so they cannot differ. An acknowledgement without an
  // expiry carries only USR and its text.
  if (acknowledge && !def_->expire.empty())
    text += ";IUS=" + who + ";GTM=" + stamp + ";LTM=" + stamp + ";ATM=" + stamp +
            ";EXP=" + def_->expire;
  const int at = (def_->elementFlags & WSQL_ELEMENT_DATA) != 0 ? column("RESULTS") : -1;
  // The flag says that data came, but no RESULTS column is there, so it is cleared and the default
  // text below is used.
  if ((def_->elementFlags & WSQL_ELEMENT_DATA) != 0 && at < 0)
    def_->elementFlags &= ~WSQL_ELEMENT_DATA;
  if (at >= 0) {
    // The value is replaced where it stands, so no second RESULTS column arises. For user U1 and
    // the value up, an acknowledgement gives USR=U1;TXT=up;~ and the other methods give
    // USR=U1;DATA=up~.
    text += (acknowledge ? ";TXT=" : ";DATA=") + def_->sql.values[at] + (acknowledge ? ";~" : "~");
    if (!take(text)) return 7;
    def_->sql.values[at] = text;
    RAS1_TRACE(RAS1_DETAIL, "Results data [%d/%d] column '%s' value '%s'", at,
               static_cast<int>(def_->sql.columns.size()), "RESULTS", text.c_str());
    return 0;
  }
  text += method == WSQL_METHOD_ALERT ? ";DATA=No data was provided~" : "~";
  RAS1_TRACE(RAS1_DETAIL, "Results data [%d/%d] column '%s' value '%s'",
             static_cast<int>(def_->sql.columns.size()), static_cast<int>(def_->sql.columns.size()),
             "RESULTS", text.c_str());
  return addPair("RESULTS", text);
}

// The selection of the status row a non-alert method updates: with markers the call's
// values are bound to, or (when the call brought filters) with the values as literals.
int Defaults::selection(const char* wanted, const std::string& situation, const std::string& origin,
                        const std::string& item) {
  RAS1_DECLARE("QOP");
  const bool hasSource = (def_->elementFlags & WSQL_ELEMENT_SOURCE) != 0;
  const bool hasItem = (def_->elementFlags & WSQL_ELEMENT_ITEM) != 0;
  std::string text =
      "SELECT SITNAME, ORIGINNODE, ATOMIZE, TYPE, NODE, DELTASTAT FROM Y7SRV.ISITSTSH AT "
      "(\"*HUB\")";
  std::vector<std::pair<const char*, std::string>> terms;
  auto& filters = def_->sql.filters;
  // Without filters from the call, the terms become filters themselves and the statement holds a
  // marker for each. Markers and filters are added in the same pass, because the n-th marker
  // belongs to the n-th filter.
  if (filters.empty()) {
    if (!situation.empty()) terms.emplace_back("SITNAME", situation);
    if (hasSource) terms.emplace_back("ORIGINNODE", origin);
    if (hasItem) terms.emplace_back("ATOMIZE", item);
    if (wanted != nullptr) terms.emplace_back("DELTASTAT", wanted);
    for (size_t i = 0; i < terms.size(); ++i) {
      // With a situation and the wanted state Y, but no source or item, the text gains WHERE
      // SITNAME = ? AND DELTASTAT = ?.
      text += std::string(i == 0 ? " WHERE " : " AND ") + terms[i].first + " = ?";
      // The statement shows only a marker, so the value is counted on its own here; the statement
      // itself is counted at the end.
      if (!take(terms[i].second)) return 7;
      filters.push_back(WSQL_Filter{terms[i].first, "EQ", terms[i].second, 0});
    }
    def_->marker |= WSQL_FLAG_BIND_FILTERS;
  } else {
    // The call's filters stay as they are and are not bound to this statement, which is why its
    // values have to stand in it as literals.
    if (!situation.empty()) terms.emplace_back("SITNAME", situation);
    if (wanted != nullptr) terms.emplace_back("DELTASTAT", wanted);
    if (hasSource) terms.emplace_back("ORIGINNODE", origin);
    if (hasItem) terms.emplace_back("ATOMIZE", item);
    for (size_t i = 0; i < terms.size(); ++i) {
      // The value goes into the statement: only as a literal that cannot end its quotes.
      if (!qfn::SqlLiteral(terms[i].second)) return fault("Invalid request value.", nullptr, 1);
      std::optional<std::string> quoted = qcl::HubText(terms[i].second, true);
      if (!quoted) return fault("Invalid request value.", nullptr, 1);
      text += std::string(i == 0 ? " WHERE " : " AND ") + terms[i].first + " = " + *quoted;
    }
  }
  if (!take(text)) return 7;
  def_->statusSelection = text;
  RAS1_TRACE(RAS1_DETAIL, "Status History subSql %s", text.c_str());
  return 0;
}

// Fills in the status history row: the columns the call left out, then state, results and time
// stamps. Every method but the alert also gets the selection of the row it updates.
int Defaults::status(uint32_t method) {
  const bool alert = method == WSQL_METHOD_ALERT;
  // The flags as the call set them. setTable and results clear bits in the definition, and the
  // tests below must not see that.
  const uint32_t flags = def_->elementFlags;
  if (int rc = setTable(kStatusTable); rc != 0) return rc;
  def_->marker |= WSQL_FLAG_INPUT;
  def_->sql.inputMarkers = true;
  // NODE is added on each call, so every method other than the alert ends up with the mark,
  // whatever columns it brought. The mark then leads to the reordering and to the selection.
  auto addDefault = [&](const char* name, const std::string& value) {
    int rc = addPair(name, value);
    if (rc == 0 && !alert) def_->marker |= WSQL_MARKER_DEFAULTS_ADDED;
    return rc;
  };
  int rc = 0;
  if (rc == 0 && (flags & WSQL_ELEMENT_SOURCE) == 0) rc = addDefault("ORIGINNODE", "");
  if (rc == 0 && (flags & WSQL_ELEMENT_ITEM) == 0) rc = addDefault("ATOMIZE", "");
  // A new alert gets type 0 and the hub's node name; for the other methods both are added as empty
  // values.
  if (rc == 0 && (flags & WSQL_ELEMENT_TYPE) == 0) rc = addDefault("TYPE", alert ? "0" : "");
  if (rc == 0) rc = addDefault("NODE", alert ? hub_->getNodeName() : "");
  if (rc != 0) return rc;
  std::string situation, origin, item;
  if ((def_->marker & WSQL_MARKER_DEFAULTS_ADDED) != 0) {
    // Brings these columns to the first five places in this order. From ATOMIZE, SITNAME,
    // ORIGINNODE the first swap gives SITNAME, ATOMIZE, ORIGINNODE and the second SITNAME,
    // ORIGINNODE, ATOMIZE. Values are swapped along with their columns, or they would end up under
    // the wrong name.
    const char* order[] = {"SITNAME", "ORIGINNODE", "ATOMIZE", "TYPE", "NODE"};
    auto& sql = def_->sql;
    for (size_t place = 0; place < 5; ++place) {
      const int at = column(order[place]);
      // A column that is missing leaves its place to whatever stands there.
      if (at < 0 || place >= sql.columns.size()) continue;
      std::swap(sql.columns[place], sql.columns[at]);
      if (place < sql.values.size() && static_cast<size_t>(at) < sql.values.size())
        std::swap(sql.values[place], sql.values[at]);
    }
    auto valueOf = [&](const char* name) {
      const int at = column(name);
      return at >= 0 && static_cast<size_t>(at) < sql.values.size() ? sql.values[at] : "";
    };
    situation = valueOf("SITNAME");
    origin = valueOf("ORIGINNODE");
    item = valueOf("ATOMIZE");
  }
  const char* delta = "Y";
  // The state the row must have now, while delta is the state written: acknowledging turns Y into
  // A, a reset Y into N, and resurfacing A into E. An alert selects no row, so it has none.
  const char* wanted = nullptr;
  if (method == WSQL_METHOD_ACKNOWLEDGE) delta = "A", wanted = "Y";
  if (method == WSQL_METHOD_RESET) delta = "N", wanted = "Y";
  if (method == WSQL_METHOD_RESURFACE) delta = "E", wanted = "A";
  if (int r = addPair("DELTASTAT", delta); r != 0) return r;
  char stamp[17];
  // Taken once, so that the results text and the time stamp columns agree.
  genTimeStamp(stamp);
  if ((flags & WSQL_ELEMENT_RESULTS) == 0)
    if (int r = results(method, stamp); r != 0) return r;
  const bool expires = method == WSQL_METHOD_ACKNOWLEDGE && !def_->expire.empty();
  if ((flags & WSQL_ELEMENT_TIMESTAMP) == 0)
    if (int r = addPair("LCLTMSTMP", stamp); r != 0) return r;
  // For an acknowledgement that expires this column carries the expiry time; otherwise it holds
  // the same stamp as the local one.
  if (int r = addPair("GBLTMSTMP", expires ? def_->expire : std::string(stamp)); r != 0) return r;
  if (int r = addPair("LOCFLAG", "  "); r != 0) return r;
  if ((def_->marker & WSQL_MARKER_DEFAULTS_ADDED) != 0)
    return selection(wanted, situation, origin, item);
  return 0;
}

int Defaults::activation(uint32_t method) {
  // Four columns are added on every call: LSTUSRPRF, OPERATION, QIBCLASSID and LSTDATE. NODEL,
  // added only when the call names no source, is not in this number; for it the limit in addPair
  // applies.
  constexpr size_t kMost = WSQL_MAX_COLUMNS - 4;
  if (def_->sql.columns.size() > kMost) return 7;
  if (int rc = setTable(kAccessTable); rc != 0) return rc;
  if ((def_->elementFlags & WSQL_ELEMENT_SOURCE) == 0)
    if (int rc = addPair("NODEL", hub_->getNodeName()); rc != 0) return rc;
  if (int rc = addPair("LSTUSRPRF", wsql::CutUtf8(user(), 10)); rc != 0) return rc;
  // R is written for WSQL_METHOD_ACTIVATE and T for any other method that comes this way.
  if (int rc = addPair("OPERATION", method == WSQL_METHOD_ACTIVATE ? "R" : "T"); rc != 0) return rc;
  if (int rc = addPair("QIBCLASSID", "5625"); rc != 0) return rc;
  return addPair("LSTDATE", " ");
}

int Defaults::wto() {
  RAS1_DECLARE("QOP");
  if (int rc = setTable(kLocalActions); rc != 0) return rc;
  // A blank stands for each part the call leaves out, so the command always has all three.
  std::string data = " ", severity = " ", category = " ";
  const auto& filters = def_->sql.filters;
  for (size_t i = 0; i < filters.size(); ++i) {
    RAS1_TRACE(RAS1_DETAIL, "filter [%d/%d] Name '%s' Value '%s'", static_cast<int>(i),
               static_cast<int>(filters.size()), filters[i].name.c_str(), filters[i].value.c_str());
    // Tags are compared without regard to case, and when one occurs twice the later filter wins.
    const char* tag = filters[i].name.c_str();
    if (strcasecmp(tag, "data") == 0) data = filters[i].value;
    if (strcasecmp(tag, "severity") == 0) severity = filters[i].value;
    if (strcasecmp(tag, "category") == 0) category = filters[i].value;
  }
  // The receiver splits the command at ";": severity and category must not hold one.
  if (severity.find(';') != std::string::npos || category.find(';') != std::string::npos) {
    RAS1_TRACE(RAS1_ERROR, "Refused WTO severity or category holding ';'");
    return 1;
  }
  // Severity 2 and data "Disk full" without a category give message:severity=2;Category=
  // ;message=Disk full.
  return replaceFilters("message:severity=" + severity + ";Category=" + category +
                        ";message=" + data);
}

int Defaults::thresholds() {
  RAS1_DECLARE("QOP");
  const bool overrides = (def_->marker & WSQL_MARKER_OVERRIDES) != 0;
  const WSQL_Table* table = nullptr;
  // Read before setTable, which replaces the table and clears this flag.
  if ((def_->elementFlags & WSQL_ELEMENT_OBJECT_NAME) != 0 && !def_->sql.table.empty())
    table = WSQL_getCatalog()->GetTableByObject(def_->sql.table.c_str());
  // The text is kept in message_, and WSQL_SetupMethodDefaults sends it to the client when it sees
  // the 400.
  auto refuse = [&](const char* message) {
    message_ = message;
    RAS1_TRACE(RAS1_ERROR, "JQ Thresholds method error Http Status %d: '%s'", 400, message);
    return 400;
  };
  // With the overrides marker a missing table is accepted, since a whole document needs no column
  // lookup. A keyname or thresholdname is still refused then, because lookup finds nothing without
  // a table.
  if (table == nullptr && !overrides)
    return refuse("Missing or Invalid Object for key, threshold Name for JQ_Thresholds method.");
  if (int rc = setTable(kRemoteActions); rc != 0) return rc;
  def_->marker |= WSQL_FLAG_INPUT;
  def_->sql.inputMarkers = true;
  wsql::ThresholdOverride parts;
  std::string keyColumn, keyValue, defaultValue, document;
  bool hasKey = false, hasDefault = false, hasDocument = false;
  for (const WSQL_Filter& filter : def_->sql.filters) {
    const char* tag = filter.name.c_str();
    // Turns an attribute name from the call into the table's column name. The filter is const and
    // WSQL_cleanIdentifier takes a writable, terminated buffer, hence the copy.
    auto lookup = [&](const char* miss, std::string* out) {
      std::vector<char> cleaned(filter.value.begin(), filter.value.end());
      cleaned.push_back('\0');
      WSQL_cleanIdentifier(cleaned.data());
      const WSQL_Column* found =
          table != nullptr ? table->findColumnByAttribute(cleaned.data()) : nullptr;
      if (found == nullptr) return refuse(miss);
      *out = found->getName();
      return 0;
    };
    if (strcasecmp(tag, "name") == 0) parts.situation = filter.value;
    if (strcasecmp(tag, "keyname") == 0) {
      if (int rc = lookup("Invalid keyname for JQ_Thresholds method.", &keyColumn); rc != 0)
        return rc;
      hasKey = true;
    }
    if (strcasecmp(tag, "thresholdname") == 0)
      if (int rc =
              lookup("Invalid thresholdname for JQ_Thresholds method.", &parts.thresholdColumn);
          rc != 0)
        return rc;
    if (strcasecmp(tag, "keyvalue") == 0) keyValue = filter.value;
    if (strcasecmp(tag, "thresholdvalue") == 0) parts.thresholdValue = filter.value;
    if (strcasecmp(tag, "thresholddefault") == 0) defaultValue = filter.value, hasDefault = true;
    if (strcasecmp(tag, "overrides") == 0) document = filter.value, hasDocument = true;
  }
  // The document counts only together with the marker; without it the command is built from the
  // single parts.
  if (hasDocument && overrides) {
    parts.document = document.c_str();
  } else {
    // The parts hold bare pointers into the local strings. They are set after the loop because a
    // later filter could assign the string anew and move its text.
    if (hasKey) parts.keyColumn = keyColumn.c_str(), parts.keyValue = keyValue.c_str();
    if (hasDefault) parts.defaultValue = defaultValue.c_str();
  }
  return replaceFilters(wsql::ThresholdCommand(parts));
}

}  // namespace

// Runs the one handler that fits the method and turns its status into the request error. The size
// is the scratch room for all text the handler adds. A method that fits no branch leaves the
// definition unchanged and returns 0, unless it has too many filters.
int WSQL_SetupMethodDefaults(WSQL_HTTPRequest* http, WSQL_Hub* hub, WSQL_RequestDef* def,
                             size_t size, uint32_t method) {
  RAS1_DECLARE("QOP");
  const char* path = http->getPathInfo() != nullptr ? http->getPathInfo() : "";
  try {
    Defaults defaults(http, hub, def, size);
    int status = 0;
    // Relies on the numeric values of the methods: everything from WSQL_METHOD_RESURFACE up is a
    // status method, and this test must come before the bit test for activation.
    if (method >= WSQL_METHOD_RESURFACE)
      status = defaults.status(method);
    else if ((method & WSQL_METHODS_ACTIVATION) != 0)
      status = defaults.activation(method);
    else if (method == WSQL_METHOD_WTO)
      status = defaults.wto();
    else if (method == WSQL_METHOD_THRESHOLDS)
      status = defaults.thresholds();
    // Checked after the handler, because it may have replaced the filters or added selection terms
    // to them.
    if (status == 0 && def->sql.filters.size() > WSQL_MAX_FILTERS) status = 7;
    if (status == 400) {
      http->setRequestError(1, defaults.message().c_str(), nullptr, 0);
    } else if (status == 7) {
      RAS1_TRACE(RAS1_ERROR, "Request %s Insufficient storage for Method default values", path);
      http->setMemoryError();
    } else if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "Request %s Processing error %d", path, status);
      http->setRequestError(1, "Method default values processing error", nullptr, status);
    }
    return status;
  } catch (...) {
    // No exception leaves this function: a failed allocation, for example, ends as status 8. The
    // definition may be partly rewritten by then, so it must not be used after an error.
    RAS1_TRACE(RAS1_ERROR, "Abend detected processing Method default values");
    http->setRequestError(1, "Method default values abnormal end", nullptr, 8);
    return 8;
  }
}
