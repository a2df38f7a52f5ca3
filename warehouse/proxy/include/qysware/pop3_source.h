// The mailbox client's data source: it logs in to a POP3 mailbox, finds the export
// messages that other proxies mailed in notification mode and hands out their rows. Only
// messages from a sender on QYS_POP3_SENDERS are loaded; a message leaves the mailbox only
// after its rows were exported without error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qys/socket.h"
#include "qys/source.h"
#include "qysware/mail_message.h"

// The largest TOP (header) reply the source reads.
inline constexpr uint32_t kMaxPop3HeaderReply = 64 * 1024;

class JQPOP3Source : public JQDataSource, public JQExporterSocket {
 public:
  explicit JQPOP3Source(JQExporterParameters* parameters);
  ~JQPOP3Source() override;

  JQXCode initInstance() override;
  JQXCode getDefaultParameters();
  JQXCode specifyConnectionParameters(const char* host, const char* user, const char* password,
                                      const char* object);
  JQXCode startSession(JQDataExporter* exporter, int32_t format) override;
  JQXCode endSession() override;
  JQXCode open(ColumnSchema** schema) override;
  JQXCode fetch() override;
  JQXCode close(JQXCode status) override;
  JQXCode describeColumns() override;

  // The number of messages waiting (STAT); 0 on any failure.
  int32_t getMessageCount();
  // 0 with the next export message from an allowed sender as the current one, 18 when no
  // message is left, or the failure.
  JQXCode locateExporterMessage();
  // 0 for an export message from an allowed sender within the size bound, 41 for any other
  // message, 18 past the last one.
  JQXCode retrieveMessageHeader(int32_t number);
  JQXCode retrieveMessage(int32_t number);
  JQXCode deleteMessage(int32_t number);
  JQXCode parseMessage();

  const std::string& customer() const { return parts_.customer; }
  int32_t messageNumber() const { return messageNumber_; }
  uint32_t port() const { return port_; }

 private:
  JQXCode connect();
  JQXCode sendUserID();
  JQXCode command(const std::string& line, const char* expect);
  // Sends line and reads the multi-line answer into out (at most limit bytes).
  JQXCode multiLine(const std::string& line, uint32_t limit, std::string* out);
  void wipeSecrets();

  std::string host_;
  uint32_t port_ = 110;
  std::string user_;
  std::string password_;
  std::string message_;
  QYSExportMessage parts_;
  QYSSchemaPart described_;
  std::vector<uint8_t> fetchBuffer_;
  int16_t rowCount_ = 0;
  int16_t rowsFetchedSinceOpen_ = 0;
  size_t currentRow_ = 0;
  int32_t messageNumber_ = 0;
  int64_t currentSize_ = 0;
};

// Whether every address host stands for is a loopback address (127.0.0.0/8, ::1).
bool QYSIsLoopbackHost(const char* host);
