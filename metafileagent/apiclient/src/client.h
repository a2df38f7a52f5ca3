// Internal state of the API client: the process anchor, the handles and their work
// buffers, the status setter and the verbose log.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qavclient/qavclient.h"

namespace qavclient {

// A work buffer is one allocation: 36 bytes of header fields, the 10-byte tag, the
// 6-byte call code, then the user area. The caller only holds the user area's address.
inline constexpr int kHeaderFields = 36;
inline constexpr int kTagSize = 10;
inline constexpr int kCallCodeSize = 6;
inline constexpr int kUserOffset = kHeaderFields + kTagSize + kCallCodeSize;  // 52
inline constexpr int kBufferOverhead = 569;
inline constexpr int kDefaultBufferSize = 2048;
inline constexpr char kTag[] = "QAVPAPI300";

// The header fields as they lie in the allocation's first 36 bytes. The chain links and
// the owning handle live beside the allocation (WorkBuffer), so a forged header can
// never lead a call to foreign memory.
struct BufferHeader {
  std::uint32_t request_pos;
  std::uint32_t call_code_pos;
  std::uint32_t user_pos;
  std::uint32_t write_pos;
  std::uint32_t capacity;
  std::uint32_t used;
  std::uint32_t in_use;
  std::uint32_t reserved[2];
};
static_assert(sizeof(BufferHeader) == kHeaderFields);

struct WorkBuffer {
  std::unique_ptr<unsigned char[]> block;
  std::size_t size = 0;
  DP_API_Handle* owner = nullptr;
  BufferHeader* header() { return reinterpret_cast<BufferHeader*>(block.get()); }
  char* user() { return reinterpret_cast<char*>(block.get() + kUserOffset); }
};

// Closes a socket descriptor when it goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  ~Socket() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace qavclient

struct DP_API_Handle {
  // Request calls on several threads take buffers of one handle, so the chain and the
  // buffers' in-use flags change only under this lock.
  std::mutex buffers_guard;
  std::vector<std::unique_ptr<qavclient::WorkBuffer>> buffers;
  std::uint16_t key = 0;  // local port of the data socket, network byte order
  qavclient::Socket data_socket;
  qavclient::Socket lock_socket;
  std::int32_t server_boot_time = 0;
  bool connected = false;
  int reply_length = 0;
  int reply_data_pos = -1;
  std::atomic<bool> busy{false};
  std::mutex socket_setup;  // held only while the first request opens the sockets
  char reply[512] = {};
  char begin_delimiter = ' ';
  char end_delimiter = ' ';
};

namespace qavclient {

struct Anchor {
  std::vector<std::unique_ptr<DP_API_Handle>> handles;  // in creation order
  int request_wait = 30;
  int console_command_wait = 30;
  sockaddr_in server{};
  char transport = 'I';
  bool verbose = false;
  std::FILE* verbose_out = nullptr;
  bool verbose_owned = false;
  std::set<std::string> refused_settings;  // "NAME=text" of each refusal written
  ~Anchor();
};

// The anchor, created on first use; nullptr (with the status set) when creation failed.
Anchor* anchor_or_create(int* status);
Anchor* anchor();
bool validation_bypassed();

// The message parameter: the text that replaces "#" when the next message is shown.
void set_message_parameter(const std::string& text);
std::string take_message_parameter();
void clear_message_parameter();

// The handle when it is on the anchor's chain, else nullptr.
DP_API_Handle* find_handle(DP_API_Handle* handle);
// The work buffer whose user area is `user` on any live handle's chain, else nullptr.
WorkBuffer* find_buffer(const char* user);

// Resolves the server address into the anchor; status 8 on failure.
bool resolve_server(Anchor& anchor, int* status);
// An IPv4 socket with address reuse and non-blocking mode, or an empty one.
Socket open_socket(int type);
// Opens the handle's TCP session; status 75 or 25 on failure.
bool open_tcp_session(Anchor& anchor, DP_API_Handle& handle, int* status);
// "address[port]" for messages: the server's own port, or the one given.
std::string server_text(const sockaddr_in& server);
std::string server_text(const sockaddr_in& server, int port);

// Sets the status (when asked for), logs the exit line, flushes the log, and returns
// 1 for status 0 and 0 otherwise.
int finish(const char* call, int status_value, int* status);
void verbose_line(const char* marker, const std::string& text);
// The same for an anchor that is still being created.
void verbose_line(Anchor& anchor, const char* marker, const std::string& text);

}  // namespace qavclient

namespace qavclient {

// Sends the buffer's request (tag, call code, fields, end mark) on the handle and takes
// the reply into the handle; gives the status.
// When `data` is given, the reply's data is copied there while the handle is still this
// thread's, so another thread's request cannot replace it first.
int send_request(DP_API_Handle& handle, WorkBuffer& buffer, std::string* data = nullptr);
// Writes a call code into the buffer's header area.
void set_call_code(WorkBuffer& buffer, const char* code);
// Appends one field with the handle's delimiters; status 47 when it does not fit.
int append_field(WorkBuffer& buffer, const char* text, std::size_t size);

}  // namespace qavclient

namespace qavclient {

// Sends a console command and gives the reply code or the status that ended it.
int console_request(const std::string& command, char* parameter, int factor);

}  // namespace qavclient
