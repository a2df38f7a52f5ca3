// The statements a web-services request sends to its hub, in the hub's SQL dialect: the
// SELECT of a query, INSERT, UPDATE and DELETE, from the parts of a request definition.
// Every value a client gives is written through the dialect's quoted-text helper (a
// double quote doubled; a value with a NUL or another control character refused), every
// name a client gives only when it is a bare identifier, and a value left unquoted (a
// numeric column's) only when it is a number: else the build fails with status 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qsoap/catalog.h"

class WSQL_HubCaches;

inline constexpr size_t WSQL_STATEMENT_SIZE = 8096;          // with its terminator
inline constexpr uint32_t WSQL_ACTION_ELEMENT = 0x01000000;  // method word: an action element

struct WSQL_Filter {
  std::string name;
  std::string op;  // an operator word: EQ, NE, GE, LE, LT, GT, AND, OR, LIKE
  std::string value;
  int kind = 0;  // 1: the name is an attribute name
};

// The parts of a request definition the builders read.
struct WSQL_SqlRequest {
  std::string table;      // as the client named it
  std::string thruNode;   // the managing server the statement goes to, or empty
  std::string target;     // the managed system or node list asked about, or empty
  bool allNodes = false;  // the node list "*ALL": every monitoring server taking the table
  std::vector<std::pair<std::string, std::string>> parameters;
  std::vector<WSQL_Filter> filters;
  std::vector<std::string> columns;
  std::vector<std::string> values;
  bool history = false;
  uint32_t method = 0;
  std::string sql;             // a pre-built statement, or empty
  int columnNaming = 0;        // 1: the columns are attribute names
  bool versionedName = false;  // the table is named prefix.Vname (written as given)
  bool inputMarkers = false;   // values go as input markers ("?")
};

class WSQL_SqlBuilder {
 public:
  // table: the request's table (filters on unknown columns add to it); hubNode: the
  // name under which the hub lists itself.
  WSQL_SqlBuilder(WSQL_Table* table, std::string hubNode);

  // The hub's caches the SELECT builder looks nodes up in, and the name the AT list of
  // "*ALL" gives the hub itself ("*HUB", or its node name when the engine runs inside it).
  void useHub(WSQL_HubCaches* caches, std::string localAtName);

  // 0, 1 (a refused value or name), 5 (the managing system is offline: server fault
  // "Managing system not online"), 7 (too long); the statement in text(), the managing
  // server the target was found under in thruNode().
  int buildSQL(const WSQL_SqlRequest& request);
  // 0, 1, 5 (nothing to write) or 7.
  int buildInsertSQL(const WSQL_SqlRequest& request);
  int buildUpdateSQL(const WSQL_SqlRequest& request);
  // 0, 1 or 7.
  int buildDeleteSQL(const WSQL_SqlRequest& request);

  const std::string& text() const { return text_; }
  // The client fault a build recorded ("Invalid request value.", "Invalid filter
  // operator.", "No valid attributes found for object"), or empty; and its detail.
  const std::string& fault() const { return fault_; }
  const std::string& faultDetail() const { return faultDetail_; }
  bool serverFault() const { return serverFault_; }
  const std::string& thruNode() const { return thruNode_; }

  // The SQL operator of an operator word (any case); empty for another word.
  static const char* mapOperator(const std::string& word);
  // A copy of the table with the history time column WRITETIME (Write_Time, 452) added.
  static std::unique_ptr<WSQL_Table> CreateHistoricalTable(const WSQL_Table& table);

 private:
  int refuse(const std::string& what);
  // A filter whose operator is no operator word: status 1 and the client fault "Invalid
  // filter operator." naming it.
  int refuseOperator(const WSQL_Filter& filter);
  bool fits(size_t more) const { return text_.size() + more < WSQL_STATEMENT_SIZE; }
  std::string tableName(const WSQL_SqlRequest& request, bool* ok);
  std::string atNode(const WSQL_SqlRequest& request) const;
  // The FROM clause's AT list of every monitoring server that is online (or the hub
  // itself) and has the table's application; empty when none. 0 or 1.
  int allNodesAt(const std::string& table, std::string* at);
  // The managing server of the request's target, into thruNode_. 0, 1 or 5.
  int resolveTarget(const WSQL_SqlRequest& request);
  // The table name and the AT clause's node (quoted, "*HUB" for the hub itself); 0 or 1.
  int target(const WSQL_SqlRequest& request, std::string* table, std::string* node);
  // The value as its column type writes it (prefix, quotes); false when refused.
  bool typedValue(const std::string& value, int type, std::string* out);

  WSQL_Table* table_;
  std::string hubNode_;
  WSQL_HubCaches* caches_ = nullptr;
  std::string localAtName_ = "*HUB";
  std::string thruNode_;
  bool serverFault_ = false;
  std::string text_;
  std::string fault_;
  std::string faultDetail_;
};
