// Running a command with its output gathered, and the Java home.
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "output_text.h"
#include "qfn/safety.h"
#include "qpl/process.h"
#include "qpl/util.h"
#include "trace.h"

namespace QPL {
namespace {

// A quarter of the pipe per read: a child that writes much is read in few calls, each of
// which wakes it once.
constexpr unsigned int kOutputBlock = 256 << 10;
constexpr int kPipeSize = 1 << 20;

// What a trace shows of a child's output: at most its last 4 KiB, and only after the
// secrets of the whole output are masked (by the caller's function when it knows the
// output's form, else the suite's NAME=value masking), so that the cut never separates a
// secret's name from its value.
constexpr size_t kTracedOutputTail = 4096;

std::string ForTrace(Util::OutputForTrace forTrace, const std::string& output) {
  std::string shown =
      forTrace ? forTrace(output) : qfn::MaskSecretEntries(output, qfn::MaskSecret("secret"));
  if (shown.size() > kTracedOutputTail) shown.erase(0, shown.size() - kTracedOutputTail);
  return shown;
}

// Reads both pipes together while the child runs, so that a child writing much to one
// of them never stalls on the other; stops when both pipes have ended, or once the child
// has ended and the pipes hold nothing more (a descendant that keeps a pipe open does not
// hold the caller), or when a stream passes the cap: then false, the stream cut at the cap.
bool GatherOutput(Process& process, detail::OutputText& out, detail::OutputText& err,
                  Util::OutputForTrace forTrace, size_t cap) {
  QPL_TRACE_DECLARE();
  PipeInputStream* streams[2] = {static_cast<PipeInputStream*>(process.getStdOut()),
                                 static_cast<PipeInputStream*>(process.getStdErr())};
  detail::OutputText* texts[2] = {&out, &err};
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
      if (child_ended) break;            // ended, and nothing more is waiting
      child_ended = !process.running();  // look once more before leaving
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
        if (!texts[i]->commit(static_cast<size_t>(n))) return false;  // no memory: cut here
        // Only the size: a block may begin inside an entry whose name the last one held.
        RAS1_TRACE(RAS1_DETAIL, i == 0 ? "outbuf: %d bytes\n" : "errbuf: %d bytes\n", n);
      }
    }
  }
  return true;
}

}  // namespace

bool Util::runCommand(const String& command, int& exitCode, String& out, String& err,
                      const String& input, bool unused) {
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
    process.getStdIn()->write(static_cast<const char*>(narrow),
                              static_cast<unsigned int>(std::strlen(narrow)));
  }
  process.getStdIn()->close();

  detail::OutputText out_text, err_text;
  const bool cut = !GatherOutput(process, out_text, err_text, forTrace, outputCap);
  if (cut) {
    RAS1_TRACE(RAS1_ERROR,
               "Output of command \"%s\" passed %zu bytes; cut there and the command ended\n",
               line.c_str(), outputCap);
    process.terminate();
  }
  bool waited = process.wait(&exitCode);
  process.getStdOut()->close();
  process.getStdErr()->close();
  // What the trace lines below show of the output (masked, its tail), while it is still bytes.
  const uint32_t shown_level = exitCode != 0 ? RAS1_ERROR : RAS1_DETAIL;
  const bool shown = !cut && waited && (::qfn::RAS1_Level(&RAS1__EPB_) & shown_level) != 0;
  const std::string out_shown = shown ? ForTrace(forTrace, out_text.bytes()) : std::string();
  const std::string err_shown = shown ? ForTrace(forTrace, err_text.bytes()) : std::string();
  out = out_text.take();
  err = err_text.take();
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
               out_shown.c_str());
    RAS1_TRACE(RAS1_ERROR, "STDERR [%d characters] is: %s\n", static_cast<int>(err.length()),
               err_shown.c_str());
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Return code (%d) from command \"%s\"\n", exitCode, line.c_str());
    RAS1_TRACE(RAS1_DETAIL, "STDOUT [%d characters] is: %s\n", static_cast<int>(out.length()),
               out_shown.c_str());
    RAS1_TRACE(RAS1_DETAIL, "STDERR [%d characters] is: %s\n", static_cast<int>(err.length()),
               err_shown.c_str());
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
      RAS1_TRACE(RAS1_ERROR, "The JavaHome script [%s] failed or returned no value\n",
                 script_path.c_str());
    }
  } else {
    RAS1_TRACE(RAS1_ERROR, "The JavaHome location script [%s] was not found\n",
               script_path.c_str());
  }
  for (const char* name : {"JAVA_HOME", "JAVAHOME"}) {
    if (javaHome.length()) break;
    const char* value = std::getenv(name);
    if (!value || !*value) {
      RAS1_Printf(
          &RAS1__EPB_, __LINE__,
          "Checked for a Java location in %s, but that variable is not set in the environment.\n",
          name);
      continue;
    }
    std::string copy = value;
    if (fso_test(copy.data()) == 0) {
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Found a valid Java location in %s: \"%s\"\n", name,
                  copy.c_str());
      String found(copy.c_str());
      stripNewlineCharsFromOutput(found);
      javaHome = found;
    } else {
      RAS1_Printf(&RAS1__EPB_, __LINE__,
                  "The %s variable is set in the environment, but does not appear to reference a "
                  "valid Java location.\n",
                  name);
    }
  }
  return javaHome.length() > 0;
}

}  // namespace QPL
