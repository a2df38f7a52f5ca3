#include "qysware/pop3_source.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qys/settings.h"
#include "qysdb/clock.h"

namespace {

constexpr const char* kDefaultUser = "MovantaUser";

void Wipe(std::string* text) { qfn::WipeSecret(text); }

constexpr qfn::IntSetting kPop3Port{"QYS_POP3PORT", 110, 1, 65535, "port of the mailbox server"};

uint32_t Pop3Port() { return static_cast<uint32_t>(getEnvInteger(kPop3Port)); }

// The first line of a reply, for traces.
std::string FirstLine(const char* reply) {
  std::string line = reply ? reply : "";
  size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return line;
}

// A multi-line answer without its status line and final dot, dot-stuffing undone.
std::string Unstuff(const std::string& reply) {
  size_t start = reply.find('\n');
  start = start == std::string::npos ? reply.size() : start + 1;
  size_t end = reply.size();
  if (end >= start + 3 && reply.compare(end - 3, 3, ".\r\n") == 0) end -= 3;
  std::string out;
  out.reserve(end - start);
  bool lineStart = true;
  for (size_t i = start; i < end; ++i) {
    if (lineStart && reply[i] == '.') {
      lineStart = false;
      continue;
    }
    out += reply[i];
    lineStart = reply[i] == '\n';
  }
  return out;
}

}  // namespace

bool QYSIsLoopbackHost(const char* host) {
  if (host == nullptr || *host == '\0') return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool loopback = true;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      uint32_t address = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      loopback = loopback && (address >> 24) == 127;
    } else if (a->ai_family == AF_INET6) {
      loopback =
          loopback && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    } else {
      loopback = false;
    }
  }
  freeaddrinfo(found);
  return loopback;
}

JQPOP3Source::JQPOP3Source(JQExporterParameters* parameters) : JQDataSource(parameters) {}

JQPOP3Source::~JQPOP3Source() {
  delete schema_;
  schema_ = nullptr;
  wipeSecrets();
}

void JQPOP3Source::wipeSecrets() { Wipe(&password_); }

JQXCode JQPOP3Source::initInstance() {
  if (JQXCode status = JQExporterSocket::initInstance()) return status;
  if (io_ == nullptr) return JQX_NoMemory;
  return getDefaultParameters();
}

JQXCode JQPOP3Source::getDefaultParameters() {
  if (TheGlobalParms == nullptr) initGlobalParms();
  const char* host = TheGlobalParms ? TheGlobalParms->getSmtpServer() : nullptr;
  const char* user = TheGlobalParms ? TheGlobalParms->getPop3UserId() : nullptr;
  const char* password = TheGlobalParms ? TheGlobalParms->getPop3Password() : nullptr;
  host_ = host ? host : "";
  // The setting may name the SMTP port too ("host:port"); the mailbox has its own.
  size_t colon = host_.rfind(':');
  if (colon != std::string::npos && host_.find(':') == colon) host_.resize(colon);
  user_ = user && *user ? user : kDefaultUser;
  wipeSecrets();
  if (password) password_ = password;
  port_ = Pop3Port();
  return 0;
}

JQXCode JQPOP3Source::specifyConnectionParameters(const char* host, const char* user,
                                                  const char* password, const char* object) {
  JQXCode status = JQDataSource::specifyConnectionParameters(object, nullptr, nullptr);
  if (status != 0) return status;
  if (host) host_ = host;
  if (user) user_ = user;
  if (password) {
    wipeSecrets();
    password_ = password;
  }
  return 0;
}

JQXCode JQPOP3Source::command(const std::string& line, const char* expect) {
  return sendMessagePartWithNewline(line.data(), static_cast<uint32_t>(line.size()), expect,
                                    nullptr);
}

JQXCode JQPOP3Source::multiLine(const std::string& line, uint32_t limit, std::string* out) {
  std::vector<char> buffer(static_cast<size_t>(limit) + 1);
  if (JQXCode status = sendMessagePartWithNewline(line.data(), static_cast<uint32_t>(line.size())))
    return status;
  JQXCode status =
      receiveData(buffer.data(), static_cast<uint32_t>(buffer.size()), 0, endOfMessage());
  if (status != 0) return status;
  out->assign(buffer.data());
  if (out->compare(0, 3, "+OK") != 0)
    return socketError(__FILE__, __func__, __LINE__, "recv", FirstLine(out->c_str()).c_str());
  return 0;
}

JQXCode JQPOP3Source::startSession(JQDataExporter* exporter, int32_t format) {
  exporter_ = exporter;
  format_ = format;
  return connect();
}

JQXCode JQPOP3Source::connect() {
  RAS1_DECLARE("QYS");
  if (password_.empty()) {
    // Without a password there is nothing to log in with; nothing is sent.
    RAS1_TRACE(RAS1_ERROR, "No POP3 password set; no login to \"%s\"", host_.c_str());
    return setError(JQX_InvalidParameter, JQX_Error, __func__, __LINE__, "No POP3 password");
  }
  if (JQXCode status = connectServer(host_.c_str(), port_)) return status;
  if (std::strncmp(reply(), "+OK", 3) != 0) {
    disconnect();
    return socketError(__FILE__, __func__, __LINE__, "greeting", FirstLine(reply()).c_str());
  }
  // User and password never cross a network in clear: a server that is not on this host
  // (or one whose authority QYS_POP3_CAFILE names) is spoken to over TLS only.
  const char* authority = getEnvString("QYS_POP3_CAFILE", nullptr);
  if (!QYSIsLoopbackHost(host_.c_str()) || (authority != nullptr && *authority != '\0')) {
    JQXCode status = command("STLS", "+OK");
    if (status != 0) {
      disconnect();
      RAS1_TRACE(RAS1_ERROR, "POP3 server \"%s\" offers no STLS: no login", host_.c_str());
      return status;
    }
    if (JQXCode refused = startTLS(host_.c_str(), authority)) {
      RAS1_TRACE(RAS1_ERROR, "POP3 server \"%s\" not verified: no login", host_.c_str());
      return refused;
    }
  }
  if (JQXCode status = sendUserID()) {
    disconnect();
    return status;
  }
  std::printf("Connection established with POP3 Server \"%s\"\n", host_.c_str());
  RAS1_TRACE(RAS1_FLOW, "POP3 Connection Accepted - \"%s\"", FirstLine(reply()).c_str());
  return 0;
}

JQXCode JQPOP3Source::sendUserID() {
  if (JQXCode status = command("USER " + user_, "+OK")) return status;
  std::string line = "PASS " + password_;
  JQXCode status = sendSecretWithNewline(line.data(), static_cast<uint32_t>(line.size()), "+OK");
  Wipe(&line);
  return status;
}

JQXCode JQPOP3Source::endSession() {
  RAS1_DECLARE("QYS");
  if (!connected()) return 0;
  JQXCode status = command("QUIT", "+OK");
  if (status == 0) {
    std::printf("Connection terminated with POP3 Server \"%s\"\n", host_.c_str());
    RAS1_TRACE(RAS1_FLOW, "POP3 Connection Terminated - \"%s\"", FirstLine(reply()).c_str());
  }
  disconnect();
  return status;
}

int32_t JQPOP3Source::getMessageCount() {
  RAS1_DECLARE("QYS");
  if (command("STAT", "+OK") != 0) return 0;
  int64_t count = 0, octets = 0;
  if (!QYSParsePop3Pair(reply(), &count, &octets)) return 0;
  RAS1_TRACE(RAS1_FLOW, "%d messages counted", static_cast<int>(count));
  return static_cast<int32_t>(count);
}

JQXCode JQPOP3Source::retrieveMessageHeader(int32_t number) {
  RAS1_DECLARE("QYS");
  char line[48];
  std::snprintf(line, sizeof line, "%s %d", "LIST", number);
  if (JQXCode status = sendMessagePartWithNewline(line, static_cast<uint32_t>(std::strlen(line))))
    return status;
  if (JQXCode status = receiveData(io_, ioLength_, 0, nullptr)) return status;
  if (std::strncmp(reply(), "-ERR", 4) == 0) return JQX_EndOfData;
  int64_t listed = 0, size = 0;
  if (!QYSParsePop3Pair(reply(), &listed, &size) || listed != number)
    return socketError(__FILE__, __func__, __LINE__, "LIST", FirstLine(reply()).c_str());
  if (size < 1) return JQX_NotExporterMessage;
  if (size > kMaxMailMessageBytes) {
    RAS1_TRACE(RAS1_ERROR, "Message %d of %lld bytes is over the limit; left in the mailbox",
               number, static_cast<long long>(size));
    return JQX_NotExporterMessage;
  }
  std::snprintf(line, sizeof line, "%s %d %d", "TOP", number, 0);
  std::string headers;
  if (JQXCode status = multiLine(line, kMaxPop3HeaderReply, &headers)) return status;
  headers = Unstuff(headers);
  if (!QYSIsExporterMessage(QYSMailHeaders(headers))) return JQX_NotExporterMessage;
  std::string from = QYSMailFromAddress(QYSMailHeaders(headers));
  const char* senders = getEnvString("QYS_POP3_SENDERS", nullptr);
  if (!QYSSenderAllowed(senders ? senders : "", from)) {
    RAS1_TRACE(RAS1_ERROR,
               "Export message %d from \"%s\" is from no listed sender; left in the mailbox",
               number, from.c_str());
    return JQX_NotExporterMessage;
  }
  currentSize_ = size;
  return 0;
}

JQXCode JQPOP3Source::locateExporterMessage() {
  for (int32_t number = messageNumber_ + 1;; ++number) {
    JQXCode status = retrieveMessageHeader(number);
    if (status == JQX_NotExporterMessage) continue;
    if (status == 0) messageNumber_ = number;
    return status;
  }
}

JQXCode JQPOP3Source::retrieveMessage(int32_t number) {
  message_.clear();
  char line[48];
  std::snprintf(line, sizeof line, "%s %d", "RETR", number);
  // Room for the status line, the final dot and a stuffing dot on every line.
  uint64_t limit =
      static_cast<uint64_t>(currentSize_) + static_cast<uint64_t>(currentSize_) / 2 + 1024;
  std::string reply;
  if (JQXCode status = multiLine(line, static_cast<uint32_t>(limit), &reply)) return status;
  message_ = Unstuff(reply);
  return 0;
}

JQXCode JQPOP3Source::deleteMessage(int32_t number) {
  char line[48];
  std::snprintf(line, sizeof line, "%s %d", "DELE", number);
  return command(line, "+OK");
}

JQXCode JQPOP3Source::parseMessage() {
  parts_ = QYSExportMessage{};
  if (JQXCode status = QYSParseExportMessage(message_, &parts_)) return status;
  if (!QYSValidCustomer(parts_.customer)) return JQX_SchemaFormatError;
  return 0;
}

JQXCode JQPOP3Source::describeColumns() {
  if (schema_ != nullptr) return 0;
  if (JQXCode status = QYSParseSchemaPart(parts_.schema, parts_.rows.size(), &described_)) {
    return setError(status, JQX_Error, __func__, __LINE__, "Schema part not usable");
  }
  object_ = described_.object;
  rowCount_ = described_.rowCount;
  fetchBuffer_.assign(static_cast<size_t>(described_.rowLength), 0);
  schema_ = new (std::nothrow) ColumnSchema(format_);
  if (schema_ == nullptr)
    return setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Unable to Allocate Storage");
  JQXCode status = 0;
  for (const QYSSchemaColumn& c : described_.columns) {
    status =
        schema_->describeProperty(0, c.dataType, 0, object_.c_str(), c.property.c_str(), nullptr,
                                  nullptr, nullptr, c.dataLength, c.scale, c.precision, c.offset);
    if (status != 0) return status;
  }
  return schema_->bindInputColumns(fetchBuffer_.data());
}

JQXCode JQPOP3Source::open(ColumnSchema** schema) {
  rowsFetchedSinceOpen_ = 0;
  JQXCode status = locateExporterMessage();
  if (status == 0) status = retrieveMessage(messageNumber_);
  if (status == 0) status = parseMessage();
  if (status == 0) {
    originnode_ = parts_.customer;
    status = describeColumns();
  }
  if (status != 0) {
    delete schema_;
    schema_ = nullptr;
    return status;
  }
  if (schema != nullptr) *schema = schema_;
  currentRow_ = 0;
  // The message was taken now: the exporter's time-out stages count from here.
  time_t now = JQProxyNow();
  setTimes(now, now);
  return 0;
}

JQXCode JQPOP3Source::fetch() {
  ++rowsFetchedSinceOpen_;
  if (rowsFetchedSinceOpen_ > rowCount_) return JQX_EndOfData;
  size_t length = fetchBuffer_.size();
  // The schema check keeps every counted row inside the decoded data.
  if (currentRow_ + length > parts_.rows.size()) return JQX_EndOfData;
  std::memcpy(fetchBuffer_.data(), parts_.rows.data() + currentRow_, length);
  currentRow_ += length;
  ++rowsFetched_;
  return 0;
}

JQXCode JQPOP3Source::close(JQXCode status) {
  JQXCode result = 0;
  if (status == 0) result = deleteMessage(messageNumber_);
  delete schema_;
  schema_ = nullptr;
  return result;
}
