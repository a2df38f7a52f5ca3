// Running a command with its output gathered, and the Java home.
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qfn/safety.h"
#include "qpl/process.h"
#include "qpl/util.h"
#include "trace.h"

namespace QPL {
namespace {

constexpr unsigned int kOutputBlock = 16384;
constexpr int kPipeSize = 1 << 20;

// The output as a trace line may show it.
std::string ForTrace(Util::OutputForTrace forTrace, const std::string& output) {
  return forTrace ? forTrace(output) : output;
}

// A child's output as it grows, read straight into its storage; realloc lets the system
// move a large block without copying it.
class OutputBytes {
 public:
  // Room for n more bytes behind the text, or null when no memory is left.
  char* room(size_t n) {
    if (capacity_ - size_ < n + 1) {
      size_t wanted = std::max(capacity_ * 2, size_ + n + 1);
      char* grown = static_cast<char*>(std::realloc(data_.get(), wanted));
      if (grown == nullptr) return nullptr;
      static_cast<void>(data_.release());
      data_.reset(grown);
      capacity_ = wanted;
      data_.get()[size_] = '\0';  // the text stays a string until more is committed
    }
    return data_.get() + size_;
  }
  // The n bytes placed in the room become part of the text.
  void commit(size_t n) {
    size_ += n;
    data_.get()[size_] = '\0';
  }
  size_t size() const { return size_; }
  const char* c_str() const { return data_ ? data_.get() : ""; }
  std::string text() const { return std::string(c_str(), size_); }

 private:
  struct Free {
    void operator()(char* block) const { std::free(block); }
  };
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Reads both pipes together while the child runs, so that a child writing much to one
// of them never stalls on the other; stops when both pipes have ended, or once the child
// has ended and the pipes hold nothing more (a descendant that keeps a pipe open does not
// hold the caller), or when a stream passes the cap: then false, the stream cut at the cap.
bool GatherOutput(Process& process, OutputBytes& out, OutputBytes& err,
                  Util::OutputForTrace forTrace, size_t cap) {
  QPL_TRACE_DECLARE();
  PipeInputStream* streams[2] = {static_cast<PipeInputStream*>(process.getStdOut()),
                                 static_cast<PipeInputStream*>(process.getStdErr())};
  OutputBytes* texts[2] = {&out, &err};
  bool open[2] = {true, true};
  for (PipeInputStream* stream : streams) {
    fcntl(stream->descriptor(), F_SETFL, O_NONBLOCK);
    // A larger pipe lets a child that writes much run on while a block is taken.
    fcntl(stream->descriptor(), F_SETPIPE_SZ, kPipeSize);
  }
  bool child_ended = false;
  while (open[0] || open[1]) {
    struct pollfd watched[2];
    for (int i = 0; i < 2; ++i) watched[i] = {open[i] ? streams[i]->descriptor() : -1, POLLIN, 0};
    int ready = poll(watched, 2, child_ended ? 0 : 50);
    if (ready == 0) {
      if (child_ended) break;             // ended, and nothing more is waiting
      child_ended = !process.running();   // look once more before leaving
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || !(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Blocks are taken while the pipe has them, before waiting again.
      for (;;) {
        char* block = texts[i]->room(kOutputBlock);
        if (block == nullptr) return false;  // no memory for more: cut here
        int n = streams[i]->read(block, kOutputBlock);
        if (n < 0) open[i] = false;
        if (n <= 0) break;
        size_t room = cap - texts[i]->size();
        if (static_cast<size_t>(n) > room) {
          texts[i]->commit(room);
          return false;
        }
        texts[i]->commit(static_cast<size_t>(n));
        if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
          std::string shown = ForTrace(forTrace, std::string(block, static_cast<size_t>(n)));
          RAS1_TRACE(RAS1_DETAIL, i == 0 ? "outbuf: %.*s\n" : "errbuf: %.*s\n",
                     static_cast<int>(shown.size()), shown.data());
        }
      }
    }
  }
  return true;
}

}  // namespace

bool Util::runCommand(const String& command, int& exitCode, String& out, String& err, const String& input,
                      bool unused) {
  return runCommandEnv(command, nullptr, exitCode, out, err, input, unused);
}

bool Util::runCommandEnv(const String& command, char** environment, int& exitCode, String& out,
                         String& err, const String& input, bool, OutputForTrace forTrace,
                         size_t outputCap) {
  QPL_TRACE_DECLARE();
  // Command lines may carry credentials (NAME=value entries): traces show them masked.
  const std::string line =
      qfn::MaskSecretEntries(static_cast<const char*>(command.c_str()), qfn::MaskSecret("secret"));
  RAS1_TRACE(RAS1_DETAIL, "Command to run is \"%s\"\n", line.c_str());
  Process process(command, const_cast<const char**>(environment));
  if (!process.start()) {
    RAS1_TRACE(RAS1_ERROR, "Failed to start process for cmd %s\n", line.c_str());
    return false;
  }
  if (input.length()) {
    CharStar narrow = input.c_str();
    process.getStdIn()->write(static_cast<const char*>(narrow), static_cast<unsigned int>(std::strlen(narrow)));
  }
  process.getStdIn()->close();

  OutputBytes out_bytes, err_bytes;
  const bool cut = !GatherOutput(process, out_bytes, err_bytes, forTrace, outputCap);
  if (cut) {
    RAS1_TRACE(RAS1_ERROR,
               "Output of command \"%s\" passed %zu bytes; cut there and the command ended\n",
               line.c_str(), outputCap);
    process.terminate();
  }
  bool waited = process.wait(&exitCode);
  process.getStdOut()->close();
  process.getStdErr()->close();
  out = String(out_bytes.c_str());
  err = String(err_bytes.c_str());
  // A cut output is a failure even when the child had ended by itself meanwhile.
  if (cut) {
    exitCode = Process::kTimedOutExitCode;
    return false;
  }
  if (!waited) {
    RAS1_TRACE(RAS1_ERROR, "Failed to wait on process\n");
    return false;
  }
  if (exitCode != 0) {
    RAS1_TRACE(RAS1_ERROR, "Bad return code (%d) from command \"%s\"\n", exitCode, line.c_str());
    RAS1_TRACE(RAS1_ERROR, "STDOUT [%d characters] is: %s\n", static_cast<int>(out.length()),
               ForTrace(forTrace, out_bytes.text()).c_str());
    RAS1_TRACE(RAS1_ERROR, "STDERR [%d characters] is: %s\n", static_cast<int>(err.length()),
               ForTrace(forTrace, err_bytes.text()).c_str());
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Return code (%d) from command \"%s\"\n", exitCode, line.c_str());
    RAS1_TRACE(RAS1_DETAIL, "STDOUT [%d characters] is: %s\n", static_cast<int>(out.length()),
               ForTrace(forTrace, out_bytes.text()).c_str());
    RAS1_TRACE(RAS1_DETAIL, "STDERR [%d characters] is: %s\n", static_cast<int>(err.length()),
               ForTrace(forTrace, err_bytes.text()).c_str());
  }
  return true;
}

bool Util::getJavaHome(const String& home, String& javaHome) {
  QPL_TRACE_DECLARE();
  // The installation's script runs directly from its path, without a command interpreter.
  String script(home);
  script.append(String(kInstallerDirectory)).append(String(u"/QuendalGetJavaHome.bat"));
  std::string script_path = static_cast<const char*>(script.c_str());
  RAS1_TRACE(RAS1_DETAIL, "JavaHome location script is [%s]\n", script_path.c_str());
  std::string probe = script_path;
  if (fso_test(probe.data()) == 1) {
    int exitCode = 0;
    String out, err;
    // One word, whatever the path holds.
    runCommand(String(qfn::ShellQuote(script_path).c_str()), exitCode, out, err, String(), false);
    if (out.length()) {
      stripNewlineCharsFromOutput(out);
      javaHome = out;
    } else {
      RAS1_TRACE(RAS1_ERROR, "The JavaHome script [%s] failed or returned no value\n", script_path.c_str());
    }
  } else {
    RAS1_TRACE(RAS1_ERROR, "The JavaHome location script [%s] was not found\n", script_path.c_str());
  }
  for (const char* name : {"JAVA_HOME", "JAVAHOME"}) {
    if (javaHome.length()) break;
    const char* value = std::getenv(name);
    if (!value || !*value) {
      RAS1_Printf(&RAS1__EPB_, __LINE__,
                  "Checked for a Java location in %s, but that variable is not set in the environment.\n", name);
      continue;
    }
    std::string copy = value;
    if (fso_test(copy.data()) == 0) {
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Found a valid Java location in %s: \"%s\"\n", name, copy.c_str());
      String found(copy.c_str());
      stripNewlineCharsFromOutput(found);
      javaHome = found;
    } else {
      RAS1_Printf(&RAS1__EPB_, __LINE__,
                  "The %s variable is set in the environment, but does not appear to reference a valid Java location.\n",
                  name);
    }
  }
  return javaHome.length() > 0;
}

}  // namespace QPL
