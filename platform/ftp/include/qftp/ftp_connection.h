// An FTP client session with one server: the control connection (TLS by default, with
// the server's certificate and name verified), active-mode data connections, and the
// commands the service manager's transfers use. Every command, its data transfer
// included, ends within one deadline; replies and listings are capped. Once a wait, a
// cap or the connection fails, the session is broken and every later call fails.
//
// The password goes to the server and nowhere else: no trace, log or reply text of ours
// holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qftp/ftp_reply.h"

namespace qftp {

inline constexpr size_t kListingCap = 16 * 1024 * 1024;
inline constexpr size_t kListingEntryCap = 100000;

struct FtpOptions {
  uint16_t port = 21;
  // Without TLS only when the caller allows it; the server then sees the password in clear.
  bool allowPlain = false;
  std::string caFile;  // empty: the system's store
  std::chrono::milliseconds commandTimeout{60000};
};

class FtpConnection {
 public:
  ~FtpConnection();
  FtpConnection(const FtpConnection&) = delete;
  FtpConnection& operator=(const FtpConnection&) = delete;

  // Connects and logs on; null with *error (a code of ftp_errors.h) when that fails. The
  // last reply, when one came, stays in *lastReply.
  static std::unique_ptr<FtpConnection> Open(const std::string& host, const std::string& user,
                                             const std::string& password, const FtpOptions& options,
                                             int* error, FtpReply* lastReply = nullptr);

  bool SetCurrentDirectory(const std::string& directory);
  // LIST pattern, always fetched from the server: one entry a line, line ends removed.
  bool List(const std::string& pattern, std::vector<std::string>* entries);
  // STOR in ASCII mode: the local file's lines go with CR LF line ends.
  bool PutAscii(const std::string& localPath, const std::string& remoteName);
  // QUIT (bounded like every command), then the connection closes.
  void Close();

  bool Broken() const { return broken_; }
  int LastError() const { return lastError_; }
  const FtpReply& LastReply() const { return lastReply_; }
  bool Secure() const { return secure_; }

 private:
  struct State;
  FtpConnection(const FtpOptions& options, std::unique_ptr<State> state);

  using Deadline = std::chrono::steady_clock::time_point;
  Deadline NextDeadline() const;
  bool Fail(int error);
  bool ReadLine(std::string* line, Deadline deadline);
  bool ReadReply(Deadline deadline);
  bool Send(const std::string& command, Deadline deadline);
  bool Command(const std::string& command, Deadline deadline);
  bool LogOn(const std::string& host, const std::string& user, const std::string& password);
  int OpenDataListener(Deadline deadline);
  bool AcceptData(int listener, Deadline deadline);

  FtpOptions options_;
  std::unique_ptr<State> state_;
  bool broken_ = false;
  bool secure_ = false;
  int lastError_ = 0;
  FtpReply lastReply_;
};

// A value that may go into a command line: no CR, LF, NUL and no single quote.
bool SafeCommandArgument(const std::string& value);

}  // namespace qftp
