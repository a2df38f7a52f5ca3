// The e-mail exporter: sends the exported rows as one MIME message through an SMTP
// server, the rows as a base64 attachment named after the attribute group.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "qys/exporter.h"
#include "qys/platform.h"
#include "qys/socket.h"

inline constexpr uint32_t QYS_MAIL_PACKAGE = 1u << 31;
inline constexpr const char* QYS_MIME_BOUNDARY = "------------D4E7174EE6B10BEA26B3111C";

class JQEMailExporter : public JQDataExporter, public JQExporterSocket {
 public:
  explicit JQEMailExporter(JQExporterParameters* parameters);
  ~JQEMailExporter() override;

  JQXCode initInstance() override;
  using JQDataExporter::startSession;
  JQXCode startSession() override;
  JQXCode extractRouteParameters(const uint8_t* request, size_t length) override;
  JQXCode endSession() override;
  JQXCode exportRow() override { return 0; }
  JQXCode beginSample() override;
  JQXCode processRow() override;
  JQXCode endSample() override;
  virtual JQXCode connectDataSource() { return 0; }

  // Server "host" or "host:port" (port 25 by default). Texts with CR or LF in the subject,
  // originator or a recipient are refused with JQX_InvalidParameter.
  JQXCode specifyTarget(const char* server, const char* const* recipients, int recipientCount,
                        const char* originator, const char* subject, const char* message, bool package,
                        const char* attachmentName = nullptr, const char* attachmentData = nullptr,
                        uint32_t attachmentLength = 0);
  JQXCode sendMail();
  JQXCode compressAttachment() { return 84; }

  const std::string& server() const { return server_; }
  const std::string& originator() const { return originator_; }
  int32_t savedRows() const { return savedRowCount_; }

 private:
  void getDefaultParameters(bool needServer, bool needOriginator);
  JQXCode connectSMTPServer();
  JQXCode sendSender();
  JQXCode sendRecipients();
  JQXCode setupMessage();
  JQXCode addAttachment(const char* name, const char* description, const uint8_t* data, size_t length);
  JQXCode completeMessage();
  JQXCode disconnectSMTPServer();
  JQXCode sendLine(const std::string& line) {
    return sendMessagePartWithNewline(line.data(), static_cast<uint32_t>(line.size()));
  }

  JQBase64 base64_;
  std::vector<std::string> recipients_;
  std::string server_, originator_, subject_, message_;
  std::list<std::vector<uint8_t>> saved_;
  size_t savedBytes_ = 0;
  int32_t savedRowCount_ = 0;
  uint32_t flags_ = 0;
  std::string attachmentName_;
  std::string attachmentData_;
  uint32_t attachmentLength_ = 0;
  size_t ioSize_ = 0;
};
