// The service console: Basic logon through the system's logon check, then pages built from
// templates whose entity references are filled in when sent; commands posted from the
// console run through the console-command facility.
#include <cstdlib>
#include <cstring>
#include <string>

#include "console_environment.h"
#include "qfn/acf1.h"
#include "qfn/crf1.h"
#include "qfn/settings.h"
#include "server_block.h"
#include "status_table.h"

extern char** environ;

namespace qwb {
namespace {

constexpr qfn::FlagSetting kConsoleRemote{
    "QWB_CONSOLE_REMOTE", false, "the service console also answers peers that are not on loopback"};

constexpr const char* kFrameset =
    "<html><head><title>Helmora Sarvik Monitoring Service Console</title></head><frameset rows=\"10%, *, "
    "10%\"><frame name=\"tframe\" src=\"/qwb/console/top.html\"><frame name=\"mframe\" "
    "src=\"/qwb/console/command.html\"><frame name=\"bottom\" src=\"/qwb/console/bottom.html\"></frameset></html>";
constexpr const char* kTop =
    "<html><head><title>1.3</title></head><body bgcolor=\"blue\" text=\"white\"><table border=\"0\" "
    "height=\"100%\" width=\"100%\"><tr><td width=\"25%\">&jqbld.jqbld_info_driver;</td><td width=\"50%\" "
    "align=\"center\">Helmora Sarvik Monitoring Service Console</td><td width=\"25%\" "
    "align=\"right\">&bss1info.bss1_info_sysid;</td></tr><tr><td width=\"25%\">&jqbld.jqbld_info_targetdir;"
    "</td><td width=\"50%\" align=\"center\">&qwb.servicepoint;</td><td width=\"25%\" "
    "align=\"right\">&bss1info.bss1_info_systype;</td></tr></table></body></html>";
constexpr const char* kBottom =
    "<html><head><title>1.1</title></head><body bgcolor=\"blue\" text=\"white\"><form method=\"post\" "
    "action=\"/qwb/console/command.html\" target=\"mframe\"><table border=\"0\" height=\"100%\" "
    "width=\"100%\"><tr><td><input type=\"submit\" value=\"Submit\"></td><td><input type=\"reset\" "
    "value=\"Reset\"></td><td><input type=\"text\" name=\"command1\" size=255 "
    "value=\"\"></td></tr></table></form></body></html>";
constexpr const char* kCommand =
    "<html><head><title>1.1</title></head><body><pre>&qwb.console;</pre></body></html>";
constexpr const char* kLogin =
    "<html><head><title>Authorization Required</title></head><body><div align=\"center\"><h1>Helmora Sarvik "
    "Monitoring Service Console at &qwb.servicepoint;</h1><p>Authorization is required for access to this "
    "facilty.</p></div></body></html>";
constexpr const char* kChallenge = "Basic realm=\"Helmora Sarvik Monitoring Service Console\"";

struct Page {
  const char* name;
  const char* text;
};
const Page kPages[] = {{"", kFrameset}, {"top.html", kTop}, {"bottom.html", kBottom}, {"command.html", kCommand}};

const char* const kBuildNames[kBuildInfoCount] = {
    "JQBLD_INFO_DATE",    "JQBLD_INFO_TIME",    "JQBLD_INFO_FILENAME", "JQBLD_INFO_ENVFILE",
    "JQBLD_INFO_TARGETDIR", "JQBLD_INFO_SYSTEMDIR", "JQBLD_INFO_USER",  "JQBLD_INFO_SYSREL",
    "JQBLD_INFO_SYSVER",  "JQBLD_INFO_SYSTYPE", "JQBLD_INFO_MACHINE",  "JQBLD_INFO_SYSMACH",
    "JQBLD_INFO_SYSTEM",  "JQBLD_INFO_TARGET",  "JQBLD_INFO_SEQNUM",   "JQBLD_INFO_COMPONENT",
    "JQBLD_INFO_SERNUM",  "JQBLD_INFO_DRIVER"};

const char* const kInfoNames[30] = {
    "BSS1_INFO_SYSID",     "BSS1_INFO_OSTYPE",    "BSS1_INFO_OSVERS",     "BSS1_INFO_PID",
    "BSS1_INFO_PROGRAM",   "BSS1_INFO_USER",      "BSS1_INFO_JOB",        "BSS1_INFO_TASK",
    "BSS1_INFO_SYSTYPE",   "BSS1_INFO_ARGUMENTS", "BSS1_INFO_MAC1ENV",    "BSS1_INFO_STARTDATE",
    "BSS1_INFO_STARTTIME", "BSS1_INFO_CPUS",      "BSS1_INFO_PAGESIZE",   "BSS1_INFO_PHYSMEM",
    "BSS1_INFO_VIRTMEM",   "BSS1_INFO_PGSPC",     "BSS1_INFO_RLIMAS",     "BSS1_INFO_RLIMCORE",
    "BSS1_INFO_RLIMCPU",   "BSS1_INFO_RLIMDATA",  "BSS1_INFO_RLIMFSIZE",  "BSS1_INFO_RLIMNOFILE",
    "BSS1_INFO_RLIMSTACK", "BSS1_INFO_SVCPT",     "BSS1_INFO_UTCSTART",   "BSS1_INFO_EXEC",
    "BSS1_INFO_MOVANTAHOME", "BSS1_INFO_MOVANTAPROCESS"};

void PutEscaped(QWB1_session_t* record, std::string_view text) {
  Request* request = RequestOf(record);
  BSS1_FlushFormat(request->message.formatter);
  QWB0_Put(&request->message, text.data(), static_cast<uint32_t>(text.size()), kPutEscape);
}

// The item "console": runs every posted value as a console command and writes its output.
void RunCommands(QWB1_session_t* record) {
  bool wrote = false;
  if (QWB1_OpenEntity(record, nullptr, nullptr) == QWB1_STC_OK) {
    CRF1_Session* session = nullptr;
    char name[16];
    char value[1025];
    for (;;) {
      uint32_t name_length = sizeof name, value_length = sizeof value - 1;
      if (QWB1_DecodeEntity(record, name, &name_length, value, &value_length) != QWB1_STC_OK) break;
      value[value_length] = '\0';
      if (session == nullptr && CRF1_New(&session) != 0) break;
      CRF1_Execute(session, value);
      char line[CRF1_LINE_MAX];
      while (CRF1_Fetch(session, line, sizeof line) == 0) {
        PutEscaped(record, line);
        QWB1_Printf(record, "\n");
        wrote = true;
      }
    }
    if (session) CRF1_Delete(session);
  }
  if (!wrote) {
    // The process's environment, as the console shows when nothing was asked.
    for (char** entry = environ; entry && *entry; ++entry) {
      PutEscaped(record, EnvironmentLine(*entry));
      QWB1_Printf(record, "\n");
    }
  }
}

void PrintItem(QWB1_session_t* record, std::string_view family, std::string_view item) {
  if (SameText(family, "qwb")) {
    if (SameText(item, "console")) return RunCommands(record);
    if (SameText(item, "servicepoint")) return PutEscaped(record, Server()->service_point);
    return PutEscaped(record, item);
  }
  if (SameText(family, "test")) return PutEscaped(record, item);
  if (SameText(family, "jqbld")) {
    for (uint32_t i = 0; i < kBuildInfoCount; ++i)
      if (SameText(item, kBuildNames[i])) return PutEscaped(record, kBuildInfo[i]);
    return PutEscaped(record, item);
  }
  if (SameText(family, "sysenv")) {
    if (item.size() >= 128) return;
    const char* value = getenv(std::string(item).c_str());
    if (value) PutEscaped(record, ShownSetting(item, value));
    return;
  }
  if (SameText(family, "bss1info")) {
    for (int i = 0; i < 30; ++i)
      if (SameText(item, kInfoNames[i])) {
        char text[257];
        int length = BSS1_Info(i, text, sizeof text);
        return PutEscaped(record, std::string_view(text, length > 0 ? static_cast<size_t>(length) : 0));
      }
    return PutEscaped(record, item);
  }
}

bool KnownFamily(std::string_view family) {
  for (const char* name : {"qwb", "test", "jqbld", "sysenv", "bss1info"})
    if (SameText(family, name)) return true;
  return false;
}

}  // namespace

QWB1_stc_t GenerateHTML(QWB1_session_t* record, std::string_view templ) {
  QWB1_stc_t status = QWB1_CreateEntity(record, QWB1_MEDIA_TEXT_HTML, 0);
  if (status != QWB1_STC_OK) return status;
  while (!templ.empty()) {
    size_t amp = templ.find('&');
    if (amp == std::string_view::npos) break;
    if (amp > 0) QWB1_Put(record, templ.data(), static_cast<uint32_t>(amp));
    templ.remove_prefix(amp);
    size_t semicolon = templ.find(';');
    if (semicolon == std::string_view::npos) break;
    std::string_view reference = templ.substr(1, semicolon - 1);
    size_t dot = reference.find('.');
    std::string_view family = reference.substr(0, dot);
    std::string_view item = dot == std::string_view::npos ? std::string_view() : reference.substr(dot + 1);
    if (KnownFamily(family)) {
      PrintItem(record, family, item);
      Request* request = RequestOf(record);
      BSS1_FlushFormat(request->message.formatter);
    } else {
      QWB1_Put(record, templ.data(), static_cast<uint32_t>(semicolon + 1));
    }
    templ.remove_prefix(semicolon + 1);
  }
  if (!templ.empty()) QWB1_Put(record, templ.data(), static_cast<uint32_t>(templ.size()));
  return QWB1_STC_OK;
}

// The peer's host: its text without the port.
std::string PeerHost(const Connection* connection) {
  std::string_view peer(connection->peer);
  size_t colon = peer.rfind(':');
  return std::string(colon == std::string_view::npos ? peer : peer.substr(0, colon));
}

// Whether the host may try a logon now: it has not failed too often within the window.
bool LogonAllowed(ServerBlock* block, const std::string& host) {
  BaseBlock* base = Base();
  std::lock_guard<std::mutex> hold(block->open_lock);
  auto found = block->logon_failures.find(host);
  if (found == block->logon_failures.end()) return true;
  if (MonotonicSeconds() - found->second.since >= base->logon_window) {
    block->logon_failures.erase(found);
    return true;
  }
  return found->second.count < base->logon_failures;
}

void NoteLogon(ServerBlock* block, const std::string& host, bool accepted) {
  BaseBlock* base = Base();
  int64_t now = MonotonicSeconds();
  std::lock_guard<std::mutex> hold(block->open_lock);
  if (accepted) {
    block->logon_failures.erase(host);
    return;
  }
  if (block->logon_failures.size() >= kLogonPeers) {
    // Full: what has aged out of the window goes; if nothing has, the oldest does.
    auto oldest = block->logon_failures.begin();
    for (auto it = block->logon_failures.begin(); it != block->logon_failures.end();) {
      if (now - it->second.since >= base->logon_window) {
        it = block->logon_failures.erase(it);
        continue;
      }
      if (it->second.since < oldest->second.since) oldest = it;
      ++it;
    }
    if (block->logon_failures.size() >= kLogonPeers) block->logon_failures.erase(oldest);
  }
  auto& entry = block->logon_failures[host];
  if (entry.count == 0) entry.since = now;
  ++entry.count;
}

QWB1_stc_t ConsoleServer(QWB1_session_t* record) {
  RAS1_DECLARE("QWB");
  Request* request = RequestOf(record);
  // The console runs commands in this process: it is there for peers on this host only,
  // as if registered on the loopback listeners alone, unless the setting opens it.
  if (!request->connection->loopback && !qfn::ReadSetting(kConsoleRemote))
    return QWB_QUIET_CODE(QWB1_STC_NOTFOUND);
  if (request->session == nullptr) {
    bool accepted = false;
    bool busy = false;  // no room for one more logon check
    std::string_view authorization;
    if (StoreGet(&request->message.store, QWB1_HDR_AUTHORIZATION, 0, &authorization)) {
      size_t start = authorization.find(' ');
      std::string_view encoded = start == std::string_view::npos ? std::string_view() : authorization.substr(start + 1);
      encoded = encoded.substr(0, encoded.find(' '));
      char decoded[512];
      size_t length = 0;
      if (!encoded.empty() && BSS1_Decode64(encoded.data(), encoded.size(), decoded, sizeof decoded - 1, &length) == 0) {
        std::string credentials(decoded, length);
        size_t colon = credentials.find(':');
        if (colon != std::string::npos && colon > 0 && colon + 1 < credentials.size()) {
          std::string user = credentials.substr(0, colon);
          std::string password = credentials.substr(colon + 1);
          // A host that failed too often is refused without asking the logon check.
          ServerBlock* block = Server();
          std::string host = PeerHost(request->connection);
          // A check that takes its time holds no thread the requests queued behind need;
          // when too many checks wait already, this one is refused as a shortage.
          OutsideWait wait(request->target ? request->target->server->area : nullptr);
          if (!wait.admitted()) {
            busy = true;
          } else if (LogonAllowed(block, host)) {
            accepted = ACF1_Login(user.c_str(), password.c_str()) == 0;
            NoteLogon(block, host, accepted);
          } else if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
            RAS1_Printf(&RAS1__EPB_, __LINE__, "logon refused, too many failures, %s\n", request->connection->peer);
          }
          // The password does not outlive the check.
          std::fill(password.begin(), password.end(), '\0');
          std::fill(credentials.begin(), credentials.end(), '\0');
        }
        memset(decoded, 0, sizeof decoded);
      }
    }
    if (busy) return QWB_QUIET_CODE(QWB1_STC_RESOURCEUNAVAILABLE);
    if (accepted && QWB1_NewSession(record, 1) == QWB1_STC_OK) {
      // Logged on: carry on with the page asked for.
    } else {
      QWB1_header_t challenge{QWB1_HDR_WWWAUTHENTICATE, static_cast<uint32_t>(strlen(kChallenge)), kChallenge};
      QWB1_stc_t status = QWB1_Response(record, QWB1_STC_UNAUTHORIZED, 1, &challenge);
      if (status != QWB1_STC_OK) return status;
      return GenerateHTML(record, kLogin);
    }
  }
  std::string_view path(record->path, record->path_length);
  for (const Page& page : kPages) {
    if (path.size() == strlen(page.name) && SameText(path, page.name)) {
      QWB1_stc_t status = QWB1_Response(record, QWB1_STC_OK, 0, nullptr);
      if (status != QWB1_STC_OK) return status;
      return GenerateHTML(record, page.text);
    }
  }
  return QWB_QUIET_CODE(QWB1_STC_NOTFOUND);
}

}  // namespace qwb
