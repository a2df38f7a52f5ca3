// What the mailbox client reads from a mail server, taken apart without trusting it: POP3
// status lines, an export message's MIME parts, its schema part and customer part, and
// the query lines of qysyoz.cfg. Every reader stays inside the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qys/base.h"

// The largest message the mailbox client loads, by its LIST size.
inline constexpr int64_t kMaxMailMessageBytes = 16 * 1024 * 1024;
// The longest qysyoz.cfg line (without its line feed).
inline constexpr size_t kMaxMailerLine = 4095;
inline constexpr JQXCode JQX_MailerLineError = 76;

// "+OK count size" of STAT, or "+OK number size" of LIST n: the two numbers, each 0 to
// 2147483647. False for "-ERR", a missing number or one out of range.
bool QYSParsePop3Pair(std::string_view reply, int64_t* first, int64_t* second);

// The header lines of a message (up to its first empty line).
std::string_view QYSMailHeaders(std::string_view message);
// Whether the headers carry the exporter's version field.
bool QYSIsExporterMessage(std::string_view headers);
// The address of the From field, lower-cased: the text inside "<...>" or else the field's
// value without blanks. Empty when there is no From field.
std::string QYSMailFromAddress(std::string_view headers);
// Whether address is on the comma-separated list (blanks around entries ignored, case
// ignored). An empty list holds nobody.
bool QYSSenderAllowed(std::string_view list, std::string_view address);

// The three decoded parts of an export message.
struct QYSExportMessage {
  std::string boundary;
  std::string schema;
  std::string customer;
  std::string partName;
  std::vector<uint8_t> rows;
};
// 0, or JQX_MessageParseError (44) when the boundary or a part marker is missing.
JQXCode QYSParseExportMessage(std::string_view message, QYSExportMessage* out);

struct QYSSchemaColumn {
  std::string property;
  int16_t dataLength = 0;
  int16_t dataType = 0;
  int16_t scale = 0;
  int16_t precision = 0;
  int16_t offset = 0;
};
struct QYSSchemaPart {
  std::string object;
  int32_t columnCount = 0;
  int32_t rowLength = 0;
  int16_t rowCount = 0;
  std::vector<QYSSchemaColumn> columns;
};
// Name limits of the column schema.
inline constexpr size_t kMaxSchemaObjectName = 64;
inline constexpr size_t kMaxSchemaPropertyName = 64;
// 0, or JQX_SchemaFormatError (45): a header without its five fields, a column line
// without six, a row length of 0 or one that, times the row count, exceeds dataBytes, a
// column outside the row, a negative number or a name over its limit.
JQXCode QYSParseSchemaPart(std::string_view text, size_t dataBytes, QYSSchemaPart* out);
// Whether the customer part may name an origin node: 1 to 32 printable characters.
bool QYSValidCustomer(std::string_view text);

// A qysyoz.cfg line: the table name is its first word, the statement runs from the first
// upper-case "SELECT" to the end of the line. 0, or 76 without a word or a "SELECT".
JQXCode QYSParseMailerLine(std::string_view line, std::string* table, std::string* statement);
