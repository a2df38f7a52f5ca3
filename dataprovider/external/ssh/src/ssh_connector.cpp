// The SSH connector of script groups.
#include "gnxhost/ssh_connector.h"

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "gnxhost/configmap.h"
#include "gnxhost/perf_object_status.h"
#include "gnxhost/timestamp.h"
#include "gnxhost/trace.h"
#include "qfn/bss1.h"

namespace gnxhost {
namespace {

// A configuration property when set and not empty, else the environment, else the default.
std::string ReadSshSetting(const char* name, const char* dflt) {
  if (auto value = getConfigurationProperty(name); value && !value->empty()) return *value;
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

}  // namespace

SshConnector::SshConnector(const char* application) {
  GNX_TRACE_FUNCTION();
  settings_.user = ReadSshSetting("SSH_USERID", "");
  settings_.password = ReadSshSetting("SSH_PASSWORD", "");
  settings_.host = ReadSshSetting("SSH_HOSTNAME", "localhost");
  settings_.port = ReadSshSetting("SSH_PORT", "22");
  settings_.public_key = ReadSshSetting("SSH_PUB_KEYFILE", "");
  settings_.private_key = ReadSshSetting("SSH_PRIV_KEYFILE", "");
  settings_.fingerprint = ReadSshSetting("SSH_FINGERPRINT", "");
  settings_.disconnect_after_run =
      strcasecmp(ReadSshSetting("SSH_DISCONNECT_SESSION", "FALSE").c_str(), "FALSE") != 0;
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
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      socket_ = fd;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ::close(fd);
  }
  freeaddrinfo(found);
  if (socket_ < 0) {
    GNX_TRACE(trace::kError, "failed to connect to server %s\n", host);
    return fail(NO_RESPONSE_RECEIVED);
  }
  GNX_TRACE(trace::kDetail, "(%s) End of base socket connection; Elapsed Time: %d ms\n", host,
            start.elapsedTimeMS());

  session_ = ssh_->session_init_ex(nullptr, nullptr, nullptr, this);
  if (session_ == nullptr) {
    GNX_TRACE(trace::kError, "Failure initializing SSH session\n");
    disconnectLocked();
    return fail(GENERIC_ERROR);
  }
  if (ssh_->session_startup(session_, socket_) != 0) {
    char* text = nullptr;
    ssh_->session_last_error(session_, &text, nullptr, 0);
    GNX_TRACE(trace::kError, "(%s) Error establishing SSH session: %s\n", host, text ? text : "");
    disconnectLocked();
    return fail(PORT_OPEN_FAILED);
  }
  GNX_TRACE(trace::kDetail, "(%s) End of SSH socket connection; Elapsed Time: %d ms\n", host,
            start.elapsedTimeMS());
  const char* hash = ssh_->hostkey_hash(session_, LIBSSH2_HOSTKEY_HASH_SHA1);
  if (hash == nullptr || !isValidFingerprint(reinterpret_cast<const unsigned char*>(hash))) {
    GNX_TRACE(trace::kError, "(%s)Fingerprint is not valid\n", host);
    disconnectLocked();
    return fail(SECURITY_INIT_FAILURE);
  }
  int32_t result = authenticate();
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
    ssh_->session_disconnect_ex(session_, SSH_DISCONNECT_BY_APPLICATION, "Normal Shutdown.", "");
    ssh_->session_free(session_);
    session_ = nullptr;
  }
  if (socket_ >= 0) {
    PauseBeforeClosing();
    ::close(socket_);
    socket_ = -1;
  }
}

int32_t SshConnector::executeScript(StringBuffer& command, char** output) {
  GNX_TRACE_FUNCTION();
  if (!ssh_) return 1;
  std::lock_guard<std::mutex> hold(run_mutex_);
  if (session_ == nullptr) {
    int32_t result = connectLocked();
    if (result != 0) return result;
  }
  int32_t result = executeScriptHelper(command.c_str(), output);
  if (result != 0) {
    fail(result);
    // A broken channel leaves the session in doubt: the next run connects afresh.
    disconnectLocked();
  } else if (settings_.disconnect_after_run) {
    disconnectLocked();
  }
  return result;
}

int32_t SshConnector::executeScriptHelper(const char* command, char** output) {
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
      char* larger = static_cast<char*>(std::realloc(buffer, capacity * 2));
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
  if (result != 0) return result;
  status_ = 0;
  // The output and its rows still count; the code tells that the command failed.
  error_code_ = exit_status != 0 ? SCRIPT_NONZERO_RETURN : OBJECT_ACTIVE;
  return 0;
}

}  // namespace gnxhost
