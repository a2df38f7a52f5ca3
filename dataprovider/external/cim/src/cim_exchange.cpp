/*
 * Posts a CIM-XML body to a CIM server over HTTP and hands back the text of the reply. The
 * Authorization value is prepared first: Basic credentials from the settings, or the process
 * user's name in local mode. Basic mode gets one attempt; local mode gets two, and when the first
 * is answered as unauthorized, the path in the reply's challenge header leads to a file whose
 * contents go into the second attempt's headers. One process-wide lock, if configured, is held for
 * the whole request, so that exchanges then run one at a time.
 */
#include "gnxhost_cim/cim_exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "cim_settings.h"
#include "gnxhost_cim/cim_messages.h"
#include "gnxhost_runtime/config_file.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"
#include "qwb/qwb.h"

namespace gnxhost {

namespace {

// The CIM access lock and whether exchanges take it; set once per process.
struct AccessLock {
  std::mutex mutex;
  bool enabled = false;
};

AccessLock& TheAccessLock() {
  // The initializer runs once even when threads arrive together. The object is never deleted, so
  // it stays usable while other statics are destroyed at exit.
  static AccessLock* lock = [] {
    GNX_TRACE_FUNCTION();
    auto* made = new AccessLock;
    const char* value = qfn::ReadSetting(cim::kLockAccess);
    // The comparison is exact: an absent setting or "yes" leaves locking off.
    made->enabled = value != nullptr && strcmp(value, "YES") == 0;
    GNX_TRACE(trace::kState,
              made->enabled ? "Locking access to CIM\n" : "NOT Locking access to CIM\n");
    return made;
  }();
  return *lock;
}

std::string ProcessUser() {
  char name[256] = {};
  BSS1_Info(BSS1_INFO_USER, name, sizeof name);
  return name;
}

// The challenge file of local authentication: a regular file directly in the configured
// directory, not a link, at most 4 KiB. Anything else is treated as unreadable.
std::optional<std::string> ReadChallengeFile(const std::string& path) {
  GNX_TRACE_FUNCTION();
  std::string directory = qfn::ReadSetting(cim::kLocalAuthDirectory);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  size_t slash = path.rfind('/');
  // For "/a/b" the parent is "/a" and the leaf "b"; for "/b" one character is kept, so the parent
  // is "/" and not empty.
  std::string parent = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  // The parent is compared as text, without resolving it, so "/a/../b" does not match "/a".
  // Trailing slashes were cut from the directory because the parent has none.
  if (parent != directory || leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
  // O_NOFOLLOW refuses a link as the last component. O_NONBLOCK keeps the open from waiting on a
  // FIFO, which the regular-file test below then rejects.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> contents;
  // The checks use the open descriptor, so they describe the very file that is read, even if the
  // path is replaced meanwhile.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<size_t>(info.st_size) <= cim::kChallengeFileMax) {
    std::string data(static_cast<size_t>(info.st_size), '\0');
    ssize_t got = read(fd, data.data(), data.size());
    // A short read counts as unreadable, while an empty file gives an empty string, not nullopt.
    if (got == static_cast<ssize_t>(data.size())) contents = std::move(data);
  }
  close(fd);
  return contents;
}

// The quoted path of the first WWW-Authenticate header that has one.
std::optional<std::string> ChallengePath(const QWB1_headers_t* headers) {
  for (uint32_t index = 0; headers != nullptr; ++index) {
    const char* value = nullptr;
    uint32_t length = 0;
    if (QWB1_GetHeader(headers, QWB1_HDR_WWWAUTHENTICATE, index, &value, &length) != QWB1_STC_OK)
      break;
    std::string text(value, length);
    size_t open_quote = text.find('"');
    size_t close_quote =
        open_quote == std::string::npos ? open_quote : text.find('"', open_quote + 1);
    // In Local "/tmp/x" the quotes stand at 6 and 13, so six characters from position 7 are taken.
    // A header without a closed pair is passed over for the next.
    if (close_quote != std::string::npos)
      return text.substr(open_quote + 1, close_quote - open_quote - 1);
  }
  return std::nullopt;
}

struct ClientOwner {
  QWB1_client_t client = nullptr;
  ~ClientOwner() {
    if (client) QWB1_DeleteClient(&client);
  }
};

// Declared inside the attempt loop, so each continue or return deletes the activity before another
// is made and before the client goes.
struct ActivityOwner {
  QWB1_activity_t activity = nullptr;
  ~ActivityOwner() {
    if (activity) QWB1_DeleteActivity(activity);
  }
};

constexpr QWB1_hdr_t kAcceptHeader = 19;

// The result points into value's buffer, so the string must outlive the header; a temporary
// argument would leave it dangling.
QWB1_header_t Header(QWB1_hdr_t code, const std::string& value) {
  return {code, static_cast<uint32_t>(value.size()), value.c_str()};
}

}  // namespace

// Reads and traces the lock setting when an exchange is first built, rather than during a request.
CIMExchange::CIMExchange(CIMSettings settings) : settings_(std::move(settings)) { TheAccessLock(); }

std::string CIMExchange::url() const {
  bool ssl = settings_.ssl == "YES";
  return std::string(ssl ? "https://" : "http://") + (isLocal() ? "localhost" : settings_.host) +
         ":" + (ssl ? settings_.ssl_port : settings_.port) + "/cimom";
}

// Returns kCIMObjectActive on success. The response string is touched only then; after a failure
// it still holds what the caller left in it.
int32_t CIMExchange::makeRequest(const char* method, const std::string& object,
                                 const std::string& body, std::string* response) {
  GNX_TRACE_FUNCTION();
  AccessLock& access = TheAccessLock();
  // Built unlocked, because the lock is taken only when enabled; it is then kept across both
  // attempts until return.
  std::unique_lock<std::mutex> held(access.mutex, std::defer_lock);
  if (access.enabled) held.lock();

  bool local = isLocal();
  std::string user;
  std::string authorization;
  if (local) {
    user = ProcessUser();
    if (user.size() > cim::kUserWidth) return kCIMAuthenticationFailed;
    authorization = "Local " + user;
  } else {
    std::optional<std::string> password = ClearSecret(settings_.password);
    if (!password) {
      GNX_TRACE(trace::kError, "CIM_PASSWORD could not be deciphered\n");
      return kCIMAuthenticationFailed;
    }
    std::string credentials = settings_.user + ":" + *password;
    // The clear password is overwritten once it is in credentials, and credentials once encoded.
    // The outcome is held in encoded_ok so that the wipe comes before the failure return.
    std::fill(password->begin(), password->end(), '\0');
    std::string encoded;
    bool encoded_ok =
        credentials.size() <= cim::kCredentialsWidth && EncodeBase64(credentials.c_str(), &encoded);
    std::fill(credentials.begin(), credentials.end(), '\0');
    if (!encoded_ok) return kCIMAuthenticationFailed;
    authorization = "Basic " + encoded;
  }
  if (authorization.size() > cim::kAuthorizationWidth) return kCIMAuthenticationFailed;

  ClientOwner client;
  QWB1_stc_t status = QWB1_NewClient(&client.client, 2, nullptr, 0);
  if (status != QWB1_STC_OK) {
    GNX_TRACE(trace::kError, "Error: Unable to create QWB1 client stc=%x, using default\n", status);
    // Null keeps ClientOwner from deleting a handle that was not made, and is passed on to
    // QWB1_NewActivity.
    client.client = nullptr;
  }

  // These strings are named because the headers and the activity call take pointers into them.
  const std::string address = url();
  const std::string accept = "application/xml";
  const std::string pragma = "no-cache";
  const std::string protocol = "1.0";
  const std::string operation = "MethodCall";
  const std::string method_text = method;
  std::string pegasus;  // the second local attempt's answer to the challenge
  int32_t result = kCIMGenericError;
  // The second local attempt answers a challenge, but it also serves as a retry when the first
  // fails in another way, such as a failed activity or entity.
  int attempts = local ? 2 : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::vector<QWB1_header_t> headers = {Header(QWB1_HDR_AUTHORIZATION, authorization),
                                          Header(kAcceptHeader, accept),
                                          Header(QWB1_HDR_PRAGMA, pragma),
                                          Header(QWB1_HDR_CIMPROTOCOLVERSION, protocol),
                                          Header(QWB1_HDR_CIMOPERATION, operation),
                                          Header(QWB1_HDR_CIMMETHOD, method_text),
                                          Header(QWB1_HDR_CIMOBJECT, object)};
    if (!pegasus.empty()) headers.push_back(Header(QWB1_HDR_PEGASUSAUTHORIZATION, pegasus));

    ActivityOwner activity;
    status = QWB1_NewActivity(client.client, &activity.activity, address.c_str(),
                              static_cast<uint32_t>(address.size()), QWB1_METHOD_POST,
                              static_cast<uint32_t>(headers.size()), headers.data());
    if (status != QWB1_STC_OK) {
      GNX_TRACE(trace::kError, "Failed new activity = %08x\n", status);
      activity.activity = nullptr;
      result = kCIMGenericError;
      continue;
    }
    status = QWB1_CreateEntity(activity.activity, QWB1_MEDIA_APPLICATION_XML,
                               static_cast<uint32_t>(body.size()));
    if (status == QWB1_STC_OK)
      status = QWB1_Put(activity.activity, body.data(), static_cast<uint32_t>(body.size()));
    if (status != QWB1_STC_OK) {
      GNX_TRACE(trace::kError, "Failed create entity = %08x\n", status);
      result = kCIMGenericError;
      continue;
    }
    QWB1_headers_t* reply = nullptr;
    status = QWB1_RequestActivity(activity.activity, &reply);
    if (status == QWB1_STC_OK) {
      response->clear();
      uint32_t length = 0;
      // A reply without an entity that can be opened still succeeds, with an empty response.
      if (QWB1_OpenEntity(activity.activity, nullptr, &length) == QWB1_STC_OK) {
        char piece[4096];
        for (;;) {
          // got carries the buffer size in and the byte count out, so it is reset on every pass.
          uint32_t got = sizeof piece;
          if (QWB1_Get(activity.activity, piece, &got) != QWB1_STC_OK || got == 0) break;
          response->append(piece, got);
        }
      }
      return kCIMObjectActive;
    }
    // On the last attempt this is false, and a second refusal ends as an authentication failure
    // below.
    if (status == QWB1_STC_UNAUTHORIZED && local && attempt + 1 < attempts) {
      std::optional<std::string> path = ChallengePath(reply);
      std::optional<std::string> contents = path ? ReadChallengeFile(*path) : std::nullopt;
      if (!contents) {
        GNX_TRACE(trace::kError, "Failed to open file %s\n", path ? path->c_str() : "");
        return kCIMGenericError;
      }
      // The user name moves to the second header: user "u", path "/a/c" and contents "xyz" give
      // Local "u:/a/c:xyz". The header list is rebuilt at the top of the loop and picks up both
      // values.
      authorization = "Local";
      pegasus = "Local \"" + user + ":" + *path + ":" + *contents + "\"";
      std::fill(contents->begin(), contents->end(), '\0');
      // The earlier length check ran before this value existed, so it needs its own.
      if (pegasus.size() > cim::kAuthorizationWidth) return kCIMAuthenticationFailed;
      continue;
    }
    if (status == QWB1_STC_UNAUTHORIZED) {
      GNX_TRACE(trace::kError, "Authentication failed = %08x\n", status);
      return kCIMAuthenticationFailed;
    }
    GNX_TRACE(trace::kError, "Failed request activity = %08x\n", status);
    result = kCIMGenericError;
  }
  return result;
}

}  // namespace gnxhost
