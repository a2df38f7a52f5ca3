// The text rules of the metafile generator, without a driver: the parameter, the table
// type selection, the attribute type and size of a column, the quoting of catalog names
// and the records of the generated metafile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qavengine::generator {

// A message to show: its number and insert.
using Message = std::pair<int, std::string>;

// The data source, user id and password of the parameter text ("USER=" and "PSWD=" in any
// case). passwordDropped: a password was given without a user id (message 37).
struct Parameter {
  std::string dataSource;
  std::string user;
  std::string password;
  bool passwordDropped = false;
};
Parameter ParseParameter(const std::string& text);

// The table types chosen by a menu answer. cancelled: status 3 (Q, or nothing to scan);
// messages: 30, 35 and 34 as the answer calls for them.
struct Selection {
  bool user = false;
  bool system = false;
  bool views = false;
  bool cancelled = false;
  std::vector<Message> messages;
};
Selection ParseSelection(const std::string& answer, const std::string& dataSource);

// One column of a table.
struct Column {
  int16_t sqlType = 0;
  char type = 0;
  bool key = false;
  int32_t size = 0;
  std::string name;  // blanks replaced by "_"
  std::string remarks;
};

// One accepted table.
struct Table {
  std::vector<Column> columns;
  std::vector<std::string> indexedColumns;
  bool indexed = false;
  bool blankInName = false;
  bool systemTable = false;
  bool quotesRequired = false;
  char type = 'S';
  int32_t longest = 0;
  int32_t totalSize = 0;
  std::string schema;
  std::string name;
  std::string remarks;
};

// The attribute type and bounded size of a column of the SQL type and catalog size. An
// SQL type outside the known ones gives D with D's bounds; known is then false.
struct TypeAndSize {
  char type;
  int32_t size;
  bool known;
};
TypeAndSize AttributeTypeAndSize(int sqlType, int32_t catalogSize, int driverType);
// The size of a D column described through a select: its size doubled below 256 makes it
// half as large again, on a multiple of 4.
int32_t DescribedDisplaySize(int32_t size);

// Adds a column unless a column of the same name is there; whether it was added. The
// table's longest name and total size follow.
bool AddColumn(Table* table, const std::string& catalogName, Column column);

// 1 for a name without lower-case letters, 0 for an empty one or one with any.
int IsUpperCase(const std::string& name);

// True when the name holds only letters, digits and "_".
bool IsPlainName(const std::string& name);
// The statement of a //SQL record: plain names as they stand (a quotes-required table name
// in quotes), any other name quoted as an identifier (qfn::SqlIdentifier with the driver's
// quote character). None when a name cannot be written safely.
std::optional<std::string> SelectStatement(const Table& table, char quote);
// The statement that describes a table's columns: schema and table always quoted.
std::optional<std::string> DescribeStatement(const Table& table, char quote);

// What the records of the metafile are made of.
struct MetafileContent {
  std::string applicationName;  // the data source, blanks replaced by "_"
  std::string dataSource;
  std::string parameterText;  // user=, pswd=, database=, server=
  char quote = '"';
  std::vector<Table> tables;
};
// The parameter text of the source records; password is written as given (a cipher tag).
std::string SourceParameterText(const std::string& user, const std::string& password,
                                const std::string& database, const std::string& server);

// One record of the metafile and its echo text (the padding of an attribute record
// replaced by two blanks).
struct Record {
  std::string text;
  std::string echo;
  std::vector<Message> messages;  // shown after the record's echo
};
// Every record in writing order with the messages that follow them (15 for a table without
// columns or whose names cannot be written safely, 19, 56); the number of tables written.
std::vector<Record> MetafileRecords(const MetafileContent& content, int* tablesWritten);
// The echo line of a record: "%04.4d -> %s", the record's secrets masked.
std::string EchoLine(int lineNumber, const std::string& record);

}  // namespace qavengine::generator
