// Console control requests: short text commands to the engine's console port. The
// socket is connected to the server's address and console port, so a datagram from
// anyone else never counts as an answer, and each attempt has one total deadline even
// when the console keeps answering "99" (wait on).
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client.h"
#include "reply.h"
#include "settings.h"

using qavclient::finish;

namespace qavclient {
namespace {

// The console port of the process: 0 until first used; a time-out may switch it.
std::atomic<int> g_console_port{0};

constexpr int kConsolePort = 7700;
constexpr int kOtherConsolePort = 7701;
// The reply parameter goes into a caller's buffer of unknown size: at most this much,
// its terminator included.
constexpr std::size_t kReplyParameterSize = 80;

int console_port(Anchor& anchor) {
  int port = g_console_port.load();
  if (port != 0) return port;
  // Read once: a refused text leaves the default for the life of the process.
  int unset = 0;
  g_console_port.compare_exchange_strong(unset, read_setting(anchor, kConsolePortSetting));
  verbose_line("----- ",
               "qavpsrck DP console port set to " + std::to_string(g_console_port.load()));
  return g_console_port.load();
}

enum class Attempt { kAnswered, kTimedOut };

// One attempt: send the command, wait for a final reply. Gives the status in `code`.
Attempt attempt(const sockaddr_in& server, int port, const std::string& command, char* parameter,
                int wait_ms, int* code) {
  Socket socket = open_socket(SOCK_DGRAM);
  sockaddr_in to = server;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  if (!socket || ::connect(socket.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    *code = 72;
    return Attempt::kAnswered;
  }
  ssize_t sent = ::send(socket.get(), command.data(), command.size(), MSG_NOSIGNAL);
  if (sent < 0 || static_cast<std::size_t>(sent) < command.size()) {
    *code = 72;
    return Attempt::kAnswered;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd waiting{socket.get(), POLLIN, 0};
    if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) != 1) return Attempt::kTimedOut;
    char reply[512] = {};
    ssize_t got = ::recv(socket.get(), reply, sizeof reply - 1, 0);
    if (got < 0) {
      set_message_parameter(server_text(server, port));
      *code = 11;
      return Attempt::kAnswered;
    }
    if (got == 0) return Attempt::kAnswered;  // the code stays as it was
    ConsoleReply parsed = parse_console_reply(reply, static_cast<std::size_t>(got));
    if (!parsed.valid) {
      verbose_line("----- ", "qavpsrck Invalid/Unrecognized response discarded");
      continue;
    }
    *code = parsed.code;
    if (parsed.code == 99) continue;
    if (parameter != nullptr && parsed.parameter_length > 0) {
      std::size_t length = parsed.parameter_length;
      if (length > kReplyParameterSize - 1) length = kReplyParameterSize - 1;
      std::memcpy(parameter, reply + parsed.parameter_pos, length);
      parameter[length] = '\0';
    }
    return Attempt::kAnswered;
  }
}

}  // namespace

int console_request(const std::string& command, char* parameter, int factor) {
  Anchor* current = anchor();
  if (current == nullptr) return 4;
  int wait_ms = factor * current->console_command_wait * 1000;
  int code = 0;
  for (int round = 1; round <= 2; ++round) {
    int status = 0;
    if (!resolve_server(*current, &status)) return status;
    int port = console_port(*current);
    if (attempt(current->server, port, command, parameter, wait_ms, &code) == Attempt::kAnswered) {
      return code;
    }
    if (round == 2) {
      set_message_parameter(server_text(current->server, port));
      return 11;
    }
    if (port == kConsolePort) {
      g_console_port.store(kOtherConsolePort);
      verbose_line("----- ", "qavpsrck DP console port set to ASFS port " +
                                 std::to_string(kOtherConsolePort));
    } else if (port == kOtherConsolePort) {
      g_console_port.store(kConsolePort);
      verbose_line("----- ",
                   "qavpsrck DP console port set to APIS port " + std::to_string(kConsolePort));
    }
  }
  return code;
}

}  // namespace qavclient

extern "C" int dp_CheckAPIserverStatus(int* status, char* parameter) {
  int failure = 0;
  qavclient::Anchor* current = qavclient::anchor_or_create(&failure);
  if (current == nullptr) {
    qavclient::verbose_line("----- ", "dp_CheckAPIserverStatus failed, DP_API_Anchor not assigned");
    return finish("dp_CheckAPIserverStatus", 4, status);
  }
  if (current->transport == 'R') return finish("dp_CheckAPIserverStatus", 5, status);
  if (current->transport != 'I') return finish("dp_CheckAPIserverStatus", 4, status);
  return finish("dp_CheckAPIserverStatus", qavclient::console_request("PING", parameter, 1),
                status);
}

extern "C" int dp_Ping(int* status) { return dp_CheckAPIserverStatus(status, nullptr); }

namespace {

// The console's answer to a command about a metafile, or the status that ended it.
int metafile_command(const char* verb, const char* name, int factor) {
  return qavclient::console_request(std::string(verb) + name, nullptr, factor);
}

int define_or_redefine(bool refresh, const char* name, int accept) {
  if (name == nullptr) {
    qavclient::set_message_parameter("NULL");
    return 2;
  }
  if (dp_Ping(nullptr) == 0) return 10;
  int code = metafile_command("CHECK ", name, 1);
  if (!refresh && code == 4) return 30;
  if (refresh && code == 3) return 34;
  code = refresh ? metafile_command("REFRESH ", name, 4) : metafile_command("IMPORT ", name, 1);
  if (code == 6 && accept != 0) code = metafile_command("ACCEPT ", name, 1);
  if (code == 0) return 0;
  if (refresh) return code == 8 ? 35 : 36;
  if (code == 8) return 31;
  return code == 6 ? 33 : 32;
}

}  // namespace

extern "C" int dp_Define(const char* name, int accept, int* status) {
  return finish("dp_Define", define_or_redefine(false, name, accept), status);
}

extern "C" int dp_Redefine(const char* name, int accept, int* status) {
  return finish("dp_Redefine", define_or_redefine(true, name, accept), status);
}
