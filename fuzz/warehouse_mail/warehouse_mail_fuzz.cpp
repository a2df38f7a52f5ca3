// Arbitrary bytes as what a mail server sends the mailbox client (a POP3 status line, the
// headers of a message, a whole export message, its schema part) and as a qysyoz.cfg
// line. Every reader may only refuse; none reads past what it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qysware/mail_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int64_t a = 0, b = 0;
  QYSParsePop3Pair(text, &a, &b);
  std::string_view headers = QYSMailHeaders(text);
  QYSIsExporterMessage(headers);
  std::string from = QYSMailFromAddress(headers);
  QYSSenderAllowed(text, from);
  QYSExportMessage parts;
  if (QYSParseExportMessage(text, &parts) == 0) {
    QYSSchemaPart schema;
    QYSParseSchemaPart(parts.schema, parts.rows.size(), &schema);
    QYSValidCustomer(parts.customer);
  }
  QYSSchemaPart schema;
  QYSParseSchemaPart(text, size, &schema);
  std::string table, statement;
  QYSParseMailerLine(text.substr(0, kMaxMailerLine), &table, &statement);
  return 0;
}
