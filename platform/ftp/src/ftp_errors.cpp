/*
 * Maps an FTP error code to a fixed English text: FtpErrorText walks the table from the top and
 * returns the text of the first match.
 */
#include "qftp/ftp_errors.h"

namespace qftp {

namespace {

struct Entry {
  int code;
  const char* text;
};

// The table is constant-initialised and holds string literals, so a lookup needs no set-up at run
// time.
constexpr Entry kTable[] = {
    {kFtpTimeout, "The operation timed out"},
    {kFtpExtendedError, "The server returned extended information"},
    {kFtpNameNotResolved, "The server name or address could not be resolved"},
    {kFtpLoginFailure, "The request to connect and log on to an FTP server failed"},
    {kFtpCannotConnect, "The attempt to connect to the server failed"},
    {kFtpConnectionAborted, "The connection with the server has been terminated"},
    {kFtpInvalidReply, "The server response could not be parsed"},
    {kFtpReplyTooLarge, "The server response exceeded its size limit"},
    {kFtpSecurityError, "A secure channel to the server could not be established"},
    {kFtpPlainRefused, "The server does not offer a secure connection"},
    {kFtpForeignData, "A data connection came from an address other than the server's"},
    {kFtpLocalFile, "The local file could not be read"},
};

}  // namespace

std::string FtpErrorText(int code) {
  for (const Entry& entry : kTable)
    if (entry.code == code) return entry.text;
  // A code without a row, kFtpOk among them, gives an empty string, not a placeholder text.
  return {};
}

}  // namespace qftp
