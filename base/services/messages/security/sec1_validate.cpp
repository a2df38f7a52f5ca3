// The exported checks: arguments first, then the configured exit.
#include <cstring>
#include <string>

#include "qbs_trace.h"
#include "qbscore/qbstr.h"
#include "qbscore/sec1.h"
#include "sec1_anchor.h"
#include "sec1_exits.h"

using qbs::kTraceFlow;
using namespace qbs::sec;

#define SEC_ERROR(...) qbstrerr(QBS_TRACE_BLOCK_, __LINE__, __VA_ARGS__)

namespace {

// True once a character other than a blank is found, so null, "" and "  " are all absent.
bool present(const char* text) {
  if (!text) return false;
  for (; *text; ++text)
    if (*text != ' ') return true;
  return false;
}

// Requires at least one key. callDataReqExit builds strings from these pointers and lengths
// without checking them again, so a condition loosened here must be handled there.
bool keys_valid(const SEC1_keyparms_t* keys) {
  if (!keys || keys->count <= 0 || !keys->entries) {
    QBS_TRACE(kTraceFlow, "Keyparm is NULL or count = 0");
    return false;
  }
  for (int32_t i = 0; i < keys->count; ++i) {
    const SEC1_keyparm_t& key = keys->entries[i];
    if (!key.name || key.name_length <= 0 || (key.type != 0 && key.type != 1)) return false;
    // A type 1 key carries a number, and every number is acceptable, so only type 0 needs a check
    // of its value.
    if (key.type == 0 && (!key.text || key.text_length <= 0)) return false;
  }
  return true;
}

int32_t validate_data_or_request(int32_t kind, const char* user, const char* password, const char* application,
                                 const char* table, const SEC1_keyparms_t* keys) {
  const Anchor* a = anchor();
  if (!a) {
    SEC_ERROR("Unable to locate SEC1 Anchor");
    return SEC1_FAILED;
  }
  // Comes before the argument checks: with no exit configured, even a call without user, table or
  // keys is allowed.
  if ((kind == 1 ? a->request_mode : a->data_mode) == kNone) return SEC1_ALLOWED;
  // Only the user and the table are required. A null or blank password or application goes on to
  // the exit.
  if (!present(user) || !present(table)) {
    QBS_TRACE(kTraceFlow, "No userid/password or tablename specified for %s validation", kind == 1 ? "request" : "data");
    return SEC1_REFUSED;
  }
  if (!keys_valid(keys)) return SEC1_REFUSED;
  int32_t rc = callDataReqExit(kind, user, password, application, table, keys);
  QBS_TRACE(kTraceFlow, kind == 1 ? "Request exit status = %d" : "Data exit status = %d", rc);
  return rc;
}

}  // namespace

extern "C" {

// Here the arguments are checked before the mode is looked at, so a blank user is refused even
// when no exit is configured. callCmdExit then allows the call if the mode is kNone.
int32_t SEC1_Validate(int32_t function, int32_t operation, const char* user, const char* password, void*,
                      const char* command, const char* resource_class, const char* resource, char* message,
                      int32_t message_length, void*) {
  if (!anchor()) {
    SEC_ERROR("Unable to locate SEC1 Anchor");
    return SEC1_FAILED;
  }
  if (!present(user)) {
    QBS_TRACE(kTraceFlow, "No userid specified for validation");
    return SEC1_REFUSED;
  }
  // A null message is accepted with any length; a buffer that is given must hold at least the
  // terminator.
  if (message && message_length < 1) {
    QBS_TRACE(kTraceFlow, "Invalid msgbuf or msgbuflen specified");
    return SEC1_REFUSED;
  }
  // Clears the whole buffer and offers the exit one byte less: of 80 bytes it may use 79, and the
  // last zero ends the text. The length was checked above, so the cast cannot see a negative
  // value.
  if (message) std::memset(message, 0, static_cast<std::size_t>(message_length));
  const int32_t usable = message ? message_length - 1 : 0;
  if (function == SEC1_COMMAND) {
    if (!present(command)) {
      QBS_TRACE(kTraceFlow, "No command specified for command validation");
      return SEC1_REFUSED;
    }
    // Written before the exit runs, so it records the attempt and not the result. The trace is the
    // fallback when the message cannot be written.
    if (!write_message("QBS0009", 2, user, command))
      QBS_TRACE(kTraceFlow, "Command validation : user = %s, command = %s", user, command);
    return callCmdExit(SEC1_COMMAND, operation, user, password, command, nullptr, nullptr, message, usable);
  }
  if (function == SEC1_RESOURCE) {
    if (operation < 1 || operation > 3) {
      QBS_TRACE(kTraceFlow, "Invalid operation %d specified for resource validation", operation);
      return SEC1_REFUSED;
    }
    if (!present(resource)) {
      QBS_TRACE(kTraceFlow, "No resource specified for resource validation");
      return SEC1_REFUSED;
    }
    // A blank class is replaced by a default of exactly kClassMax characters, which therefore
    // passes the length check. The check applies to the caller's name, before mapping.
    std::string exit_class = present(resource_class) ? std::string(resource_class) : std::string("ZELRESCL");
    if (exit_class.size() > kClassMax) {
      QBS_TRACE(kTraceFlow, "Resource class specified %s exceeded maximum length of %d", exit_class.c_str(),
                static_cast<int>(kClassMax));
      return SEC1_REFUSED;
    }
    // The first exact match wins. Leaving the loop also keeps the mapped name from being mapped
    // again by a later entry.
    for (const ClassMapping& mapping : anchor()->class_map)
      if (mapping.caller == exit_class) {
        exit_class = mapping.exit;
        break;
      }
    return callCmdExit(SEC1_RESOURCE, operation, user, password, nullptr, exit_class.c_str(), resource, message,
                       usable);
  }
  QBS_TRACE(kTraceFlow, "Invalid function %d specified for validation", function);
  return SEC1_REFUSED;
}

int32_t SEC1_ValidateData(const char* user, const char* password, const char* application, const char* table,
                          const SEC1_keyparms_t* keys, void*) {
  return validate_data_or_request(0, user, password, application, table, keys);
}

int32_t SEC1_ValidateRequest(const char* user, const char* password, const char* application, const char* table,
                             const SEC1_keyparms_t* keys, void*) {
  return validate_data_or_request(1, user, password, application, table, keys);
}

// A non-null flags must point to at least three int32_t; each becomes 1 when that exit is
// configured and 0 when it is not. Null flags only test whether the anchor exists.
int32_t SEC1_QueryInfo(int32_t* flags) {
  const Anchor* a = anchor();
  if (!a) {
    SEC_ERROR("Unable to locate SEC1 Anchor");
    return SEC1_FAILED;
  }
  if (flags) {
    flags[0] = a->validation_mode != kNone;
    flags[1] = a->request_mode != kNone;
    flags[2] = a->data_mode != kNone;
  }
  return 0;
}

}  // extern "C"
