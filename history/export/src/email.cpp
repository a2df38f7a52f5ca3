// The e-mail exporter: SMTP dialogue and the MIME layout of the message.
#include "qys/email.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qys/settings.h"

namespace {

// The port used when server_ names none; a server given as "relay:2525" overrides it in
// connectSMTPServer.
constexpr uint32_t kSmtpPort = 25;
// The starting size of the I/O record; beginSample replaces the record when a bound row needs
// more.
constexpr size_t kIoRecordSize = 4096;
constexpr size_t kSavedLimit = 64u * 1024 * 1024;  // rows kept in memory for one message
constexpr const char* kRegistryKey = "SOFTWARE\\Quendal\\QYS\\Ver610\\Primary\\Environment";
constexpr const char* kDefaultServer = "quendal-mail";
constexpr const char* kDefaultOriginator = "quendal-export@localhost";

// Null counts as having no line break, so a caller that cannot accept null has to test for it
// separately, as specifyTarget does for recipients.
bool HasLineBreak(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

// The buffer starts zeroed and its last byte is kept from gethostname, so a name cut off at 255
// bytes is still terminated. The fallback keeps the HELO argument from being empty.
std::string HeloDomain() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  return host;
}

}  // namespace

JQEMailExporter::JQEMailExporter(JQExporterParameters* parameters) : JQDataExporter(1, parameters) {}

// endSession clears the pointer after freeing it, so a session that ended properly leaves no stale
// record to be freed a second time here.
JQEMailExporter::~JQEMailExporter() { JQFree(ioRecord_); }

// A remote notification implies the package layout, so the schema travels with the rows whatever
// specifyTarget is told: that method can add the package flag but does not clear it.
JQXCode JQEMailExporter::initInstance() {
  if (parameters_ != nullptr && (parameters_->getOptions() & QYS_OPT_REMOTE_NOTIFICATION)) flags_ |= QYS_MAIL_PACKAGE;
  return JQExporterSocket::initInstance();
}

// Fills in only what the caller asks for, first from the registry and then from the built-in
// constants. A key that does not open, a failed query and an empty value all lead to the constant.
void JQEMailExporter::getDefaultParameters(bool needServer, bool needOriginator) {
  RAS1_DECLARE("QYS");
  Registry key(QREG_HKEY_LOCAL_MACHINE, kRegistryKey, QYS_REG_READ, nullptr);
  char value[257];
  if (needServer) {
    // One byte less than the zeroed buffer is offered, so a value that fills all 256 bytes still
    // has a terminator behind it.
    uint32_t length = sizeof value - 1;
    std::memset(value, 0, sizeof value);
    if (key.isOpen() && key.queryValue("SMTPSERVER", value, &length, nullptr) == 0 && value[0] != '\0') {
      server_ = value;
      RAS1_TRACE(RAS1_FLOW, "SMTP Server Name \"%s\" Obtained from Registry", value);
    } else {
      server_ = kDefaultServer;
      RAS1_TRACE(RAS1_FLOW, "Using Default SMTP Server Name \"%s\"", kDefaultServer);
    }
  }
  if (needOriginator) {
    uint32_t length = sizeof value - 1;
    std::memset(value, 0, sizeof value);
    // An originator with a line break is treated as missing, because it goes into both the MAIL
    // FROM command and the From header.
    if (key.isOpen() && key.queryValue("EMAILORIGINATOR", value, &length, nullptr) == 0 && value[0] != '\0' &&
        !HasLineBreak(value)) {
      originator_ = value;
      RAS1_TRACE(RAS1_FLOW, "EMail Originator \"%s\" Obtained from Registry", value);
    } else {
      originator_ = kDefaultOriginator;
      RAS1_TRACE(RAS1_FLOW, "EMail Originator defaulted to \"%s\" Obtained", kDefaultOriginator);
    }
  }
}

// All checks come before the first assignment, so a refused call leaves the earlier target
// unchanged. Null subject and message become empty, while a null attachment name or data keeps
// what an earlier call stored. The message may hold line breaks, since setupMessage splits it into
// lines.
JQXCode JQEMailExporter::specifyTarget(const char* server, const char* const* recipients, int recipientCount,
                                       const char* originator, const char* subject, const char* message,
                                       bool package, const char* attachmentName, const char* attachmentData,
                                       uint32_t attachmentLength) {
  RAS1_DECLARE("QYS");
  // Header fields and SMTP commands are one line each: a line break would start another.
  bool unsafe = HasLineBreak(originator) || HasLineBreak(subject) || HasLineBreak(server);
  // A null recipient is refused too, because the copy into recipients_ below would build a string
  // from it. With a count of 0 the array is not touched and may be null.
  for (int i = 0; i < recipientCount; ++i) unsafe = unsafe || recipients[i] == nullptr || HasLineBreak(recipients[i]);
  if (unsafe) {
    RAS1_TRACE(RAS1_ERROR, "Line break in a mail server, originator, subject or recipient; mail refused");
    return setError(JQX_InvalidParameter, JQX_Error, __func__, __LINE__, "Line break in a mail header field");
  }
  if (package) flags_ |= QYS_MAIL_PACKAGE;
  recipients_.clear();
  for (int i = 0; i < recipientCount; ++i) recipients_.emplace_back(recipients[i]);
  bool haveServer = server != nullptr && *server != '\0';
  bool haveOriginator = originator != nullptr && *originator != '\0';
  if (haveServer) server_ = server;
  if (haveOriginator) originator_ = originator;
  if (!haveServer || !haveOriginator) getDefaultParameters(!haveServer, !haveOriginator);
  subject_ = subject ? subject : "";
  message_ = message ? message : "";
  if (attachmentName != nullptr) attachmentName_ = attachmentName;
  // Assigned by length, so the attachment may contain zero bytes.
  if (attachmentData != nullptr) attachmentData_.assign(attachmentData, attachmentLength);
  attachmentLength_ = attachmentLength;
  return 0;
}

// Reads five fields in the order server, originator, subject, message, options. Each is a 4-byte
// little-endian length followed by that many bytes, and a length below 1 marks an absent field
// with no bytes. For example, length 5 and "mail" with its zero byte gives the server "mail" and
// moves the position on by 9.
JQXCode JQEMailExporter::extractRouteParameters(const uint8_t* request, size_t length) {
  RAS1_DECLARE("QYS");
  std::string fields[5];
  bool present[5] = {};
  size_t at = 0;
  for (int i = 0; i < 5; ++i) {
    // All five length words must be present, even those of absent fields; a request that ends
    // early is a format error.
    if (at + 4 > length) return JQX_InvalidParameterFormat;
    int32_t n = static_cast<int32_t>(qfn::LoadLE32(request + at));
    at += 4;
    if (n < 1) continue;
    // The length is compared with what is left rather than added to the position, so a huge value
    // cannot wrap round; the check above guarantees that at is not beyond length.
    if (static_cast<size_t>(n) > length - at) return JQX_InvalidParameterFormat;
    // The text stops at its first zero byte, but the position moves by the full stated length, so
    // padding inside a field does not shift the next one.
    fields[i].assign(reinterpret_cast<const char*>(request + at), strnlen(reinterpret_cast<const char*>(request + at), n));
    present[i] = true;
    at += static_cast<size_t>(n);
  }
  if (present[4] && parameters_ != nullptr) {
    // Base 0 accepts "16", "0x10" and "020" for the same value.
    uint32_t options = static_cast<uint32_t>(std::strtoul(fields[4].c_str(), nullptr, 0));
    parameters_->setOptions(options);
    RAS1_TRACE(RAS1_FLOW, "Options set to %.08X", options);
  }
  // No recipients are passed, so the list is emptied. Absent server and originator go as null,
  // which makes specifyTarget look up the defaults.
  return specifyTarget(present[0] ? fields[0].c_str() : nullptr, nullptr, 0, present[1] ? fields[1].c_str() : nullptr,
                       present[2] ? fields[2].c_str() : nullptr, present[3] ? fields[3].c_str() : nullptr,
                       (flags_ & QYS_MAIL_PACKAGE) != 0);
}

// An existing record is kept, so a second call without endSession does not leak the first one.
JQXCode JQEMailExporter::startSession() {
  if (ioRecord_ == nullptr) {
    ioRecord_ = static_cast<uint8_t*>(JQMalloc(kIoRecordSize));
    ioSize_ = kIoRecordSize;
  }
  if (ioRecord_ == nullptr) return setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Unable to Allocate Storage");
  return 0;
}

JQXCode JQEMailExporter::endSession() {
  JQFree(ioRecord_);
  ioRecord_ = nullptr;
  ioSize_ = 0;
  return 0;
}

// The record must have its final size before the columns are bound, since binding points them into
// it. The SMTP dialogue starts last, so a memory or binding failure costs no connection.
JQXCode JQEMailExporter::beginSample() {
  if (JQXCode status = JQDataExporter::beginSample()) return status;
  schema_->setFlags(QYS_SCH_EMAIL);
  // The bound row must fit the I/O record: a wide row gets a larger one.
  size_t needed = 2;
  // Each column counts with the wider of its two lengths plus 2: columns of 10 and 20 bytes need 2
  // + 12 + 22 = 36.
  for (const JQExporterColumn* c : schema_->columns())
    needed += static_cast<size_t>(std::max(c->displayLength, c->outputLength)) + 2;
  if (needed > ioSize_) {
    // The new record is obtained before the old one is freed, so a failed allocation leaves the
    // old one in place. Nothing is copied over, because no row has been written yet.
    auto* larger = static_cast<uint8_t*>(JQMalloc(needed));
    if (larger == nullptr) return setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Unable to Allocate Storage");
    JQFree(ioRecord_);
    ioRecord_ = larger;
    ioSize_ = needed;
  }
  if (ioRecord_ == nullptr) return JQX_ColumnsNotBound;
  if (JQXCode status = schema_->bindOutputColumns(ioRecord_)) return status;
  JQXCode status = setupMessage();
  // processExport does not reach endSample after a failed beginSample, so a connection that is
  // already open has to be closed here.
  if (status != 0) disconnectSMTPServer();
  return status;
}

// Copies the row out of the I/O record, which the next row overwrites. Nothing is sent yet: the
// schema attachment goes before the rows and states their number, which is known only in
// endSample.
JQXCode JQEMailExporter::processRow() {
  size_t length;
  if (format_ == QYS_FORMAT_DISPLAY) {
    // The text row ends after its last bound column.
    length = static_cast<size_t>(schema_->getOutputRowLength());
    ioRecord_[length] = '\n';
    length += 1;
  } else {
    length = static_cast<size_t>(schema_->getOutputRowLength());
  }
  // Tested before the row is stored. With rows of 1000 bytes, 67108 fit into the limit and the
  // next one fails, which ends the export.
  if (savedBytes_ + length > kSavedLimit)
    return setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Mail rows exceed the message size limit");
  saved_.emplace_back(ioRecord_, ioRecord_ + length);
  savedBytes_ += length;
  ++savedRowCount_;
  return 0;
}

JQXCode JQEMailExporter::endSample() {
  RAS1_DECLARE("QYS");
  JQXCode status = 0;
  if (savedRowCount_ == 0) {
    status = completeMessage();
    if (status == 0) {
      RAS1_TRACE(RAS1_FLOW, "EMail cancelled");
      status = sendMessagePartWithNewline("RSET", 4, "250", nullptr);
    }
  } else {
    // The rows are joined so that base64 runs over one block; encoding them one by one would put
    // padding between them.
    std::vector<uint8_t> rows;
    rows.reserve(savedBytes_);
    for (const auto& row : saved_) rows.insert(rows.end(), row.begin(), row.end());
    if (flags_ & QYS_MAIL_PACKAGE) {
      std::string schema;
      char line[512];
      std::snprintf(line, sizeof line, "%s %s %d %d %d\n", schema_->getObjectName(), originnode_.c_str(),
                    schema_->getExportedColumnCount(), schema_->getOutputRowLength(), savedRowCount_);
      schema += line;
      // One line for each exported column, ending with its offset in the output row, so a receiver
      // can cut the fields out of the data attachment.
      for (const JQExporterColumn* c : schema_->columns()) {
        if (!c->exported()) continue;
        std::snprintf(line, sizeof line, "%s %d %d %d %d %d\n", c->propertyName.c_str(), c->dataLength, c->dsType,
                      c->scale, c->precision, c->outputOffset);
        schema += line;
      }
      status = addAttachment("Schema", nullptr, reinterpret_cast<const uint8_t*>(schema.data()), schema.size());
      if (status == 0 && parameters_ != nullptr && (parameters_->getOptions() & QYS_OPT_REMOTE_NOTIFICATION)) {
        const char* customer = TheGlobalParms ? TheGlobalParms->getYozCustomerId() : nullptr;
        std::string id = customer ? customer : "";
        status = addAttachment("YOZCust", nullptr, reinterpret_cast<const uint8_t*>(id.data()), id.size());
      }
    }
    if (status == 0) {
      char description[32];
      // The size is that of the raw rows before base64: three rows of 100 bytes give "size=300".
      std::snprintf(description, sizeof description, "size=%zu", rows.size());
      status = addAttachment(schema_->getObjectName(), description, rows.data(), rows.size());
    }
    if (status == 0) status = completeMessage();
  }
  // Reached after success and failure alike, so the connection does not outlive the sample. An
  // earlier error takes precedence over one from QUIT.
  JQXCode quit = disconnectSMTPServer();
  return status != 0 ? status : quit;
}

JQXCode JQEMailExporter::connectSMTPServer() {
  std::string host = server_;
  uint32_t port = kSmtpPort;
  size_t colon = host.rfind(':');
  // Only a single colon separates a port: "relay:2525" becomes host "relay" and port 2525, while a
  // name with several colons, such as a numeric IPv6 address, is left whole.
  if (colon != std::string::npos && host.find(':') == colon) {
    port = static_cast<uint32_t>(std::strtoul(host.c_str() + colon + 1, nullptr, 10));
    host.resize(colon);
  }
  if (JQXCode status = connectServer(host.c_str(), port)) return status;
  std::string helo = "HELO " + HeloDomain();
  if (JQXCode status = sendMessagePartWithNewline(helo.data(), static_cast<uint32_t>(helo.size()), "250", nullptr))
    return status;
  std::printf("Connection established with SMTP Server \"%s\"\n", server_.c_str());
  return 0;
}

JQXCode JQEMailExporter::sendSender() {
  std::string line = "MAIL FROM:" + originator_;
  return sendMessagePartWithNewline(line.data(), static_cast<uint32_t>(line.size()), "250", nullptr);
}

// For a remote notification the configured address replaces the recipient list. It has not passed
// through specifyTarget, so null and line breaks are checked here. Otherwise the first recipient
// the server refuses fails the whole message.
JQXCode JQEMailExporter::sendRecipients() {
  if (parameters_ != nullptr && (parameters_->getOptions() & QYS_OPT_REMOTE_NOTIFICATION)) {
    const char* address = TheGlobalParms ? TheGlobalParms->getYozEmailAddress() : nullptr;
    if (address == nullptr || HasLineBreak(address))
      return setError(JQX_InvalidRecipType, JQX_Error, __func__, __LINE__, "No valid notification address");
    std::string line = std::string("RCPT TO:") + address;
    return sendMessagePartWithNewline(line.data(), static_cast<uint32_t>(line.size()), "250", nullptr);
  }
  for (const std::string& r : recipients_) {
    std::string line = "RCPT TO:" + r;
    if (JQXCode status = sendMessagePartWithNewline(line.data(), static_cast<uint32_t>(line.size()), "250", nullptr))
      return status;
  }
  return 0;
}

// Sends the envelope first, then DATA, the headers and the text part. After the 354 reply the
// server takes everything as message content, so the caller must follow with attachments, if there
// are any, and then completeMessage.
JQXCode JQEMailExporter::setupMessage() {
  if (JQXCode status = connectSMTPServer()) return status;
  if (JQXCode status = sendSender()) return status;
  if (JQXCode status = sendRecipients()) return status;
  if (JQXCode status = sendMessagePartWithNewline("DATA", 4, "354", nullptr)) return status;
  const std::string boundary = QYS_MIME_BOUNDARY;
  std::vector<std::string> lines;
  lines.push_back("From:" + originator_);
  lines.push_back("X-Jq-Exporter-Version: 100");
  lines.push_back("MIME-Version: 1.0");
  if (parameters_ != nullptr && (parameters_->getOptions() & QYS_OPT_REMOTE_NOTIFICATION)) {
    const char* address = TheGlobalParms ? TheGlobalParms->getYozEmailAddress() : nullptr;
    lines.push_back(std::string("To: ") + (address ? address : ""));
  } else {
    for (size_t i = 0; i < recipients_.size(); ++i) lines.push_back((i == 0 ? "To: " : "        ") + recipients_[i]);
    if (recipients_.empty()) lines.push_back("To: ");
  }
  lines.push_back("Subject: " + subject_);
  lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
  // This empty line ends the headers. The text up to the first boundary is a preamble that MIME
  // readers skip.
  lines.push_back("");
  lines.push_back("This is a multi-part message in MIME format.");
  lines.push_back("");
  lines.push_back("");
  lines.push_back("--" + boundary);
  lines.push_back("Content-Type: text/plain; charset=us-ascii");
  lines.push_back("Content-Transfer-Encoding: 7bit");
  lines.push_back("");
  // The message text: one line per line, a leading dot doubled so it cannot end the data.
  size_t start = 0;
  while (start <= message_.size()) {
    size_t end = message_.find('\n', start);
    std::string line = message_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '.') line.insert(line.begin(), '.');
    // A final line break does not add an empty line: "a\n.b\n" gives "a" and "..b", and the empty
    // rest is dropped. An empty message still gives one empty line, because start is then 0.
    if (!(end == std::string::npos && line.empty() && start != 0)) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lines.push_back("");
  for (const std::string& line : lines)
    if (JQXCode status = sendLine(line)) return status;
  return 0;
}

// Adds one base64 part to a message that setupMessage has opened. The first failed send skips the
// remaining ones, but the encoded text is freed either way.
JQXCode JQEMailExporter::addAttachment(const char* name, const char* description, const uint8_t* data,
                                       size_t length) {
  char* text = nullptr;
  size_t textLength = 0;
  if (JQBase64::encode(data, length, &text, &textLength) != 0 || text == nullptr)
    return setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Unable to Allocate Storage");
  std::string type = std::string("Content-type: application/octet-stream; name=\"") + name + "\"";
  if (description != nullptr) type += std::string(" ") + description;
  JQXCode status = sendLine("");
  if (status == 0) status = sendLine(std::string("--") + QYS_MIME_BOUNDARY);
  if (status == 0) status = sendLine(type);
  if (status == 0) status = sendLine("Content-transfer-encoding: base64");
  if (status == 0) status = sendLine("");
  // Sends the encoded text line by line: "QUJD\nREVG\n" goes out as two lines, with no empty
  // third. No dot needs doubling here, since the base64 alphabet has none.
  for (size_t start = 0; status == 0 && start < textLength;) {
    size_t end = start;
    while (end < textLength && text[end] != '\n') ++end;
    status = sendMessagePartWithNewline(text + start, static_cast<uint32_t>(end - start));
    start = end + 1;
  }
  JQFree(text);
  if (status == 0) status = sendLine("");
  return status;
}

// The boundary with a trailing "--" closes the last part, and the single dot ends the data. Only
// the 250 after that dot shows that the server took the message.
JQXCode JQEMailExporter::completeMessage() {
  JQXCode status = sendLine("");
  if (status == 0) status = sendLine(std::string("--") + QYS_MIME_BOUNDARY + "--");
  if (status == 0) status = sendLine("");
  if (status == 0) status = sendMessagePartWithNewline(".", 1, "250", nullptr);
  return status;
}

// Does nothing without a connection, so it can follow a failed connect or an earlier disconnect.
// The socket is closed even when QUIT fails, and the status of QUIT is still returned.
JQXCode JQEMailExporter::disconnectSMTPServer() {
  if (!connected()) return 0;
  JQXCode status = sendMessagePartWithNewline("QUIT", 4, "221", nullptr);
  std::printf("Connection with SMTP Server \"%s\" terminated\n", server_.c_str());
  disconnect();
  return status;
}

// Sends one message with at most one attachment, using what specifyTarget stored. It does not
// close the connection.
JQXCode JQEMailExporter::sendMail() {
  JQXCode status = setupMessage();
  // The length is tested as well as the data, because specifyTarget keeps old data when it is
  // given null; a length of 0 then stops that data from being sent again.
  if (status == 0 && !attachmentData_.empty() && attachmentLength_ > 0)
    status = addAttachment(attachmentName_.c_str(), nullptr, reinterpret_cast<const uint8_t*>(attachmentData_.data()),
                           attachmentData_.size());
  if (status == 0) status = completeMessage();
  return status;
}
