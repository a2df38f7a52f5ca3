// A custom-provider client program for the data-request benchmark: connects to the host on
// 127.0.0.1, registers its groups and answers every data request at once, from the thread
// that read it, with one row of the values it was given. The host's round trip is what
// the benchmark measures, so this program does no more per request than find the id and
// the group and write one line. Its messages come from the hand-written templates below,
// like those of cpci_client.py; it shares no code with the host.
//
//   cpci_answering_client --port N --groups N [--threaded] [--value V]...
//
// Groups are named G0 ... G<N-1>, each of version 1. --threaded writes threaded="1" in the
// registration; the answers still come from the reading thread. Without --value the row
// is "a", "1", "2". The program ends when the host closes the connection or sends its
// shutdown line; exit status 2 for bad arguments, 4 when it cannot connect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A line longer than this ends the program: the host never sends one.
constexpr size_t kMaxLine = 1 << 20;

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The quoted text after `name="` in the text (still escaped as it came), or empty.
std::string_view QuotedAfter(std::string_view text, std::string_view name) {
  size_t at = text.find(name);
  if (at == std::string_view::npos) return {};
  at += name.size();
  size_t end = text.find('"', at);
  return end == std::string_view::npos ? std::string_view{} : text.substr(at, end - at);
}

bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

struct Options {
  int port = 0;
  int groups = 0;
  bool threaded = false;
  std::vector<std::string> values;
};

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_next = i + 1 < argc;
    if (arg == "--port" && has_next) {
      options->port = std::atoi(argv[++i]);
    } else if (arg == "--groups" && has_next) {
      options->groups = std::atoi(argv[++i]);
    } else if (arg == "--value" && has_next) {
      options->values.push_back(argv[++i]);
    } else if (arg == "--threaded") {
      options->threaded = true;
    } else {
      return false;
    }
  }
  if (options->values.empty()) options->values = {"a", "1", "2"};
  return options->port > 0 && options->port < 65536 && options->groups > 0;
}

std::string Registration(const Options& options) {
  std::string groups;
  for (int i = 0; i < options.groups; ++i)
    groups += "<attrGroup name=\"G" + std::to_string(i) + "\" ver=\"1\"/>";
  return std::string("<cpciRegister ver=\"5\"") + (options.threaded ? " threaded=\"1\"" : "") +
         "><attrGroupList>" + groups + "</attrGroupList></cpciRegister>\n";
}

// The body of every answer: one row of the values.
std::string RowBody(const Options& options) {
  std::string row = "<in><al>";
  for (const std::string& value : options.values) row += "<a v=\"" + Escaped(value) + "\"/>";
  return row + "</al></in>";
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: cpci_answering_client --port N --groups N [--threaded] [--value V]...\n");
    return 2;
  }
  int fd = Connect(options.port);
  if (fd < 0) {
    std::fprintf(stderr, "connect failed: %s\n", std::strerror(errno));
    return 4;
  }
  if (!SendAll(fd, Registration(options))) return 0;
  const std::string body = RowBody(options);
  std::string pending;
  std::string answer;
  char piece[4096];
  for (;;) {
    ssize_t got = recv(fd, piece, sizeof piece, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(piece, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      if (line.substr(0, 9) == "<shutdown") return 0;
      if (line.substr(0, 12) != "<dataRequest") continue;
      std::string_view id = QuotedAfter(line, " id=\"");
      size_t group_at = line.find("<attrGroup");
      std::string_view group =
          group_at == std::string_view::npos ? "" : QuotedAfter(line.substr(group_at), " name=\"");
      answer.assign("<dataResponse id=\"").append(id).append("\"><attrGroup name=\"");
      answer.append(group).append("\">").append(body).append("</attrGroup></dataResponse>\n");
      if (!SendAll(fd, answer)) return 0;
    }
    pending.erase(0, start);
    if (pending.size() > kMaxLine) {
      std::fprintf(stderr, "a line of more than %zu bytes\n", kMaxLine);
      break;
    }
  }
  close(fd);
  return 0;
}
