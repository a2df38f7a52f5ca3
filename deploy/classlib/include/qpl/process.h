// QPL::Process: one child program with its standard streams on pipes, an environment
// built from the caller's, and a watcher thread that ends the child (and its whole process
// group) at the time-out.
//
// The command line is split into words by qfn::SplitCommandLine and run without a command
// interpreter. The time-out is the setting TIMEOUT in seconds (default 300; text that is
// not a number gives the default). A child ended at its time-out reports the exit code
// kTimedOutExitCode; a child ended by a signal reports 128 + the signal number.
//
// Use: construct, start, write to getStdIn and close it, read getStdOut and getStdErr
// while running, wait, read what is left and close the streams, destroy. The destructor
// waits for the watcher.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qpl/string.h"

namespace QPL {

class InputStream {
 public:
  virtual bool close() = 0;
  // Up to length bytes; the count read, or -1 at the end of the stream or on failure.
  virtual int read(void* buffer, unsigned int length) = 0;
  // One byte (0 to 255), or -1 at the end or on failure.
  virtual int read() = 0;

 protected:
  ~InputStream() = default;
};

class OutputStream {
 public:
  virtual bool close() = 0;
  // True when all length bytes were written.
  virtual bool write(const void* buffer, unsigned int length) = 0;

 protected:
  ~OutputStream() = default;
};

// The caller's end of a child's standard output or error.
class PipeInputStream final : public InputStream {
 public:
  PipeInputStream() = default;
  PipeInputStream(const PipeInputStream&) = delete;
  PipeInputStream& operator=(const PipeInputStream&) = delete;
  ~PipeInputStream();
  bool close() override;
  int read(void* buffer, unsigned int length) override;
  int read() override;
  // The pipe's descriptor (-1 when closed), for callers that wait on several pipes.
  int descriptor() const { return fd_; }
  void adopt(int fd);

 private:
  int fd_ = -1;
};

// The caller's end of a child's standard input.
class PipeOutputStream final : public OutputStream {
 public:
  PipeOutputStream() = default;
  PipeOutputStream(const PipeOutputStream&) = delete;
  PipeOutputStream& operator=(const PipeOutputStream&) = delete;
  ~PipeOutputStream();
  bool close() override;
  bool write(const void* buffer, unsigned int length) override;
  void adopt(int fd);

 private:
  int fd_ = -1;
};

class Process {
 public:
  static constexpr int kTimedOutExitCode = 128 + 9;  // ended with SIGKILL at the time-out

  explicit Process(const String& command);
  // environment: NAME=value overrides ending with a null entry, or null.
  Process(const String& command, const char** environment);
  // An account or credential cannot be honoured here: start then fails (traced) rather
  // than run the child as the caller unnoticed.
  Process(const String& command, const char** environment, String account, String credential);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  virtual ~Process();

  // Gives the child these descriptors as its standard input, output and error instead of
  // pipes (before start; the caller keeps and closes them). The pipe streams then stay
  // closed: a child whose output goes to files of the caller's choosing.
  void useStandardFiles(int in, int out, int err);

  bool start();
  bool running();
  // True when the child ended by itself within the time-out; its exit code in *exitCode.
  bool wait(int* exitCode);
  // Ends the child and its whole group now, as the time-out does: wait then reports
  // kTimedOutExitCode and false.
  void terminate();
  InputStream* getStdOut() { return &stdout_; }
  InputStream* getStdErr() { return &stderr_; }
  OutputStream* getStdIn() { return &stdin_; }

  int64_t timeoutMilliseconds() const { return timeout_ms_; }

  // Deletes the oldest file whose name starts with prefix in directory when there are at
  // least maximum of them (one file per call).
  static void pruneLogs(const char* directory, const char* prefix, int maximum);

 private:
  struct Record;

  void init(const String& command, const char** environment, const String& account,
            const String& credential);

  PipeInputStream stdout_;
  PipeInputStream stderr_;
  PipeOutputStream stdin_;
  String command_;
  std::vector<std::string> overrides_;
  bool credentials_given_ = false;
  int files_[3] = {-1, -1, -1};  // the child's standard descriptors when not pipes
  int64_t timeout_ms_ = 0;
  std::shared_ptr<Record> record_;
};

}  // namespace QPL
