#include "host_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qwbtest {

uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

HostProcess::HostProcess(const std::vector<std::string>& environment) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    for (const std::string& extra : environment) entries.push_back(extra);
    std::vector<char*> pointers;
    for (std::string& entry : entries) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    const char* program = QWB_TEST_HOST;
    execle(program, program, static_cast<char*>(nullptr), pointers.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  FILE* output = fdopen(out[0], "r");
  char line[512];
  while (fgets(line, sizeof line, output)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "ready") {
      ready_ = true;
      break;
    }
    if (word == "listen") {
      ListenerInfo info;
      words >> info.protseq >> info.port >> info.well_known >> info.role;
      listeners_.push_back(info);
    }
  }
  fclose(output);
}

HostProcess::~HostProcess() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    for (int i = 0; i < 300; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

uint16_t HostProcess::port() const {
  for (const ListenerInfo& info : listeners_)
    if (info.protseq == "ip.tcp") return info.port;
  return 0;
}

void HostProcess::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

ChildProgram::ChildProgram(const std::vector<std::string>& arguments, const std::string& directory) {
  int out[2];
  if (pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  close(out[1]);
  output_ = fdopen(out[0], "r");
}

ChildProgram::~ChildProgram() { Finish(0); }

std::string ChildProgram::ReadLine() {
  char line[512];
  if (output_ == nullptr || fgets(line, sizeof line, output_) == nullptr) return std::string();
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void ChildProgram::Finish(int seconds) {
  if (pid_ > 0) {
    bool ended = false;
    for (int i = 0; i < seconds * 100 && !ended; ++i) {
      ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) usleep(10000);
    }
    if (!ended) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  if (output_) fclose(output_);
  output_ = nullptr;
}

Reply Curl(const std::string& arguments) {
  Reply reply;
  char errors[] = "/tmp/qwb_curl_XXXXXX";
  int fd = mkstemp(errors);
  close(fd);
  std::string command = "curl -s -S -i -m 10 " + arguments + " 2>" + errors;
  FILE* pipe = popen(command.c_str(), "r");
  std::string all;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, count);
  int status = pclose(pipe);
  reply.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream diagnostics(errors);
  reply.diagnostics.assign(std::istreambuf_iterator<char>(diagnostics), std::istreambuf_iterator<char>());
  unlink(errors);
  // The last response (after any interim ones).
  size_t at = 0;
  for (;;) {
    size_t end = all.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    std::string head = all.substr(at, end - at);
    reply.head = head;
    reply.status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    reply.body = all.substr(end + 4);
    if (reply.status >= 200 || all.compare(end + 4, 5, "HTTP/") != 0) break;
    at = end + 4;
  }
  return reply;
}

std::string RawExchange(uint16_t port, const std::string& bytes, double timeout, bool* closed) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string received;
  *closed = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return received;
  }
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(timeout * 1000));
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, left) <= 0) break;
    char buffer[4096];
    ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) {
      *closed = true;
      break;
    }
    received.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return received;
}

std::string Header(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
        line[name.size()] == ':') {
      size_t start = line.find_first_not_of(' ', name.size() + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  return std::string();
}

std::string TestDirectory(const std::string& name) {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  std::string base = root ? root : "/tmp/qwb_test_root";
  std::string path = base + "/" + name + "." + std::to_string(getpid());
  std::string command = "mkdir -p '" + path + "'";
  if (system(command.c_str()) != 0) return "/tmp";
  return path;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

}  // namespace qwbtest
