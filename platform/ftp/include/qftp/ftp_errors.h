// The FTP stand-in's error codes and their texts: one table, in place of the internet
// library's message table. Codes keep the numbers callers know from that library.
#pragma once

#include <string>

namespace qftp {

enum FtpErrorCode : int {
  kFtpOk = 0,
  kFtpTimeout = 12002,        // a wait on the server passed its deadline
  kFtpExtendedError = 12003,  // the server refused; its reply says why
  kFtpNameNotResolved = 12007,
  kFtpLoginFailure = 12015,
  kFtpCannotConnect = 12029,
  kFtpConnectionAborted = 12030,  // the server closed or the connection failed
  kFtpInvalidReply = 12152,       // a reply line that is no FTP reply
  kFtpReplyTooLarge = 12153,      // a reply or a listing past its cap
  kFtpSecurityError = 12157,      // TLS refused or failed, the certificate included
  kFtpPlainRefused = 12158,       // the server offers no TLS and plain FTP is not allowed
  kFtpForeignData = 12159,        // a data connection from another address than the server's
  kFtpLocalFile = 12160,          // the local file cannot be read
};

// The text of a code of the table; empty for a code it does not hold.
std::string FtpErrorText(int code);

}  // namespace qftp
