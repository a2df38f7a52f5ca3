/*
 * Runs the configured security exits and turns their answers into SEC1 results. Both entry
 * functions take the process-wide anchor, pick a branch by its mode, and either call a loaded
 * entry point inside a try block or start a program and wait for its exit status. Mode kNone
 * allows the request at once, while a missing anchor, an exit that is not loaded, a thrown
 * exception or a program that does not exit normally gives SEC1_FAILED. On the program path the
 * password first goes through the encode exit when one is named. Nonzero answers are traced.
 */
#include "sec1_exits.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "qbs_trace.h"
#include "qbscore/qbstr.h"
#include "qfn/path.h"
#include "sec1_anchor.h"

using qbs::kTraceDetail;

extern char** environ;

// A macro and not a function, so that __LINE__ and the trace block are those of the place that
// reports.
#define SEC_ERROR(...) qbstrerr(QBS_TRACE_BLOCK_, __LINE__, __VA_ARGS__)

namespace qbs::sec {

namespace {

// An exit status taken with WEXITSTATUS lies in 0 to 255, so -1 cannot be mistaken for an answer
// of the program.
constexpr int32_t kRunFailed = -1;

// Null, "" and "   " all count as blank; a tab or any other character counts as text.
bool blank_or_empty(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

// Tests for null before building the string, since std::string must not be built from a null
// pointer. Blank text shrinks to "", which still fills its argument position.
std::string or_empty(const char* text) { return blank_or_empty(text) ? std::string() : std::string(text); }

// Starts the program with the arguments (no command interpreter) and waits:
// its exit status, or kRunFailed when it could not run to an exit.
int32_t run_program(const std::string& program, const std::vector<std::string>& arguments) {
  // argv holds bare pointers into this string and into the caller's arguments, so both must live
  // until the spawn call returns.
  const std::string path = qfn::NativePath(program);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, so rc is what gets reported. It
  // takes the path as given, with no search through PATH, and the program inherits this process's
  // environment.
  int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    SEC_ERROR("Unable to start exit program %s, errno = %d", path.c_str(), rc);
    return kRunFailed;
  }
  int status = 0;
  // A signal can interrupt the wait before the child ends; only then is the wait repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kRunFailed;
  }
  // A program ended by a signal has no exit status, so it counts as a failed run and not as an
  // answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : kRunFailed;
}

// Only 0, 4 and 12 have results of their own. An answer of 8, or a negative one from an entry
// point, becomes SEC1_OTHER.
int32_t map_answer(int32_t answer) {
  switch (answer) {
    case 0:
      return SEC1_ALLOWED;
    case 4:
      return SEC1_REFUSED;
    case 12:
      return SEC1_FAILED;
    default:
      return SEC1_OTHER;
  }
}

// The message and trace of an exception inside an exit.
void report_violation(const std::string& entry_name) {
  write_message("QBS0007", 1, entry_name.c_str());
}

// Runs the encode exit; false (after reporting) when it cannot give a password.
bool encode_password(const Anchor& a, const char* password, std::size_t size, std::string* encoded) {
  // An exit that is named but not loaded stops the check, so the password is not handed on
  // unencoded.
  if (!a.encode_exit) {
    SEC_ERROR("User encode routine defined but cannot be loaded. Validation failed.");
    return false;
  }
  // The exit is told this size and writes its result here. The size must be at least 1, because
  // the last byte is overwritten with a zero below.
  std::vector<char> output(size, '\0');
  int32_t answer = 0;
  try {
    answer = a.encode_exit(password ? password : "", output.data(), static_cast<int32_t>(size));
  } catch (...) {
    report_violation(a.encode_name);
    SEC_ERROR("Program violation detected in user defined encode exit %s", a.encode_name.c_str());
    return false;
  }
  if (answer != 0) {
    SEC_ERROR("Encoding of password failed. rc = %d", answer);
    return false;
  }
  output.back() = '\0';  // an exit that fills the buffer still gives a terminated text
  *encoded = output.data();
  return true;
}

}  // namespace

// The message buffer and its usable length reach only an entry point. A program gets no buffer, so
// in that mode the message stays as the caller left it.
int32_t callCmdExit(int32_t function, int32_t operation, const char* user, const char* password, const char* command,
                    const char* resource_class, const char* resource, char* message, int32_t usable_length) {
  const Anchor* a = anchor();
  if (!a) {
    SEC_ERROR("Unable to locate SEC1 Anchor");
    return SEC1_FAILED;
  }
  int32_t answer = 0;
  switch (a->validation_mode) {
    case kNone:
      return SEC1_ALLOWED;
    case kEntryPoint:
      if (!a->command_exit) {
        SEC_ERROR("Validation exit specified but cannot be loaded");
        return SEC1_FAILED;
      }
      try {
        answer = a->command_exit(function, operation, user, password, nullptr, command, resource_class, resource,
                                 message, usable_length, nullptr);
      } catch (...) {
        report_violation(a->command_name);
        SEC_ERROR("Program violation detected in user defined exit %s.", a->command_name.c_str());
        return SEC1_FAILED;
      }
      break;
    case kProgram: {
      std::string password_argument;
      // A blank password skips the encode exit and is passed as an empty argument.
      if (!blank_or_empty(password)) {
        if (a->encode_name.empty()) {
          password_argument = password;
        } else if (!encode_password(*a, password, 256, &password_argument)) {
          return SEC1_FAILED;
        }
      }
      // The program reads its arguments by position, nine after its path, so absent values are
      // sent as "" and not dropped. The fifth is always empty, matching the null in the entry
      // point call above.
      answer = run_program(a->command_name, {std::to_string(function), std::to_string(operation), user ? user : "",
                                             password_argument, "", or_empty(command), or_empty(resource_class),
                                             or_empty(resource), ""});
      // Must come before map_answer, which would turn -1 into SEC1_OTHER instead of SEC1_FAILED.
      if (answer == kRunFailed) return SEC1_FAILED;
      break;
    }
    default:
      SEC_ERROR("Invalid exit type");
      return SEC1_FAILED;
  }
  const int32_t result = map_answer(answer);
  if (answer != 0) {
    if (function == SEC1_COMMAND)
      QBS_TRACE(kTraceDetail, "Command validation failed. user = %s, command = %s, rc = %d", user,
                command ? command : "", answer);
    else
      QBS_TRACE(kTraceDetail, "Resource validation failed. user = %s, oper = %d, class = %s, resource = %s, rc = %d",
                user, operation, resource_class ? resource_class : "", resource ? resource : "", answer);
  }
  return result;
}

// Kind 1 selects the request exit's mode, entry point and name; any other kind selects those of
// the data exit. An entry point gets the key structure itself, a program gets each key as one
// "name=value" argument.
int32_t callDataReqExit(int32_t kind, const char* user, const char* password, const char* application,
                        const char* table, const SEC1_keyparms_t* keys) {
  const Anchor* a = anchor();
  if (!a) {
    SEC_ERROR("Unable to locate SEC1 Anchor");
    return SEC1_FAILED;
  }
  const char* kind_name = kind == 1 ? "request" : "data";
  const int32_t mode = kind == 1 ? a->request_mode : a->data_mode;
  const SEC1_data_exit_t entry = kind == 1 ? a->request_exit : a->data_exit;
  const std::string& name = kind == 1 ? a->request_name : a->data_name;
  int32_t answer = 0;
  switch (mode) {
    case kNone:
      return SEC1_ALLOWED;
    case kEntryPoint:
      if (!entry) {
        SEC_ERROR("Validation exit (%s) specified but cannot be loaded", kind_name);
        return SEC1_FAILED;
      }
      try {
        answer = entry(user, password, application, table, keys, nullptr);
      } catch (...) {
        report_violation(name);
        SEC_ERROR("Program violation detected in user defined %s exit %s.", kind_name, name.c_str());
        return SEC1_FAILED;
      }
      break;
    case kProgram: {
      std::string password_argument = password ? password : "";
      // With an encode exit named, it runs here even for a blank or null password, unlike in
      // callCmdExit.
      if (!a->encode_name.empty() && !encode_password(*a, password, 512, &password_argument)) return SEC1_FAILED;
      std::vector<std::string> arguments = {user ? user : "", password_argument, application ? application : "",
                                            table ? table : ""};
      // Null keys add no arguments. Names and texts are taken by their lengths and need no
      // terminator: a type 1 key "ID" with number 42 becomes "ID=42". The pointers and lengths
      // must be valid already; keys_valid checks them for the exported calls.
      for (int32_t i = 0; keys && i < keys->count; ++i) {
        const SEC1_keyparm_t& key = keys->entries[i];
        std::string argument(key.name, static_cast<std::size_t>(key.name_length));
        argument += '=';
        argument += key.type == 1 ? std::to_string(key.number)
                                  : std::string(key.text, static_cast<std::size_t>(key.text_length));
        arguments.push_back(argument);
      }
      answer = run_program(name, arguments);
      if (answer == kRunFailed) return SEC1_FAILED;
      break;
    }
    default:
      SEC_ERROR("Invalid exit type");
      return SEC1_FAILED;
  }
  if (answer != 0)
    QBS_TRACE(kTraceDetail, "Validation (%s) failed. user = %s appl = %s table = %s rc = %d", kind_name, user,
              application ? application : "NULL", table, answer);
  return map_answer(answer);
}

}  // namespace qbs::sec
