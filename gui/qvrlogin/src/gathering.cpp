#include "qvrlogin/gathering.h"

#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "procfs/procfs.h"
#include "qfn/acf1.h"
#include "qfn/safety.h"
#include "qfn/system_error.h"
#include "qvrlogin/output_buffer.h"
#include "qvrlogin/sys_info_file.h"
#include "qvrlogin/token.h"

namespace qvrlogin {

namespace {

void Wipe(std::string& secret) {
  qfn::WipeSecret(&secret);
  secret.shrink_to_fit();
}

// The run's steps; an exception leaves what they appended so far.
void GatherInto(GatherRequest& request, const UnresolvedHost& unresolved, OutputBuffer& buffer,
                GatherResult& result) {
  if (request.user) {
    if (request.logonId.empty()) {
      buffer.Append(TokenReport(TokenOfProcess(), LookupSystemSid));
    } else {
      const int status = ACF1_Login(request.logonId.c_str(), request.password.c_str());
      Wipe(request.password);
      if (status != 0) {
        buffer.Append(LogonFailureText(status));
      } else if (auto token = TokenOfUser(request.logonId)) {
        buffer.Append(TokenReport(*token, LookupSystemSid));
      } else {
        buffer.Append(qfn::SystemErrorText(errno) + "\r\n");
      }
    }
  }
  Wipe(request.password);
  if (request.system) {
    SysInfo info;
    if (const int error = GatherSysInfo(info, unresolved)) {
      buffer.Append(qfn::SystemErrorText(error) + "\r\n");
    } else {
      buffer.Append(DisplaySection(info));
      result.inventory = std::move(info);
    }
  }
}

}  // namespace

std::string LogonFailureText(int status) {
  switch (status) {
    case ACF1_STATUS_BADUSER:
    case ACF1_STATUS_BADPASSWORD:
    case ACF1_STATUS_BADCREDENTIALS:
    case ACF1_STATUS_NEEDCREDENTIALS:
      return "Logon failure: unknown user name or bad password.\r\n";
    case ACF1_STATUS_DENIED:
      return "Logon failure: the account may not log on.\r\n";
    case ACF1_STATUS_EXPIRED:
      return "Logon failure: the password has expired.\r\n";
    case ACF1_STATUS_NOMEMORY:
      return "Not enough memory to log the account on.\r\n";
    default:
      return "Logon failure: the logon service is not available.\r\n";
  }
}

GatherResult RunGathering(GatherRequest& request, const UnresolvedHost& unresolved) {
  GatherResult result;
  if (!request.user && !request.system) {
    Wipe(request.password);
    result.text = u"ERROR: Select type of data to gather.\r\n";
    return result;
  }
  OutputBuffer buffer;
  try {
    GatherInto(request, unresolved, buffer, result);
  } catch (const std::exception&) {
    // What was gathered so far is shown, with the error that stopped the run.
    buffer.Append(qfn::SystemErrorText(errno != 0 ? errno : ENOMEM) + "\r\n");
  }
  Wipe(request.password);
  result.text = buffer.Text();
  return result;
}

std::string ProgramDirectory() {
  const std::string program = procfs::ReadExecutablePath(getpid());
  const auto slash = program.rfind('/');
  if (slash == std::string::npos) {
    errno = ENOENT;
    return {};
  }
  return program.substr(0, slash + 1);
}

SaveResult SaveInventory(const SysInfo& info, const std::string& directory) {
  SaveResult result;
  result.path = directory + kSysInfoFileName;
  SysInfoFile file;
  if ((result.error = file.Open(result.path)) != 0) return result;
  for (const ProfileSection& section : InventorySections(info)) file.AddSection(section);
  result.flushError = file.Flush();
  return result;
}

}  // namespace qvrlogin
