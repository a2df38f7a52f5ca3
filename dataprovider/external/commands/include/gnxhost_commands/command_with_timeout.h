// One run of a command line, waited for no longer than a time-out. A local command is
// started and read on the caller's thread; one that runs past its time goes on to a thread
// of its own, which reads it to its end and reaps it. A remote command runs on a thread of
// its own.
//
// Calling order: construct, runCommand once, then by its result:
//   0   the run ended; read getExitCode and getNextOutputLine, then delete the object;
//   1   the time-out passed and the command goes on running (it is never stopped); hand
//       the object to a CommandWithTimeoutList, which deletes it once it has finished;
//   -1  the command did not run or ended without an exit code; getStatus says why;
//       delete the object.
// A local command's standard output and standard error are captured together; its
// standard input is empty. A remote command is run by its owner.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "gnxhost_runtime/ptr_vector.h"
#include "gnxhost_runtime/string_buffer.h"
#include "gnxhost_runtime/string_hashtable.h"
#include "qth/pthread.h"

namespace gnxhost {

// The largest output one command may have in bytes (GNX_DP_COMMAND_OUTPUT_MAX); a run whose
// output needs more fails. Remote runs keep the same ceiling.
int32_t CommandOutputLimit();

// Runs a command remotely on the command's thread (the SSH connector).
class CommandOwner {
 public:
  virtual ~CommandOwner() = default;
  // 0 on success, when *output receives the command's output as text allocated with
  // malloc, which the caller frees; any other value is the failure's code.
  virtual int32_t executeScript(StringBuffer& command, char** output) = 0;
};

class CommandWithTimeout {
 public:
  // States of a run (getStatus).
  static constexpr int32_t kNotStarted = 0;
  static constexpr int32_t kRunning = 1;
  static constexpr int32_t kFailed = 3;
  static constexpr int32_t kLaunchFailed = 4;
  static constexpr int32_t kNotFound = 5;
  static constexpr int32_t kAccessDenied = 6;
  static constexpr int32_t kCompleted = 7;

  // environment_block: "NAME=value" texts, each NUL-terminated, closed by one more NUL; it is
  // copied. Without one the command gets the host's environment. A remote command keeps the
  // block but does not use it.
  CommandWithTimeout(const char* command, int32_t timeout_seconds);
  CommandWithTimeout(const char* command, int32_t timeout_seconds, const char* environment_block);
  CommandWithTimeout(CommandOwner* owner, const char* command, int32_t timeout_seconds);
  CommandWithTimeout(CommandOwner* owner, const char* command, int32_t timeout_seconds,
                     const char* environment_block);
  // Only once the command's thread has ended.
  virtual ~CommandWithTimeout();
  CommandWithTimeout(const CommandWithTimeout&) = delete;
  CommandWithTimeout& operator=(const CommandWithTimeout&) = delete;

  int32_t runCommand();
  // -1 until known; a signal death gives 128 plus the signal number.
  int32_t getExitCode() const { return exit_code_; }
  // Copies the next line that is not empty, or a piece of length - 1 characters of it, into
  // buffer; null at the end of the output. A carriage return before the newline stays.
  char* getNextOutputLine(char* buffer, int32_t length);
  int32_t getStatus();
  void setStatus(int32_t status);
  const char* getCommand() const { return command_.get(); }
  // Null until the run has ended.
  const char* getOutput() const { return output_.get(); }

  // Wakes the caller waiting in runCommand.
  void signal();
  // The body of the command's thread.
  void threadMain();
  // Waits for the command's thread to end and releases it.
  void join();

  // A new block (free it with free) of the host's environment without the table's names,
  // then the table's name=value entries (values are texts); null when it would be empty.
  // Settings stored enciphered are left out unless the command (when given) names them.
  static char* buildEnvString(const StringHashtable* table, const char* command = nullptr);
  // Appends text to a block that grows by 4192 bytes at a time; starts one when *block is
  // null. When memory runs out the text is not added and the block is dropped.
  static void addVarToWinEnv(char** block, int32_t* capacity, int32_t* used, const char* text);

 private:
  struct FreeText {
    void operator()(char* text) const { std::free(text); }
  };
  using Text = std::unique_ptr<char, FreeText>;

  struct LocalRun;
  using Deadline = std::chrono::steady_clock::time_point;

  // Resets the results of a run about to start.
  void beginRun();
  void runRemote();
  // Starts the local process; false, with the status saying why, when it did not start.
  bool startLocal();
  // Reads the output to its end (then closes the pipe); with a deadline, false once it
  // passes first.
  bool readLocalOutput(const Deadline* deadline);
  // Reaps the ended output's process and keeps the results; with a deadline, false when
  // the process goes on past it (or its end cannot be waited for with one).
  bool endLocal(const Deadline* deadline);
  void finishLocal(Text buffer, int32_t used, int32_t exit_code);

  int32_t status_ = kNotStarted;
  int32_t exit_code_ = -1;
  int32_t timeout_seconds_;
  Text command_;
  Text output_;
  const char* read_position_ = nullptr;
  qth::pthread_t thread_ = 0;
  bool thread_started_ = false;
  qth::pthread_cond_t completion_ = 0;
  qth::pthread_mutex_t command_lock_ = nullptr;
  qth::pthread_mutex_t status_lock_ = nullptr;
  bool completed_ = false;  // under command_lock_: the thread has signalled
  Text environment_block_;
  CommandOwner* owner_;  // not owned
  std::unique_ptr<LocalRun> local_;  // from its start until it has been reaped
};

// Commands that ran into their time-out, waiting to be deleted once they end. It has no
// lock: one thread at a time adds entries and cleans up. Deleting the list leaves the
// commands still in it alone.
class CommandWithTimeoutList : public PtrVector {
 public:
  CommandWithTimeoutList() = default;
  ~CommandWithTimeoutList() override = default;

  // Deletes the listed commands whose status is failed or completed; keeps the others in
  // their order.
  void cleanupFinishedCommands();
};

}  // namespace gnxhost
