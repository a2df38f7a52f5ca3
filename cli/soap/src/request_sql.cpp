#include "qsoap/request_sql.h"

#include <strings.h>

#include <cctype>
#include <optional>

#include "qclcore/statement.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qsoap/hub_cache.h"

namespace {

constexpr char kInvalidValue[] = "Invalid request value.";
constexpr char kInvalidOperator[] = "Invalid filter operator.";
constexpr char kNoAttributes[] = "No valid attributes found for object";
constexpr char kHubSelf[] = "\"*HUB\"";

// The hub's quoted text of a value: a double quote doubled; none for a value holding a
// NUL or another control character, which could end or bend the statement.
std::optional<std::string> Quoted(const std::string& value) {
  if (!qfn::SqlLiteral(value)) return std::nullopt;
  return qcl::HubText(value, true);
}

// A name a client gives: written only as a bare identifier.
bool BareName(const std::string& name) { return qfn::SqlIdentifier(name, ' ').has_value(); }

// A qualified name: bare identifiers joined by points.
bool BareQualifiedName(const std::string& name) {
  size_t start = 0;
  for (;;) {
    const size_t point = name.find('.', start);
    if (!BareName(name.substr(start, point - start))) return false;
    if (point == std::string::npos) return true;
    start = point + 1;
  }
}

// A value written without quotes must be a number: a sign, digits, a point and digits,
// an exponent; or hexadecimal digits after 0x.
bool Number(const std::string& value) {
  size_t i = 0;
  const size_t n = value.size();
  if (n > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    for (i = 2; i < n; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(value[i]))) return false;
    return true;
  }
  if (i < n && (value[i] == '+' || value[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(value[i]))) ++i, ++digits;
  if (i < n && value[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(value[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (value[i] == 'e' || value[i] == 'E')) {
    ++i;
    if (i < n && (value[i] == '+' || value[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(value[i]))) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == n;
}

// Codes above 383 are compared without their nullable bit.
int BaseType(int type) { return type > 383 ? type & ~1 : type; }

bool NumericType(int type) {
  switch (BaseType(type)) {
    case 2:
    case 480:
    case 484:
    case 496:
    case 500:
    case 1000:
    case 1006:
    case 1008:
      return true;
    default:
      return false;
  }
}

bool WideType(int type) {
  const int base = BaseType(type);
  return base == 1018 || base == 1022;
}

}  // namespace

WSQL_SqlBuilder::WSQL_SqlBuilder(WSQL_Table* table, std::string hubNode)
    : table_(table), hubNode_(std::move(hubNode)) {}

void WSQL_SqlBuilder::useHub(WSQL_HubCaches* caches, std::string localAtName) {
  caches_ = caches;
  localAtName_ = std::move(localAtName);
}

int WSQL_SqlBuilder::allNodesAt(const std::string& table, std::string* at) {
  RAS1_DECLARE("QOP");
  at->clear();
  Node* all = caches_ != nullptr ? caches_->lookupCachedNode(WSQL_ALL_MALVO) : nullptr;
  if (all == nullptr || all->getMembers() == nullptr || all->getMembers()->empty()) return 0;
  caches_->refreshCachedNodeStatus(WSQL_ALL_MALVO);
  const size_t point = table.find('.');
  const std::string appl = point == std::string::npos ? std::string() : table.substr(0, point);
  for (const Node* node : *all->getMembers()) {
    const std::string& name = node->getName();
    const bool self = name == hubNode_;
    if (!self && node->getOnline() != 'Y') {
      const char online = node->getOnline();
      RAS1_TRACE(RAS1_DETAIL,
                 "target=*all malvo node %s offline=%.1s-excluded from AT for table %s",
                 name.c_str(), &online, table.c_str());
      continue;
    }
    if (appl.empty()) {
      RAS1_TRACE(RAS1_DETAIL,
                 "target=*all malvo node %s Appl not specified-excluded from AT for table %s",
                 name.c_str(), table.c_str());
      continue;
    }
    if (node->lookupAppl(appl) == nullptr) {
      RAS1_TRACE(RAS1_DETAIL,
                 "target=*all malvo node %s Appl %s not available-excluded from AT for table %s",
                 name.c_str(), appl.c_str(), table.c_str());
      continue;
    }
    std::optional<std::string> quoted = Quoted(self ? localAtName_ : name);
    if (!quoted) return refuse(name);
    *at += (at->empty() ? " AT (" : ",") + *quoted;
    RAS1_TRACE(RAS1_DETAIL, "target=*all malvo node %s added to AT %s for table %s", name.c_str(),
               quoted->c_str(), table.c_str());
  }
  if (!at->empty()) *at += ") ";
  return 0;
}

int WSQL_SqlBuilder::resolveTarget(const WSQL_SqlRequest& request) {
  RAS1_DECLARE("QOP");
  if (caches_ == nullptr || request.target.empty() || !request.thruNode.empty()) return 0;
  Node* node = caches_->lookupCachedNode(request.target);
  if (node == nullptr) return 0;
  RAS1_TRACE(RAS1_DETAIL, "thruNode->name     = %s", node->getName().c_str());
  RAS1_TRACE(RAS1_DETAIL, "thruNode->thrunode = %s", node->getManagingServer().c_str());
  if (!node->getManagingServer().empty() && node->getManagingServer() != node->getName()) {
    caches_->refreshCachedNodeStatus(WSQL_ALL_MALVO);
    if (Node* server = caches_->lookupCachedNode(node->getManagingServer()); server != nullptr)
      node = server;
  }
  if (!node->getManagingServer().empty()) {
    thruNode_ = node->getManagingServer();
    RAS1_TRACE(RAS1_DETAIL, "thrunode set to %s", thruNode_.c_str());
  }
  if (node->getOnline() == 'N') {
    fault_ = "Managing system not online";
    faultDetail_ = thruNode_;
    serverFault_ = true;
    return 5;
  }
  return 0;
}

const char* WSQL_SqlBuilder::mapOperator(const std::string& word) {
  static const char* const kOperators[][2] = {{"EQ", "="},    {"NE", "<>"}, {"GE", ">="},
                                              {"LE", "<="},   {"LT", "<"},  {"GT", ">"},
                                              {"AND", "AND"}, {"OR", "OR"}, {"LIKE", "LIKE"}};
  for (const auto& pair : kOperators)
    if (strcasecmp(word.c_str(), pair[0]) == 0) return pair[1];
  return "";
}

std::unique_ptr<WSQL_Table> WSQL_SqlBuilder::CreateHistoricalTable(const WSQL_Table& table) {
  auto copy = std::make_unique<WSQL_Table>(table);
  auto column = std::make_unique<WSQL_Column>("WRITETIME", "Write_Time");
  column->setType(452);
  copy->addColumn(std::move(column));
  return copy;
}

int WSQL_SqlBuilder::refuseOperator(const WSQL_Filter& filter) {
  RAS1_DECLARE("QOP");
  RAS1_TRACE(RAS1_ERROR, "Refused operator \"%s\" of filter %s", filter.op.c_str(),
             filter.name.c_str());
  fault_ = kInvalidOperator;
  faultDetail_ = filter.op;
  text_.clear();
  return 1;
}

int WSQL_SqlBuilder::refuse(const std::string& what) {
  RAS1_DECLARE("QOP");
  RAS1_TRACE(RAS1_ERROR, "Refused request value for %s", what.c_str());
  fault_ = kInvalidValue;
  faultDetail_ = what;
  text_.clear();
  return 1;
}

std::string WSQL_SqlBuilder::tableName(const WSQL_SqlRequest& request, bool* ok) {
  *ok = true;
  if (request.versionedName) {
    *ok = BareQualifiedName(request.table);
    return request.table;
  }
  return table_ != nullptr ? table_->getName() : request.table;
}

int WSQL_SqlBuilder::target(const WSQL_SqlRequest& request, std::string* table, std::string* node) {
  bool named = true;
  *table = tableName(request, &named);
  if (!named) return refuse(request.table);
  *node = kHubSelf;
  if (!atNode(request).empty()) {
    std::optional<std::string> quoted = Quoted(atNode(request));
    if (!quoted) return refuse(request.thruNode);
    *node = *quoted;
  }
  return 0;
}

std::string WSQL_SqlBuilder::atNode(const WSQL_SqlRequest& request) const {
  (void)request;
  return !thruNode_.empty() && thruNode_ != hubNode_ ? thruNode_ : std::string();
}

bool WSQL_SqlBuilder::typedValue(const std::string& value, int type, std::string* out) {
  // A value of exactly "0" goes without quotes, whatever its type.
  if (value == "0") {
    *out = std::string(1, WideType(type) ? 'N' : ' ') + " 0 ";
    return true;
  }
  if (NumericType(type)) {
    if (!Number(value)) return false;
    *out = "  " + value + " ";
    return true;
  }
  std::optional<std::string> quoted = Quoted(value);
  if (!quoted) return false;
  *out = std::string(1, WideType(type) ? 'N' : ' ') + *quoted;
  return true;
}

int WSQL_SqlBuilder::buildSQL(const WSQL_SqlRequest& request) {
  RAS1_DECLARE("QOP");
  text_.clear();
  fault_.clear();
  faultDetail_.clear();
  serverFault_ = false;
  thruNode_ = request.thruNode;
  faultDetail_.clear();
  if (!request.sql.empty()) {
    if (request.sql.size() > WSQL_STATEMENT_SIZE - 1) {
      RAS1_TRACE(RAS1_ERROR, "Error: Pre-built SQL length (%d chars) exceeds maximum of %d",
                 static_cast<int>(request.sql.size()), static_cast<int>(WSQL_STATEMENT_SIZE));
      return 7;
    }
    text_ = request.sql;
    RAS1_TRACE(RAS1_DETAIL, "Using pre-built SQL: %s", text_.c_str());
    return 0;
  }
  text_ = "SELECT ";
  bool any = false;
  auto add = [&](const std::string& column) {
    if (any) text_ += ",";
    text_ += column;
    any = true;
  };
  if (!request.columns.empty()) {
    for (const std::string& name : request.columns) {
      if (request.columnNaming == 1) {
        const WSQL_Column* column =
            table_ != nullptr ? table_->findColumnByAttribute(name.c_str()) : nullptr;
        if (column == nullptr) {
          RAS1_TRACE(RAS1_DETAIL, "attribute '%s' not found excluded from select for table '%s'",
                     name.c_str(), table_ != nullptr ? table_->getName() : "");
          continue;
        }
        add(column->getName());
      } else {
        if (!BareName(name)) return refuse(name);
        add(name);
      }
    }
  } else if (table_ != nullptr) {
    for (size_t i = 0; i < table_->columnCount(); ++i) add(table_->columnAt(i)->getName());
  }
  if (!any) {
    fault_ = kNoAttributes;
    faultDetail_ = table_ != nullptr ? table_->getObjectName() : request.table;
  }
  bool named = true;
  const std::string table = tableName(request, &named);
  if (!named) return refuse(request.table);
  const bool where = !request.parameters.empty() || !request.filters.empty();
  const bool ownTable = table.rfind("Y7SRV.", 0) == 0;
  if (request.allNodes && !ownTable) {
    std::string at;
    if (int refused = allNodesAt(table, &at); refused != 0) return refused;
    text_ += " FROM " + table + at + " " + (request.history ? "HISTORY()" : "") + " " +
             (where ? "WHERE " : "");
  } else {
    if (!ownTable)
      if (int status = resolveTarget(request); status != 0) return status;
    const std::string node = atNode(request);
    if (!node.empty()) {
      std::optional<std::string> quoted = Quoted(node);
      if (!quoted) return refuse(node);
      text_ += " FROM " + table + " AT (" + *quoted + ") " + (request.history ? "HISTORY()" : "") +
               " " + (where ? "WHERE " : "");
    } else {
      // The terms that follow bring their own leading blank.
      text_ += " FROM " + table + (request.history ? " HISTORY()" : "") + (where ? " WHERE" : " ");
    }
  }
  for (size_t i = 0; i < request.parameters.size(); ++i) {
    const auto& [name, value] = request.parameters[i];
    if (!fits(name.size() + value.size() + 20)) return 7;
    std::optional<std::string> quotedName = BareName(name) ? Quoted(name) : std::nullopt;
    std::optional<std::string> quotedValue = Quoted(value);
    if (!quotedName) return refuse(name);
    if (!quotedValue) return refuse(name);
    text_ += std::string(i == 0 ? "" : " AND") + " SYSTEM.PARMA(" + *quotedName + ", " +
             *quotedValue + ", " + std::to_string(value.size()) + ")";
  }
  for (size_t i = 0; i < request.filters.size(); ++i) {
    const WSQL_Filter& filter = request.filters[i];
    if (!fits(filter.value.size() + 15)) return 7;
    const WSQL_Column* column = nullptr;
    std::string name = filter.name;
    if (table_ != nullptr)
      column = filter.kind == 1 ? table_->findColumnByAttribute(name.c_str())
                                : table_->findColumn(name.c_str());
    if (column != nullptr) {
      name = column->getName();
    } else {
      if (!BareName(name)) return refuse(filter.name);
      if (request.columns.empty() && table_ != nullptr) {
        RAS1_TRACE(RAS1_DETAIL, "Warning: Filter column %s not found in atr files.", name.c_str());
        auto added = std::make_unique<WSQL_Column>(name.c_str(), name.c_str());
        added->setType(452);
        column = added.get();
        table_->addColumn(std::move(added));
        RAS1_TRACE(RAS1_DETAIL, "Dynamically added column %s to table %s : type %d", name.c_str(),
                   table_->getName(), 452);
      }
    }
    const char* op = mapOperator(filter.op);
    if (*op == '\0') return refuseOperator(filter);
    if (i == 0 && !request.parameters.empty()) text_ += " AND ";
    const std::string joint = i == 0 ? "" : " AND";
    if (request.inputMarkers) {
      text_ += joint + " " + name + " " + op + " ?";
      continue;
    }
    const int type = column != nullptr ? BaseType(column->getType()) : 0;
    std::string value;
    if (type == 1022) {
      std::optional<std::string> quoted = Quoted(filter.value);
      if (!quoted) return refuse(filter.name);
      value = " N" + *quoted;
    } else if (NumericType(type)) {
      if (!Number(filter.value)) return refuse(filter.name);
      value = filter.value;
    } else {
      // Character columns, and a column without a known type, get their value quoted.
      std::optional<std::string> quoted = Quoted(filter.value);
      if (!quoted) return refuse(filter.name);
      value = *quoted;
    }
    text_ += joint + " " + name + " " + op + " " + value;
  }
  RAS1_TRACE(RAS1_DETAIL, "Using SQL: %s", text_.c_str());
  return fits(0) ? 0 : 7;
}

int WSQL_SqlBuilder::buildInsertSQL(const WSQL_SqlRequest& request) {
  RAS1_DECLARE("QOP");
  text_.clear();
  fault_.clear();
  faultDetail_.clear();
  serverFault_ = false;
  thruNode_ = request.thruNode;
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!request.values.empty()) {
    for (size_t i = 0; i < request.columns.size() && i < request.values.size(); ++i)
      pairs.emplace_back(request.columns[i], request.values[i]);
  } else {
    for (const WSQL_Filter& filter : request.filters) pairs.emplace_back(filter.name, filter.value);
  }
  if (pairs.empty()) return 5;
  std::string table;
  std::string node;
  if (int refused = target(request, &table, &node); refused != 0) return refused;
  text_ = "INSERT INTO " + table + " AT (" + node + ") (";
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (!fits(pairs[i].first.size() + 1)) return 7;
    if (!BareName(pairs[i].first)) return refuse(pairs[i].first);
    text_ += (i == 0 ? " " : ",") + pairs[i].first;
  }
  text_ += ") VALUES(";
  for (size_t i = 0; i < pairs.size(); ++i) {
    const char separator = i + 1 < pairs.size() ? ',' : ' ';
    if (request.inputMarkers) {
      text_ += std::string(" ?") + separator;
      continue;
    }
    const WSQL_Column* column =
        table_ != nullptr ? table_->findColumn(pairs[i].first.c_str()) : nullptr;
    if (column == nullptr)
      RAS1_TRACE(table.rfind("Y7SRV.", 0) == 0 ? RAS1_DETAIL : RAS1_ERROR,
                 "Table %s Column %d: %p %s not found.  using default datatype.", table.c_str(),
                 static_cast<int>(i), static_cast<const void*>(pairs[i].first.c_str()),
                 pairs[i].first.c_str());
    std::string value;
    if (!typedValue(pairs[i].second, column != nullptr ? column->getType() : 0, &value))
      return refuse(pairs[i].first);
    if (!fits(value.size() + 1)) return 7;
    text_ += value + separator;
  }
  text_ += ")";
  RAS1_TRACE(RAS1_DETAIL, "Using SQL: %s", text_.c_str());
  return fits(0) ? 0 : 7;
}

int WSQL_SqlBuilder::buildUpdateSQL(const WSQL_SqlRequest& request) {
  RAS1_DECLARE("QOP");
  text_.clear();
  fault_.clear();
  faultDetail_.clear();
  serverFault_ = false;
  thruNode_ = request.thruNode;
  if (request.values.empty()) return 5;
  bool named = true;
  const std::string table = tableName(request, &named);
  if (!named) return refuse(request.table);
  text_ = "UPDATE " + table + " ";
  if (!atNode(request).empty()) {
    std::optional<std::string> quoted = Quoted(atNode(request));
    if (!quoted) return refuse(request.thruNode);
    text_ += "AT (" + *quoted + ") ";
  }
  text_ += "SET ";
  const size_t count = std::min(request.columns.size(), request.values.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = request.columns[i];
    if (!BareName(name)) return refuse(name);
    const WSQL_Column* column = table_ != nullptr ? table_->findColumn(name.c_str()) : nullptr;
    if (column == nullptr)
      RAS1_TRACE(RAS1_DETAIL, "Table %s Column %s not found.  using default datatype.",
                 table.c_str(), name.c_str());
    std::string value;
    if (!typedValue(request.values[i], column != nullptr ? column->getType() : 0, &value))
      return refuse(name);
    if (!fits(name.size() + value.size() + 3 + 3)) return 7;
    text_ += name + " = " + value + (i + 1 < count ? ',' : ' ');
  }
  if (!request.filters.empty()) text_ += "WHERE ";
  for (size_t i = 0; i < request.filters.size(); ++i) {
    const WSQL_Filter& filter = request.filters[i];
    if (!BareName(filter.name)) return refuse(filter.name);
    if (*mapOperator(filter.op) == '\0') return refuseOperator(filter);
    const WSQL_Column* column =
        table_ != nullptr ? table_->findColumn(filter.name.c_str()) : nullptr;
    std::string value;
    if (!typedValue(filter.value, column != nullptr ? column->getType() : 0, &value))
      return refuse(filter.name);
    if (!fits(filter.name.size() + value.size() + 9)) return 7;
    text_ += filter.name + " " + mapOperator(filter.op) + " " + value + " " +
             (i + 1 < request.filters.size() ? "AND " : "");
  }
  RAS1_TRACE(RAS1_DETAIL, "Using SQL: %s", text_.c_str());
  return fits(0) ? 0 : 7;
}

int WSQL_SqlBuilder::buildDeleteSQL(const WSQL_SqlRequest& request) {
  RAS1_DECLARE("QOP");
  text_.clear();
  fault_.clear();
  faultDetail_.clear();
  serverFault_ = false;
  thruNode_ = request.thruNode;
  std::string table;
  std::string node;
  if (int refused = target(request, &table, &node); refused != 0) return refused;
  text_ = "DELETE FROM " + table + " AT (" + node + ") ";
  if (!request.filters.empty()) text_ += "WHERE ";
  for (size_t i = 0; i < request.filters.size(); ++i) {
    const WSQL_Filter& filter = request.filters[i];
    if (!fits(filter.value.size() + 15)) return 7;
    if (!BareName(filter.name)) return refuse(filter.name);
    if (*mapOperator(filter.op) == '\0') return refuseOperator(filter);
    std::optional<std::string> quoted = Quoted(filter.value);
    if (!quoted) return refuse(filter.name);
    text_ += std::string(i == 0 ? "" : " AND ") + filter.name + " " + mapOperator(filter.op) + " " +
             *quoted;
  }
  RAS1_TRACE(RAS1_DETAIL, "Using SQL: %s", text_.c_str());
  return fits(0) ? 0 : 7;
}
