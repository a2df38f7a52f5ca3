// Fuzz entry of the server's byte stream into a client: the bytes reach the client socket
// in fragments of the size the first input byte chooses, are cut into messages, and each
// message is read by the request reader. Whatever the bytes, no message passes the cap,
// every message ends with ">", and the messages with their line feeds are a prefix of the
// stream.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "cpci_client/client_request_xml_handler.h"
#include "cpci_client/client_socket.h"
#include "qfuzz/silent_trace.h"

namespace {

constexpr int64_t kMessageCap = 4096;
constexpr size_t kInputCap = 64 * 1024;

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size == 0) return 0;
  size_t fragment = 1 + data[0] % 64;
  const std::string stream(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kInputCap));
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  std::thread writer([&] {
    for (size_t at = 0; at < stream.size(); at += fragment) {
      size_t n = std::min(fragment, stream.size() - at);
      if (send(fds[1], stream.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    }
    shutdown(fds[1], SHUT_WR);
  });
  cpci::ClientSocket socket(0, "127.0.0.1", cpci::SocketLimits{kMessageCap, 5000}, [](int) {});
  socket.adopt(fds[0]);
  gnxhost::StringBuffer message(256);
  std::string joined;
  while (socket.receive(message)) {
    Check(message.length() > 0 && message.length() <= kMessageCap);
    Check(message.getString()[message.length() - 1] == '>');
    std::string text(message.getString(), static_cast<size_t>(message.length()));
    joined += text + "\n";
    cpci::ClientRequestXMLHandler handler;
    gnxhost::SimpleXMLParser parser(&handler);
    parser.parse(text.data());
    for (const cpci::RequestInfoEntry& entry : handler.getRequestInfo())
      Check(!entry.name || entry.name->size() <= text.size());
  }
  Check(stream.compare(0, joined.size(), joined) == 0);
  socket.close();
  writer.join();
  close(fds[1]);
  return 0;
}
