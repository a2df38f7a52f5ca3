/*
 * Turns a parameter text, a menu answer and catalog data into the lines of a metafile, working on
 * strings and structs alone and keeping no state between calls. AddColumn gathers a table's
 * columns and keeps its longest name and total size current. MetafileRecords later uses those two
 * values for padding and for a size message, so the columns must be added before it runs. Problems
 * come back as message numbers, flags or an empty optional.
 */
#include "generator_text.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "qfn/safety.h"

namespace qavengine::generator {
namespace {

// Answers and names copied into the generator's 256-byte buffers keep 255 characters.
constexpr size_t kNameLimit = 255;
constexpr size_t kDataSourceLimit = 511;

size_t FindNoCase(const std::string& text, const char* word, size_t from = 0) {
  size_t length = strlen(word);
  // The bound is a sum because subtracting the unsigned lengths would wrap round for a text
  // shorter than the word.
  for (size_t at = from; at + length <= text.size(); ++at)
    if (strncasecmp(text.c_str() + at, word, length) == 0) return at;
  return std::string::npos;
}

void TrimTrailingBlanks(std::string* text) {
  while (!text->empty() && text->back() == ' ') text->pop_back();
}

size_t SkipBlanks(const std::string& text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

std::string Blanked(std::string name) {
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

int32_t RoundUpTo4(int32_t size) { return (size + 3) / 4 * 4; }

// The cap comes before the rounding and is itself a multiple of 4, so rounding cannot pass it. For
// D, 300 gives 256, 5 gives 8 and 0 gives 16; for N, 0 gives 8. Types other than C, D and N keep
// their size.
int32_t Bounded(char type, int32_t size) {
  if (type == 'C') return 999999;
  if (type != 'D' && type != 'N') return size;
  if (size > 256) size = 256;
  if (size < 1) size = type == 'D' ? 16 : 8;
  return RoundUpTo4(size);
}

}  // namespace

Parameter ParseParameter(const std::string& text) {
  Parameter parameter;
  // The cut applies to the whole text, so a keyword past character 511 is not seen.
  std::string source = text.substr(0, kDataSourceLimit);
  size_t user = FindNoCase(source, "USER=");
  if (user != std::string::npos && user + 5 == source.size()) {
    source.resize(user);
  } else if (user == std::string::npos) {
    size_t password = FindNoCase(source, "PSWD=");
    if (password != std::string::npos) {
      // Cutting here keeps the password, and whatever follows it, out of the data source.
      source.resize(password);
      parameter.passwordDropped = true;
    }
  } else {
    // "SALES USER=bob PSWD=x y" gives data source SALES, user bob and password "x y": a password
    // runs to the end of the text, blanks included.
    std::string id = source.substr(user + 5);
    source.resize(user);
    size_t password = FindNoCase(id, "PSWD=");
    if (password == std::string::npos) {
      // Without a password the user id ends at its first blank and the rest is dropped.
      id = id.substr(0, id.find(' '));
    } else {
      parameter.password = id.substr(password + 5).substr(0, kNameLimit);
      id.resize(password);
      TrimTrailingBlanks(&id);
    }
    parameter.user = id.substr(0, kNameLimit);
  }
  TrimTrailingBlanks(&source);
  parameter.dataSource = source;
  return parameter;
}

Selection ParseSelection(const std::string& answer, const std::string& dataSource) {
  Selection selection;
  auto cancel = [&] {
    selection.messages.emplace_back(30, dataSource);
    selection.cancelled = true;
  };
  size_t at = SkipBlanks(answer, 0);
  if (at == answer.size() || answer[at] == 'Q' || answer[at] == 'q') {
    cancel();
    return selection;
  }
  // The limit includes answer.size() so that a trailing comma yields one empty piece, which ends
  // the loop: "1," selects user tables, while ",1" cancels because its first piece is empty.
  for (bool first = true; at <= answer.size(); first = false) {
    size_t comma = answer.find(',', at);
    std::string piece =
        answer.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    piece = piece.substr(SkipBlanks(piece, 0));
    if (piece.empty()) {
      if (first) cancel();
      break;
    }
    if (isdigit(static_cast<unsigned char>(piece[0]))) {
      long number = strtol(piece.c_str(), nullptr, 10);
      if (number == 1) {
        selection.user = true;
      } else if (number == 2) {
        selection.system = true;
      } else if (number == 3) {
        selection.views = true;
      } else if (number == 4) {
        selection.user = selection.system = selection.views = true;
      } else {
        char text[32];
        snprintf(text, sizeof text, "%ld", number);
        // A number outside 1 to 4 does not stop the scan: "7,2" gives message 35 and still selects
        // system tables.
        selection.messages.emplace_back(35, text);
      }
    } else if (piece[0] == 'Q' || piece[0] == 'q') {
      // Flags set by earlier pieces stay set, so a caller must look at cancelled before them.
      cancel();
      break;
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // Reached by "7" or "x", which select nothing. Testing cancelled keeps message 34 from following
  // message 30.
  if (!selection.cancelled && !selection.user && !selection.system && !selection.views) {
    selection.messages.emplace_back(34, "");
    selection.cancelled = true;
  }
  return selection;
}

TypeAndSize AttributeTypeAndSize(int sqlType, int32_t catalogSize, int driverType) {
  char type = 0;
  int32_t size = catalogSize;
  switch (sqlType) {
    case 1:    // SQL_CHAR
    case 12:   // SQL_VARCHAR
    case 9:    // SQL_DATE
    case 10:   // SQL_TIME
    case 11:   // SQL_TIMESTAMP
    case -2:   // SQL_BINARY
    case -3:   // SQL_VARBINARY
    case -11:  // SQL_GUID
    case -95:
    case -96:
    case -97:
    case -98:
    case -99:
    case -350:
    case -400:
      type = 'D';
      break;
    case -1:  // SQL_LONGVARCHAR
    case -4:  // SQL_LONGVARBINARY
      type = 'D';
      size = 128;
      break;
    case 2:   // SQL_NUMERIC
    case 5:   // SQL_SMALLINT
    case -5:  // SQL_BIGINT
    case -6:  // SQL_TINYINT
    case -7:  // SQL_BIT
      type = 'C';
      break;
    case 4:  // SQL_INTEGER
      type = driverType == 4 ? 'C' : 'N';
      break;
    case 3:  // SQL_DECIMAL
    case 6:  // SQL_FLOAT
    case 7:  // SQL_REAL
    case -150:
      type = 'N';
      break;
    case 8:  // SQL_DOUBLE
      type = 'N';
      if (size == 0) size = 8;
      break;
    case -8:  // SQL_WCHAR
    case -9:  // SQL_WVARCHAR
      type = 'U';
      break;
    case -10:  // SQL_WLONGVARCHAR
      type = 'U';
      size = 128;
      break;
    default:
      // An SQL type of no known kind is shown as text.
      return TypeAndSize{'D', Bounded('D', catalogSize), false};
  }
  return TypeAndSize{type, Bounded(type, size), true};
}

// 10 gives 15, rounded up to 16; 127 gives 190, rounded up to 192; from 128 on the size is kept.
int32_t DescribedDisplaySize(int32_t size) {
  if (size * 2 >= 256) return size;
  return RoundUpTo4(size * 3 / 2);
}

bool AddColumn(Table* table, const std::string& catalogName, Column column) {
  if (!catalogName.empty()) {
    for (const Column& known : table->columns) {
      if (known.name.empty()) break;
      if (known.name == catalogName) return false;
    }
  }
  column.name = Blanked(catalogName).substr(0, 127);
  table->longest = std::max(table->longest, static_cast<int32_t>(column.name.size()));
  // C and G add 4 whatever their size field holds: a C column bounded to 999999 would alone take
  // the total past the 5000 that MetafileRecords checks.
  table->totalSize += column.type == 'C' || column.type == 'G' ? 4 : column.size;
  table->columns.push_back(std::move(column));
  return true;
}

int IsUpperCase(const std::string& name) {
  if (name.empty()) return 0;
  for (char c : name)
    if (islower(static_cast<unsigned char>(c))) return 0;
  return 1;
}

// An empty name passes, which suits an absent schema; SelectStatement tests for an empty table
// name itself.
bool IsPlainName(const std::string& name) {
  for (char c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::optional<std::string> SelectStatement(const Table& table, char quote) {
  if (!IsPlainName(table.schema) || !IsPlainName(table.name) || table.name.empty())
    return DescribeStatement(table, quote);
  std::string name = table.quotesRequired ? "\"" + table.name + "\"" : table.name;
  if (table.schema.empty()) return "Select * from " + name;
  return "Select * from " + table.schema + "." + name;
}

std::optional<std::string> DescribeStatement(const Table& table, char quote) {
  std::optional<std::string> name = qfn::SqlIdentifier(table.name, quote);
  if (!name) return std::nullopt;
  if (table.schema.empty()) return "Select * from " + *name;
  std::optional<std::string> schema = qfn::SqlIdentifier(table.schema, quote);
  if (!schema) return std::nullopt;
  return "Select * from " + *schema + "." + *name;
}

// A password is written only with a user, and a server only with a database. User bob, password "a
// b" and database d give user=bob pswd='a b' database=d.
std::string SourceParameterText(const std::string& user, const std::string& password,
                                const std::string& database, const std::string& server) {
  std::string text;
  if (!user.empty()) {
    text = "user=" + user + " pswd=";
    text += password.find(' ') != std::string::npos ? "'" + password + "'" : password;
  }
  if (!database.empty()) {
    if (!user.empty()) text += " ";
    text += "database=" + database;
    if (!server.empty()) text += " server=" + server;
  }
  return text;
}

std::vector<Record> MetafileRecords(const MetafileContent& content, int* tablesWritten) {
  std::vector<Record> records;
  auto add = [&records](const std::string& text) { records.push_back({text, text, {}}); };
  auto note = [&records](int number, const std::string& insert) {
    records.back().messages.emplace_back(number, insert);
  };
  // Must come first: note() attaches to the last record, so a table skipped at the start needs
  // this one to carry its message.
  add("//APPL " + content.applicationName);
  bool blankInSource = content.dataSource.find(' ') != std::string::npos;
  std::string source = blankInSource ? "'" + content.dataSource + "'" : content.dataSource;
  std::string sourceRecord = "//SOURCE ODBC " + source;
  if (!content.parameterText.empty()) sourceRecord += " " + content.parameterText;
  int written = 0;
  for (const Table& table : content.tables) {
    if (table.columns.empty()) {
      note(15, table.name);
      continue;
    }
    // Asked for before any record of the table is added, so a refused name leaves no partial table
    // and is not counted.
    std::optional<std::string> select = SelectStatement(table, content.quote);
    if (!select) {
      note(15, table.name);
      continue;
    }
    ++written;
    std::string name = "//NAME " + Blanked(table.name) + " " + table.type + " 300";
    if (!table.remarks.empty())
      name += "  @" + table.remarks;
    else if (table.systemTable)
      name += "  @System table";
    add(name);
    add(sourceRecord);
    add("//SQL " + *select);
    add("//ATTRIBUTES");
    for (const Column& column : table.columns) {
      std::string tail = std::string(1, column.type) + "  " + std::to_string(column.size);
      // The echo differs from the record for a key column with remarks that is neither C nor G:
      // one blank before the "@" instead of two.
      std::string echoTail = tail;
      if (column.key) {
        bool counter = column.type == 'C' || column.type == 'G';
        tail += counter ? "  KEY" : "  KEY ATOMIC";
        echoTail = tail;
        if (!column.remarks.empty()) {
          tail += "  @" + column.remarks;
          echoTail += (counter ? "  @" : " @") + column.remarks;
        }
      } else if (!column.remarks.empty()) {
        tail += "  @" + column.remarks;
        echoTail = tail;
      }
      std::string padded = column.name;
      // With a longest name of 4, "ID" is padded to 6, so the types line up. The max keeps padding
      // from ever shortening a name.
      padded.resize(std::max(padded.size(), static_cast<size_t>(table.longest + 2)), ' ');
      records.push_back({padded + tail, column.name + "  " + echoTail, {}});
    }
    // Both messages follow the last attribute record; the table stays written and counted.
    if (table.columns.size() > 127) note(19, table.name);
    if (table.totalSize > 5000) note(56, table.name);
  }
  *tablesWritten = written;
  return records;
}

std::string EchoLine(int lineNumber, const std::string& record) {
  char number[16];
  snprintf(number, sizeof number, "%04.4d", lineNumber);
  return std::string(number) + " -> " + qfn::MaskSecretEntries(record, qfn::MaskSecret("x"));
}

}  // namespace qavengine::generator
