// A program run by a test as a child process: lines written to its standard
// input, its standard output read line by line with a time limit, or a whole
// run with bytes in and bytes out (RunProgram). The child is ended and reaped
// when the object goes, so a failing test leaves none behind.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace qtest {

class ChildProcess {
 public:
  // arguments[0] is looked up in PATH unless it holds a '/'. environment holds
  // "NAME=value" entries that replace or add to the test's own environment for
  // the child only; directory, when not empty, is the child's working directory.
  explicit ChildProcess(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {},
                        const std::string& directory = "") {
    if (arguments.empty()) return;
    // Everything the child needs is built before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<std::string> entries = MergedEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // A group of its own, so that ending it also ends what it started.
      setpgid(0, 0);
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
      execvpe(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
    close(in[0]);
    close(out[1]);
    if (pid_ < 0) {
      close(in[1]);
      close(out[0]);
      return;
    }
    to_ = in[1];
    from_ = out[0];
  }
  ~ChildProcess() { Finish(0, SIGKILL); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes line and a line end to the child's standard input.
  void Send(const std::string& line) {
    if (to_ < 0) return;
    std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
      ssize_t n = WriteNoSignal(to_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Sends number to the child alone, not to what it started: a program that
  // stops on a signal may have helpers of its own to wind down first.
  void Signal(int number) {
    if (pid_ > 0) kill(pid_, number);
  }

  // Stops the child with SIGSTOP and waits until every one of its threads has stopped:
  // the kernel stops a threaded process one thread at a time, and until the last one
  // stops the others go on running. False when that did not happen in seconds.
  bool Stop(int seconds = 10) {
    if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t seen = waitpid(pid_, &status, WNOHANG | WUNTRACED);
      if (seen == pid_ && WIFSTOPPED(status)) return true;
      if (seen == pid_) {  // it ended instead
        reaped_ = true;
        status_ = status;
        return false;
      }
      if (seen < 0) return false;
      usleep(1000);
    }
    return false;
  }

  // Whether the child has ended; its exit status is kept for Finish.
  bool Ended() {
    if (pid_ <= 0 || reaped_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = status;
    }
    return reaped_;
  }

  // The child sees the end of its input.
  void CloseInput() {
    if (to_ >= 0) close(to_);
    to_ = -1;
  }

  // The next line without its line end; "" when none came in time or the
  // output ended.
  std::string ReadLine(int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        seen_ += line + "\n";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || from_ < 0) return "";
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return "";
      char chunk[4096];
      ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) {
        if (n == 0) ended_ = true;
        return "";
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Whether the child's output has ended (every writer closed it) and every line was read.
  bool OutputEnded() const { return ended_ && buffer_.empty(); }

  // Reads until a line that starts with prefix and gives it; "" when none
  // does in time.
  std::string WaitFor(const std::string& prefix, int seconds = 20) {
    for (;;) {
      std::string line = ReadLine(seconds);
      if (line.empty() || line.rfind(prefix, 0) == 0) return line;
    }
  }

  // Reads until a line starting with each of prefixes has come, in whatever order they
  // come, within seconds in all: for each prefix the first line that starts with it, ""
  // for one none did in time. For lines a peer sends in an order it does not promise.
  std::vector<std::string> WaitForEach(const std::vector<std::string>& prefixes, int seconds = 20) {
    std::vector<std::string> found(prefixes.size());
    size_t missing = prefixes.size();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (missing > 0) {
      auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline -
                                                                   std::chrono::steady_clock::now())
                      .count();
      std::string line = ReadLine(static_cast<int>(std::max<long long>(left, 0)) + 1);
      if (line.empty() && (OutputEnded() || std::chrono::steady_clock::now() >= deadline)) break;
      for (size_t i = 0; i < prefixes.size(); ++i) {
        if (found[i].empty() && !line.empty() && line.rfind(prefixes[i], 0) == 0) {
          found[i] = line;
          --missing;
          break;
        }
      }
    }
    return found;
  }

  // Every line read so far, for failure messages.
  const std::string& seen() const { return seen_; }

  // Writes input to the child's standard input and closes it, while reading
  // its standard output to the end into output. Both go on together, so a
  // program that writes before it has read everything cannot block the test.
  // False when the output did not end within seconds.
  bool Exchange(const std::string& input, std::string* output, int seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    output->append(buffer_);
    buffer_.clear();
    size_t written = 0;
    if (input.empty()) CloseInput();
    while (from_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p[2] = {{from_, POLLIN, 0}, {to_, POLLOUT, 0}};
      if (poll(p, to_ >= 0 ? 2 : 1, static_cast<int>(left)) < 0) return false;
      if (to_ >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
        // At most PIPE_BUF bytes, which a pipe that polls writable takes whole.
        size_t chunk = std::min<size_t>(input.size() - written, PIPE_BUF);
        ssize_t n = (p[1].revents & POLLOUT) ? WriteNoSignal(to_, input.data() + written, chunk) : -1;
        if (n > 0) written += static_cast<size_t>(n);
        if (n <= 0 || written == input.size()) CloseInput();
      }
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char chunk[4096];
        ssize_t n = read(from_, chunk, sizeof chunk);
        if (n <= 0) {
          close(from_);
          from_ = -1;
        } else {
          output->append(chunk, static_cast<size_t>(n));
        }
      }
    }
    return true;
  }

  // Closes the child's input and gives it seconds to end by itself; after
  // that it and its process group get signal. The exit code when it ended by
  // itself, else -1.
  int Finish(int seconds = 20, int signal = SIGKILL) {
    CloseInput();
    int code = -1;
    if (pid_ > 0) {
      bool ended = reaped_;
      int status = status_;
      for (int i = 0; i < seconds * 100 && !ended; ++i) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) usleep(10000);
      }
      if (ended) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else {
        kill(-pid_, signal);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    if (from_ >= 0) close(from_);
    from_ = -1;
    return code;
  }

 private:
  // A child that has stopped reading gives EPIPE here instead of a SIGPIPE
  // that would end the whole test program.
  static ssize_t WriteNoSignal(int fd, const char* data, size_t size) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EPIPE) {
      timespec none{0, 0};
      sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return n;
  }

  static std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text(*entry);
      size_t equals = text.find('=');
      std::string name = text.substr(0, equals == std::string::npos ? text.size() : equals + 1);
      bool replaced = false;
      for (const std::string& e : extra) replaced = replaced || (equals != std::string::npos && e.compare(0, name.size(), name) == 0);
      if (!replaced) entries.push_back(text);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;  // Stop or Ended found it ended and took its status
  int status_ = 0;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
  std::string seen_;
  bool ended_ = false;
};

// Runs a program to its end with input on its standard input: its standard
// output, or nothing when it could not run, did not end within seconds or did
// not exit with 0.
inline std::optional<std::string> RunProgram(const std::vector<std::string>& arguments,
                                             const std::string& input, int seconds = 60) {
  ChildProcess child(arguments);
  std::string output;
  if (!child.started() || !child.Exchange(input, &output, seconds)) return std::nullopt;
  if (child.Finish(seconds) != 0) return std::nullopt;
  return output;
}

}  // namespace qtest
