// The SSH connector of script groups.
#include "gnxhost_ssh/ssh_connector.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "gnxhost_commands/timestamp.h"
#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_runtime/config_file.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"
#include "qfn/regular_file.h"
#include "qfn/safety.h"
#include "socket_deadline.h"
#include "ssh_settings.h"

namespace gnxhost {

// The configuration value when set and not empty (the subnode's, for a subnode copy), else
// the environment, else the default.
struct SshSettingSource {
  const char* product_code = nullptr;
  const char* subnode_type = nullptr;
  std::optional<std::string> subnode_index;
};

namespace {

// FNV-1a over a command file's bytes: tells a changed file from the one uploaded.
class ContentDigest {
 public:
  void Add(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
      value_ = (value_ ^ static_cast<unsigned char>(data[i])) * kPrime;
  }
  uint64_t value() const { return value_; }

 private:
  static constexpr uint64_t kPrime = 0x100000001b3;
  uint64_t value_ = 0xcbf29ce484222325;
};

std::string ReadSshSetting(const SshSettingSource& source, const char* name, const char* dflt) {
  std::optional<std::string> value =
      source.subnode_index
          ? getSubnodeConfigurationVariable(source.product_code, source.subnode_type, name,
                                            source.subnode_index->c_str())
          : getConfigurationProperty(name);
  if (value && !value->empty()) return *value;
  const char* env = BSS1_GetEnv(name, nullptr);
  if (env != nullptr && *env != '\0') return env;
  return dflt;
}

// The module name of the SSH library: up to three characters of the application in lower
// case ("xdp" without one), "ssh" and ".dll".
std::string LibraryName(const char* application) {
  std::string prefix;
  for (int i = 0; application != nullptr && application[i] != '\0' && i < 3; ++i)
    prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(application[i])));
  if (prefix.empty()) prefix = "xdp";
  return prefix + "ssh.dll";
}

void PauseBeforeClosing() { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); }

using DeadlineClock = SocketDeadline::Clock;

int64_t MillisecondsLeft(DeadlineClock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DeadlineClock::now());
  return left.count() > 0 ? left.count() : 0;
}

// Connects without waiting past the deadline; the socket is blocking again afterwards.
bool ConnectBy(int fd, const sockaddr* address, socklen_t length,
               DeadlineClock::time_point deadline) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  int rc = ::connect(fd, address, length);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd writable{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&writable, 1, static_cast<int>(MillisecondsLeft(deadline)));
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    rc = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0
             ? 0
             : -1;
  }
  return rc == 0 && ::fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

SshConnector::SshConnector(const char* application) { start(application, SshSettingSource{}); }

SshConnector::SshConnector(const char* application, const char* subnode_type,
                           const char* subnode_key) {
  GNX_TRACE_FUNCTION();
  SshSettingSource source;
  source.product_code = BSS1_GetEnv("XDP_PRODUCT_CODE", nullptr);
  source.subnode_type = subnode_type;
  source.subnode_index = getSubnodeIndex(source.product_code, subnode_key, subnode_type);
  if (!source.subnode_index) {
    GNX_TRACE(trace::kError,
              "ERROR: Could not find config index for subnode AG, pc = %s, key = %s, pfx = %s",
              source.product_code ? source.product_code : "", subnode_key ? subnode_key : "",
              subnode_type ? subnode_type : "");
    GNX_TRACE(trace::kError, "Disabling this attribute group");
    status_ = 1;
    error_code_ = SUBNODE_NOT_FOUND_IN_CONFIG;
    return;
  }
  start(application, source);
}

void SshConnector::start(const char* application, const SshSettingSource& source) {
  GNX_TRACE_FUNCTION();
  settings_.user = ReadSshSetting(source, "SSH_USERID", "");
  // Also the passphrase of the private key and the keyboard-interactive answer.
  std::optional<std::string> password = ClearSecret(ReadSshSetting(source, "SSH_PASSWORD", ""));
  password_unreadable_ = !password;
  if (password_unreadable_) GNX_TRACE(trace::kError, "SSH_PASSWORD could not be deciphered\n");
  settings_.password = password.value_or("");
  settings_.host = ReadSshSetting(source, "SSH_HOSTNAME", "localhost");
  settings_.port = ReadSshSetting(source, "SSH_PORT", "22");
  settings_.public_key = ReadSshSetting(source, "SSH_PUB_KEYFILE", "");
  settings_.private_key = ReadSshSetting(source, "SSH_PRIV_KEYFILE", "");
  settings_.fingerprint = ReadSshSetting(source, "SSH_FINGERPRINT", "");
  settings_.directory = ReadSshSetting(source, "SSH_TEMP_DIRECTORY", "/tmp");
  settings_.delete_command = ReadSshSetting(source, "SSH_DEL_COMMAND", "rm -Rf");
  settings_.delete_files =
      strcasecmp(ReadSshSetting(source, "SSH_DELETE_FILE", "FALSE").c_str(), "FALSE") != 0;
  settings_.disconnect_after_run =
      strcasecmp(ReadSshSetting(source, "SSH_DISCONNECT_SESSION", "FALSE").c_str(), "FALSE") != 0;
  for (auto [setting, seconds] : {std::pair{&ssh::kConnectTimeout, &settings_.connect_seconds},
                                  std::pair{&ssh::kRunTimeout, &settings_.run_seconds}}) {
    std::string text = ReadSshSetting(source, setting->name, "");
    *seconds =
        static_cast<int32_t>(qfn::ReadSetting(*setting, text.empty() ? nullptr : text.c_str()));
  }
  std::string library = LibraryName(application);
  GNX_TRACE(trace::kDetail, "Prepairing to load shared library %s", library.c_str());
  Ssh_Interface* table = nullptr;
  int result = Ssh_Interface_load(library.c_str(), &table);
  ssh_.reset(table);
  if (result == kSshInterfaceLoaded) return;
  status_ = 1;
  error_code_ = result == kSshEntryPointMissing ? CALLBACK_REGISTRATION_ERROR : MISSING_LIBRARY;
}

SshConnector::~SshConnector() {
  std::lock_guard<std::mutex> hold(run_mutex_);
  disconnectLocked();
}

int32_t SshConnector::fail(int32_t code) {
  status_ = 1;
  error_code_ = code;
  return code;
}

int32_t SshConnector::connect() {
  std::lock_guard<std::mutex> hold(run_mutex_);
  return connectLocked();
}

int32_t SshConnector::disconnect() {
  std::lock_guard<std::mutex> hold(run_mutex_);
  disconnectLocked();
  return 0;
}

int32_t SshConnector::connectLocked() {
  GNX_TRACE_FUNCTION();
  if (!ssh_) return 1;
  if (session_ != nullptr) {
    status_ = 0;
    error_code_ = 0;
    return 0;
  }
  const char* host = settings_.host.c_str();
  Timestamp start;
  start.now();
  const DeadlineClock::time_point deadline =
      DeadlineClock::now() + std::chrono::seconds(settings_.connect_seconds);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host, settings_.port.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    GNX_TRACE(trace::kError, "error %d encountered attempting to resolve %s\n", rc, host);
    if (found) freeaddrinfo(found);
    return fail(HOST_NAME_RESOLUTION_FAILED);
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      GNX_TRACE(trace::kError, "(%s) Open IPv%d socket failed; fd = %d\n", host,
                a->ai_family == AF_INET6 ? 6 : 4, fd);
      break;
    }
    if (ConnectBy(fd, a->ai_addr, a->ai_addrlen, deadline)) {
      socket_ = fd;
      break;
    }
    ::close(fd);
    if (MillisecondsLeft(deadline) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  freeaddrinfo(found);
  if (socket_ < 0) {
    GNX_TRACE(trace::kError, "failed to connect to server %s\n", host);
    return fail(NO_RESPONSE_RECEIVED);
  }
  GNX_TRACE(trace::kDetail, "(%s) End of base socket connection; Elapsed Time: %d ms\n", host,
            start.elapsedTimeMS());

  // Handshake, login and upload directory within what is left of the connect time-out.
  SocketDeadline watch(socket_, deadline);
  SocketDeadline* outer = std::exchange(watch_, &watch);
  int32_t result = sessionLocked(deadline);
  watch_ = outer;
  if (watch.expired()) {
    GNX_TRACE(trace::kError, "(%s) No SSH session within %d s; the connection is dropped\n", host,
              settings_.connect_seconds);
    socket_shut_ = true;
    if (result == 0) result = PORT_OPEN_FAILED;  // shut down just as the session was made
  }
  if (result != 0) {
    disconnectLocked();
    return fail(result);
  }
  GNX_TRACE(trace::kDetail, "(%s) End of SSH socket authentication; Elapsed Time: %d ms\n", host,
            start.elapsedTimeMS());
  status_ = 0;
  error_code_ = 0;
  return 0;
}

int32_t SshConnector::sessionLocked(std::chrono::steady_clock::time_point deadline) {
  GNX_TRACE_BLOCK();
  const char* host = settings_.host.c_str();
  Timestamp start;
  start.now();
  session_ = ssh_->session_init_ex(nullptr, nullptr, nullptr, this);
  if (session_ == nullptr) {
    GNX_TRACE(trace::kError, "Failure initializing SSH session\n");
    return GENERIC_ERROR;
  }
  // Each blocking call gives up once no byte came for the rest of the time-out.
  ssh_->session_set_timeout(session_, std::max<int64_t>(1, MillisecondsLeft(deadline)));
  if (ssh_->session_startup(session_, socket_) != 0) {
    char* text = nullptr;
    ssh_->session_last_error(session_, &text, nullptr, 0);
    GNX_TRACE(trace::kError, "(%s) Error establishing SSH session: %s\n", host, text ? text : "");
    return PORT_OPEN_FAILED;
  }
  GNX_TRACE(trace::kDetail, "(%s) End of SSH socket connection; Elapsed Time: %d ms\n", host,
            start.elapsedTimeMS());
  const char* hash = ssh_->hostkey_hash(session_, LIBSSH2_HOSTKEY_HASH_SHA1);
  if (hash == nullptr || !isValidFingerprint(reinterpret_cast<const unsigned char*>(hash))) {
    GNX_TRACE(trace::kError, "(%s)Fingerprint is not valid\n", host);
    return SECURITY_INIT_FAILURE;
  }
  int32_t result = authenticate();
  if (result != 0) return result;
  if (!files_.empty() && (result = makePrivateDirectory()) != 0) return result;
  return 0;
}

bool SshConnector::isValidFingerprint(const unsigned char* sha1) {
  GNX_TRACE_BLOCK();
  char text[60];
  for (int i = 0; i < 20; ++i)
    std::snprintf(text + 3 * i, sizeof text - 3 * i, i < 19 ? "%02X:" : "%02X", sha1[i]);
  GNX_TRACE(trace::kError, "(%s) SHA Fingerprint %s\n", settings_.host.c_str(), text);
  return !settings_.fingerprint.empty() && strcasecmp(settings_.fingerprint.c_str(), text) == 0;
}

void SshConnector::keyboardAnswer(const char*, int, const char*, int, int prompt_count,
                                  const LIBSSH2_USERAUTH_KBDINT_PROMPT*,
                                  LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
  if (prompt_count != 1) return;
  auto* self = static_cast<SshConnector*>(*abstract);
  const std::string& password = self->settings_.password;
  responses[0].text = static_cast<char*>(std::malloc(password.size() + 1));
  if (responses[0].text == nullptr) return;
  std::memcpy(responses[0].text, password.c_str(), password.size() + 1);
  responses[0].length = static_cast<unsigned int>(password.size());
}

// One method, chosen by what the server offers: password, keyboard-interactive, public key.
int32_t SshConnector::authenticate() {
  GNX_TRACE_BLOCK();
  const char* host = settings_.host.c_str();
  const std::string& user = settings_.user;
  auto user_length = static_cast<unsigned int>(user.size());
  if (password_unreadable_) return AUTHENTICATION_FAILED;
  const char* methods = ssh_->userauth_list(session_, user.c_str(), user_length);
  if (methods != nullptr) {
    GNX_TRACE(trace::kDetail, "Authentication methods: %s", methods);
    if (std::strstr(methods, "password")) offered_methods_ |= 1;
    if (std::strstr(methods, "keyboard-interactive")) offered_methods_ |= 2;
    if (std::strstr(methods, "publickey")) offered_methods_ |= 4;
  }
  const char* method = nullptr;
  int rc = -1;
  if (offered_methods_ & 1) {
    method = "password";
    rc = ssh_->userauth_password_ex(session_, user.c_str(), user_length, settings_.password.c_str(),
                                    static_cast<unsigned int>(settings_.password.size()), nullptr);
  } else if (offered_methods_ & 2) {
    method = "keyboard-interactive";
    rc = ssh_->userauth_keyboard_interactive_ex(session_, user.c_str(), user_length,
                                                &SshConnector::keyboardAnswer);
  } else if (offered_methods_ & 4) {
    method = "public key";
    rc = ssh_->userauth_publickey_fromfile_ex(
        session_, user.c_str(), user_length,
        settings_.public_key.empty() ? nullptr : settings_.public_key.c_str(),
        settings_.private_key.c_str(), settings_.password.c_str());
  } else {
    GNX_TRACE(trace::kError, "(%s) No supported authentication methods found!", host);
    return AUTHENTICATION_FAILED;
  }
  if (rc != 0) {
    GNX_TRACE(trace::kError, "(%s) Authentication by %s failed!", host, method);
    return AUTHENTICATION_FAILED;
  }
  GNX_TRACE(trace::kDetail, "(%s) Authentication by %s succeeded.", host, method);
  return 0;
}

void SshConnector::disconnectLocked() {
  GNX_TRACE_BLOCK();
  if (!ssh_) return;
  if (session_ != nullptr) {
    // Over a socket shut down at a deadline nothing more can be said to the host.
    if (!socket_shut_) {
      deleteUploadedCommandFileList();
      if (!private_directory_.empty())
        runHousekeeping("rmdir " + qfn::ShellQuote(private_directory_));
      ssh_->session_disconnect_ex(session_, SSH_DISCONNECT_BY_APPLICATION, "Normal Shutdown.", "");
    }
    private_directory_.clear();
    for (CommandFile& file : files_) file.uploaded.reset();
    ssh_->session_free(session_);
    session_ = nullptr;
  }
  if (socket_ >= 0) {
    if (watch_ != nullptr) watch_->follow(-1);
    if (!socket_shut_) PauseBeforeClosing();
    ::close(socket_);
    socket_ = -1;
  }
  socket_shut_ = false;
}

int32_t SshConnector::executeScript(StringBuffer& command, char** output) {
  GNX_TRACE_FUNCTION();
  if (!ssh_) return 1;
  std::lock_guard<std::mutex> hold(run_mutex_);
  if (session_ == nullptr) {
    int32_t result = connectLocked();
    if (result != 0) return result;
  }
  int32_t result = runLocked(command.c_str(), output);
  // A broken channel leaves the session in doubt: the next run connects afresh.
  if (result != 0 || settings_.disconnect_after_run) disconnectLocked();
  return result;
}

// Uploads, the command and its output within the run time-out; past it the socket is shut
// down, which ends whatever call waits on it.
int32_t SshConnector::runLocked(const char* command, char** output) {
  GNX_TRACE_BLOCK();
  const DeadlineClock::time_point deadline =
      DeadlineClock::now() + std::chrono::seconds(settings_.run_seconds);
  SocketDeadline watch(socket_, deadline);
  watch_ = &watch;
  ssh_->session_set_timeout(session_, std::max<int64_t>(1, MillisecondsLeft(deadline)));
  int32_t result = runStepsLocked(command, output);
  watch_ = nullptr;
  if (watch.expired()) {
    GNX_TRACE(trace::kError, "(%s) The run took more than %d s; the connection is dropped\n",
              settings_.host.c_str(), settings_.run_seconds);
    socket_shut_ = true;
    result = fail(TIMEOUT);
  }
  return result;
}

int32_t SshConnector::runStepsLocked(const char* command, char** output) {
  GNX_TRACE_BLOCK();
  std::string line = command;
  if (!files_.empty()) {
    int32_t uploaded = uploadCommandFileList();
    if (uploaded == CONNECTION_FAILURE) {
      disconnectLocked();
      uploaded = connectLocked();
      if (uploaded == 0 && watch_ != nullptr) {
        watch_->follow(socket_);
        ssh_->session_set_timeout(session_, std::max<int64_t>(1, watch_->millisecondsLeft()));
      }
      if (uploaded == 0) uploaded = uploadCommandFileList();
    }
    if (uploaded != 0) return fail(uploaded);
    line = replaceLocalFileNames(line);
  }
  int exit_status = 0;
  int32_t result = executeScriptHelper(line.c_str(), output, &exit_status);
  if (result == 0) {
    status_ = 0;
    // The output and its rows still count; the code tells that the command failed.
    error_code_ = exit_status != 0 ? SCRIPT_NONZERO_RETURN : OBJECT_ACTIVE;
  } else {
    fail(result);
  }
  if (settings_.delete_files && session_ != nullptr) {
    int32_t deleted = deleteUploadedCommandFileList();
    if (deleted != 0) {
      if (result == 0) result = fail(deleted);
      disconnectLocked();
    }
  }
  return result;
}

int32_t SshConnector::addCommandFile(const char* local_path) {
  GNX_TRACE_BLOCK();
  if (local_path == nullptr || *local_path == '\0') return 0;
  for (const CommandFile& file : files_)
    if (file.local_path == local_path) return 0;  // already uploaded under its name
  files_.push_back(CommandFile{local_path, uniqueRemoteName(local_path)});
  GNX_TRACE(trace::kDetail, "File <%s> <%s>\n", local_path, remotePath(files_.back()).c_str());
  return 0;
}

int32_t SshConnector::copyCommandFiles(const SshConnector& other) {
  for (const CommandFile& file : other.files_) addCommandFile(file.local_path.c_str());
  return 0;
}

std::string SshConnector::uniqueRemoteName(const std::string& local_path) const {
  std::string base = local_path.substr(local_path.find_last_of('/') + 1);
  if (base.empty() || base == "." || base == "..") base = "file";
  auto taken = [this](const std::string& name) {
    return std::any_of(files_.begin(), files_.end(),
                       [&](const CommandFile& file) { return file.remote_name == name; });
  };
  std::string name = base;
  for (int number = 2; taken(name); ++number) name = std::to_string(number) + "_" + base;
  return name;
}

std::string SshConnector::remotePath(const CommandFile& file) const {
  return (private_directory_.empty() ? settings_.directory : private_directory_) + "/" +
         file.remote_name;
}

int32_t SshConnector::runHousekeeping(const std::string& command, std::string* output) {
  char* text = nullptr;
  int exit_status = 0;
  int32_t result = executeScriptHelper(command.c_str(), &text, &exit_status);
  if (output && text) *output = text;
  std::free(text);
  if (result != 0) return result;
  return exit_status == 0 ? 0 : CONNECTION_FAILURE;
}

// Each connection uploads into a directory of its own that only the user can reach.
int32_t SshConnector::makePrivateDirectory() {
  GNX_TRACE_BLOCK();
  std::string output;
  int32_t result = runHousekeeping(
      "mktemp -d " + qfn::ShellQuote(settings_.directory + "/gnx.XXXXXXXX"), &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (result != 0 || output.empty() || output.find('\n') != std::string::npos) {
    GNX_TRACE(trace::kError, "(%s) Could not make an upload directory under %s\n",
              settings_.host.c_str(), settings_.directory.c_str());
    return CONNECTION_FAILURE;
  }
  private_directory_ = output;
  for (CommandFile& file : files_) file.uploaded.reset();  // a new directory
  return 0;
}

std::optional<SshConnector::Content> SshConnector::contentOf(const std::string& local_path) {
  int fd = qfn::OpenRegularFile(local_path);
  if (fd < 0) return std::nullopt;
  ContentDigest digest;
  int64_t size = 0;
  std::vector<char> piece(16384);
  ssize_t n;
  while ((n = ::read(fd, piece.data(), piece.size())) > 0) {
    digest.Add(piece.data(), static_cast<size_t>(n));
    size += n;
  }
  ::close(fd);
  if (n < 0) return std::nullopt;
  return Content{size, digest.value()};
}

// Compared by content: a change within the clock's granularity, at the same size, is a
// change all the same.
bool SshConnector::hasLocalScriptBeenUpdated(CommandFile& file) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Obtaining statistics for file <%s>\n", file.local_path.c_str());
  std::optional<Content> now = contentOf(file.local_path);
  if (!now) {
    GNX_TRACE(trace::kError, "*** Unable to obtain statistics for files <%s>\n",
              file.local_path.c_str());
    return false;
  }
  // Any difference counts, a smaller file included.
  if (file.uploaded == now) {
    GNX_TRACE(trace::kDetail, "File <%s> skipped, not more recent than previous file\n",
              file.local_path.c_str());
    return false;
  }
  GNX_TRACE(trace::kDetail, "File <%s> marked for refresh upload, more recent than previous file\n",
            file.local_path.c_str());
  return true;
}

int32_t SshConnector::uploadCommandFileList() {
  for (CommandFile& file : files_) {
    if (!hasLocalScriptBeenUpdated(file)) continue;
    int32_t result = uploadCommandFileListElement(file);
    if (result != 0) return fail(result);
  }
  return 0;
}

int32_t SshConnector::uploadCommandFileListElement(CommandFile& file) {
  GNX_TRACE_BLOCK();
  const char* host = settings_.host.c_str();
  Timestamp start;
  start.now();
  int fd = qfn::OpenRegularFile(file.local_path);
  struct stat opened {};
  if (fd < 0 || ::fstat(fd, &opened) != 0) {
    GNX_TRACE(trace::kError, "Can't find local file %s\n", file.local_path.c_str());
    if (fd >= 0) ::close(fd);
    return SCRIPT_NOT_FOUND;
  }
  std::string remote = remotePath(file);
  LIBSSH2_CHANNEL* channel = nullptr;
  while ((channel = ssh_->scp_send_ex(session_, remote.c_str(), 0500,
                                      static_cast<size_t>(opened.st_size), 0, 0)) == nullptr) {
    if (ssh_->session_last_errno(session_) == LIBSSH2_ERROR_EAGAIN) continue;
    char* text = nullptr;
    ssh_->session_last_error(session_, &text, nullptr, 0);
    GNX_TRACE(trace::kError, "(%s) Error requesting a SCP channel: %s\n", host, text ? text : "");
    ::close(fd);
    return CONNECTION_FAILURE;
  }
  // Exactly the announced size is sent, whatever happens to the file meanwhile; what is
  // remembered is the digest of the bytes sent.
  int32_t result = 0;
  int64_t remaining = opened.st_size;
  ContentDigest digest;
  std::vector<char> piece(16384);
  while (result == 0 && remaining > 0) {
    ssize_t n =
        ::read(fd, piece.data(), static_cast<size_t>(std::min<int64_t>(remaining, piece.size())));
    if (n <= 0) {
      GNX_TRACE(trace::kError, "Can't read local file %s\n", file.local_path.c_str());
      result = CONNECTION_FAILURE;
      break;
    }
    digest.Add(piece.data(), static_cast<size_t>(n));
    for (ssize_t sent = 0; sent < n;) {
      ssize_t w =
          ssh_->channel_write_ex(channel, 0, piece.data() + sent, static_cast<size_t>(n - sent));
      if (w == LIBSSH2_ERROR_EAGAIN) continue;
      if (w < 0) {
        GNX_TRACE(trace::kError, "(%s) Error %d writing to channel:%d\n", host, static_cast<int>(w),
                  static_cast<int>(sent));
        result = CONNECTION_FAILURE;
        break;
      }
      sent += w;
    }
    remaining -= n;
  }
  if (result == 0) {
    while (ssh_->channel_send_eof(channel) == LIBSSH2_ERROR_EAGAIN) {
    }
    while (ssh_->channel_wait_eof(channel) == LIBSSH2_ERROR_EAGAIN) {
    }
    while (ssh_->channel_close(channel) == LIBSSH2_ERROR_EAGAIN) {
    }
    while (ssh_->channel_wait_closed(channel) == LIBSSH2_ERROR_EAGAIN) {
    }
  }
  ssh_->channel_free(channel);
  ::close(fd);
  if (result != 0) return result;
  file.uploaded = Content{opened.st_size, digest.value()};
  GNX_TRACE(trace::kDetail, "(%s) End of SSH SCP upload (%d bytes); Elapsed Time: %d ms\n", host,
            static_cast<int>(opened.st_size), start.elapsedTimeMS());
  return 0;
}

// Every local path becomes its quoted remote path.
std::string SshConnector::replaceLocalFileNames(const std::string& command) const {
  std::string line = command;
  for (const CommandFile& file : files_) {
    std::string remote = qfn::ShellQuote(remotePath(file));
    for (size_t at = line.find(file.local_path); at != std::string::npos;
         at = line.find(file.local_path, at + remote.size()))
      line.replace(at, file.local_path.size(), remote);
  }
  return line;
}

int32_t SshConnector::deleteUploadedCommandFileList() {
  GNX_TRACE_BLOCK();
  if (!ssh_ || session_ == nullptr) return NO_RESPONSE_RECEIVED;
  for (CommandFile& file : files_) {
    file.uploaded.reset();  // uploaded again next time
    std::string remote = remotePath(file);
    GNX_TRACE(trace::kDetail, "Deleting %s from %s\n", remote.c_str(), settings_.host.c_str());
    int32_t result = runHousekeeping(settings_.delete_command + " " + qfn::ShellQuote(remote));
    if (result != 0) {
      GNX_TRACE(trace::kError, "(%s) Error deleting file %s\n", settings_.host.c_str(),
                remote.c_str());
      return result;
    }
  }
  return 0;
}

int32_t SshConnector::executeScriptHelper(const char* command, char** output,
                                          int* exit_status_out) {
  GNX_TRACE_BLOCK();
  const char* host = settings_.host.c_str();
  Timestamp start;
  start.now();
  GNX_TRACE(trace::kDetail, "(%s) Request a shell\n", host);
  LIBSSH2_CHANNEL* channel =
      ssh_->channel_open_ex(session_, "session", sizeof "session" - 1, 65536, 32768, nullptr, 0);
  if (channel == nullptr) {
    GNX_TRACE(trace::kError, "(%s) Unable to open a session\n", host);
    return SCRIPT_LAUNCH_ERROR;
  }
  if (ssh_->channel_request_pty_ex(channel, "vanilla", sizeof "vanilla" - 1, nullptr, 0, 80, 24, 0,
                                   0) != 0) {
    GNX_TRACE(trace::kError, "(%s) Failed requesting pty\n", host);
    ssh_->channel_free(channel);
    return SCRIPT_LAUNCH_ERROR;
  }
  if (ssh_->channel_process_startup(channel, "exec", sizeof "exec" - 1, command,
                                    static_cast<unsigned int>(std::strlen(command))) != 0) {
    GNX_TRACE(trace::kError, "(%s) Unable to invoke the script\n", host);
    ssh_->channel_free(channel);
    return SCRIPT_LAUNCH_ERROR;
  }
  int32_t result = 0;
  // The same ceiling as a local command's output.
  const size_t limit = static_cast<size_t>(CommandOutputLimit());
  size_t capacity = kFirstOutputSize;
  size_t used = 0;
  char* buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) result = RESPONSE_TOO_BIG;
  while (result == 0 && !ssh_->channel_eof(channel)) {
    size_t asked = capacity - used - 1;
    ssize_t n = ssh_->channel_read_ex(channel, 0, buffer + used, asked);
    if (n < 0) {
      char* text = nullptr;
      ssh_->session_last_error(session_, &text, nullptr, 0);
      GNX_TRACE(trace::kError, "(%s) Error reading from channel: %s\n", host, text ? text : "");
      result = CONNECTION_FAILURE;
      break;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (static_cast<size_t>(n) == asked) {
      char* larger =
          capacity <= limit / 2 ? static_cast<char*>(std::realloc(buffer, capacity * 2)) : nullptr;
      if (larger == nullptr) {
        GNX_TRACE(trace::kError, "realloc failed\n");
        result = RESPONSE_TOO_BIG;
        break;
      }
      buffer = larger;
      capacity *= 2;
    }
  }
  // The exit status arrives with the end of the channel.
  int exit_status = 0;
  if (result == 0) {
    ssh_->channel_close(channel);
    ssh_->channel_wait_closed(channel);
    exit_status = ssh_->channel_get_exit_status(channel);
  }
  ssh_->channel_free(channel);
  if (buffer != nullptr) {
    buffer[used] = '\0';
    *output = buffer;
  }
  GNX_TRACE(trace::kDetail, "(%s) End of Script Execution; Elapsed Time: %d ms\n", host,
            start.elapsedTimeMS());
  *exit_status_out = exit_status;
  return result;
}

}  // namespace gnxhost
