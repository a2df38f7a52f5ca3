// Console commands: validation, "DP_CONTROL" scheduling and results, the SHOW reply.
#include "xdpudp/console_commands.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "runtime_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/console_area_hold.h"
#include "xdpudp/files.h"
#include "xdpudp/lookups.h"
#include "xdpudp/messages.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

// Takes one console command line from an action entry, splits and validates it, and answers it on
// the spot where no server is needed. Other commands go through the shared console control area, a
// single slot whose CommandStatus means busy while it is pending and otherwise carries the
// server's status. That status is then looked up in per-command tables, which give the result
// message and the final ActionStatus. The caller's thread blocks while it waits for the slot and,
// except for SHUTDOWN, for the outcome. The rest builds the SHOW reply, walking an application's
// tables, sources and attributes under their locks into a self-growing text.
RAS1_EPB console_trace = {"console_commands", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// The position of a name is its command number, so the order must follow the QAVP_CON_ values. A
// name left out at the end would still compile, but would leave a null pointer that the validation
// hands to strcmp.
constexpr const char* kCommands[QAVP_CON_NOT_A_COMMAND] = {
    "GETPORT",  "CHECK",    "DELETE", "IMPORT",   "REFRESH",  "SHOW",     "LIST",
    "SHUTDOWN", "PING",     "ACCEPT", "TRAPCNFG", "SET",      "LOADCOMM", "LOADNAME",
    "LOADLIST", "VALIDATE", "UNPACK", "GENERATE", "GETDPTYPE"};

constexpr int kNotSupportedMessage = 6;
constexpr int kShutdownMessage = 18;
constexpr const char* kNoParameter = "Required input parameter file name not specified";
// Must differ from each real ActionStatus in the tables, because ApplyResult compares against it
// to decide whether to overwrite.
constexpr int kNoReplacement = 1000;  // the table's "leave ActionStatus" mark

// One row of the result table: the console command server's status, the message of the
// result, and the ActionStatus it sets (kNoReplacement: none).
struct ResultRow {
  int status;  // -1: any other status
  int message;
  int actionStatus;
};

// The -1 row has to stay last in each table: ApplyResult starts from the last row without looking
// at its status. For DELETE, status 4 gives message 13, while an unlisted 7 falls to message 14.
constexpr ResultRow kDeleteRows[] = {{0, 17, kNoReplacement},
                                     {3, 13, kNoReplacement},
                                     {4, 13, kNoReplacement},
                                     {21, 116, 13},
                                     {-1, 14, kNoReplacement}};
// Messages 20 and 21 are the two that ApplyResult fills with the parameter; renumbering them here
// means changing its test too.
constexpr ResultRow kImportRows[] = {{0, 20, kNoReplacement},
                                     {4, 21, kNoReplacement},
                                     {5, 34, kNoReplacement},
                                     {6, 35, kNoReplacement},
                                     {8, 43, kNoReplacement},
                                     {12, 50, kNoReplacement},
                                     {15, 67, 5},
                                     {16, 69, 13},
                                     {17, 71, 9},
                                     {18, 73, kNoReplacement},
                                     {19, 77, 13},
                                     {20, 79, kNoReplacement},
                                     {21, 85, 13},
                                     {-1, 22, kNoReplacement}};
constexpr ResultRow kRefreshRows[] = {{0, 27, kNoReplacement},
                                      {3, 23, kNoReplacement},
                                      {6, 35, kNoReplacement},
                                      {8, 43, kNoReplacement},
                                      {12, 50, kNoReplacement},
                                      {15, 68, 5},
                                      {16, 70, 13},
                                      {17, 72, 9},
                                      {18, 74, kNoReplacement},
                                      {19, 78, 13},
                                      {20, 80, kNoReplacement},
                                      {21, 86, 13},
                                      {-1, 24, kNoReplacement}};
// Unlike in the other tables, the fallback row sets an ActionStatus, so an unlisted status such as
// 12 ends as 13 and not as 0.
constexpr ResultRow kTrapRows[] = {
    {0, 45, kNoReplacement}, {10, 44, 5}, {11, 47, 13}, {-1, 46, 13}};
constexpr ResultRow kLoadCommRows[] = {
    {0, 52, kNoReplacement}, {10, 51, 5}, {-1, 53, kNoReplacement}};
constexpr ResultRow kLoadNameRows[] = {
    {0, 55, kNoReplacement}, {10, 54, 5}, {-1, 56, kNoReplacement}};
constexpr ResultRow kLoadListRows[] = {
    {0, 58, kNoReplacement}, {10, 57, 5}, {60, 60, kNoReplacement}, {-1, 59, kNoReplacement}};

// The rows are pointed to, not copied, so the table has to outlive this entry; the constant arrays
// above do.
struct CommandResults {
  int command;
  const ResultRow* rows;
  size_t count;
  const char* completion;  // the error-level trace of its completion
};

// Takes the array by reference so that the row count comes from its type and cannot drift when
// rows are added.
template <size_t N>
constexpr CommandResults Results(int command, const ResultRow (&rows)[N], const char* trace) {
  return {command, rows, N, trace};
}

// A command without an entry here, such as PING, gets no message from ApplyResult and keeps the
// empty result text. Each completion text must take exactly one int, the server's status.
const CommandResults kResults[] = {
    Results(QAVP_CON_DELETE, kDeleteRows,
            "Take Action command Control Delete completed with status: %d\n"),
    Results(QAVP_CON_IMPORT, kImportRows,
            "Take Action command Control Import completed with status: %d\n"),
    Results(QAVP_CON_REFRESH, kRefreshRows,
            "Take Action command Control Refresh completed with status: %d\n"),
    Results(QAVP_CON_TRAPCNFG, kTrapRows,
            "Take Action command Control Trapcnfg completed with status: %d\n"),
    Results(QAVP_CON_LOADCOMM, kLoadCommRows,
            "Take Action command Control LoadComm completed with status: %d\n"),
    Results(QAVP_CON_LOADNAME, kLoadNameRows,
            "Take Action command Control LoadName completed with status: %d\n"),
    Results(QAVP_CON_LOADLIST, kLoadListRows,
            "Take Action command Control LoadList completed with status: %d\n"),
};

// Replaces the text and its length together under the entry's lock, so the caller must not hold
// that lock. The old result is freed before the copy, so the new text must not point into it. Text
// beyond kConsoleResultLength characters is cut.
void SetResultText(ActionEntry* entry, const char* text) {
  BSS1_GetLock(&entry->EntryLock);
  QAV0_FreeStorage(&entry->ActionResult);
  entry->ActionResult = static_cast<char*>(QAV0_GetStorage(xdpudp::kConsoleResultLength + 1));
  if (entry->ActionResult != nullptr) {
    snprintf(entry->ActionResult, xdpudp::kConsoleResultLength + 1, "%s", text);
    // Measured on the stored copy, because the source may have been longer than what was kept.
    entry->ActionResultLength = static_cast<int32_t>(strlen(entry->ActionResult));
  } else {
    entry->ActionResultLength = 0;
  }
  BSS1_ReleaseLock(&entry->EntryLock);
}

// The buffer starts out zeroed, so the result is an empty text if the message service writes
// nothing.
void SetResultMessage(ActionEntry* entry, int number, const char* insert) {
  char text[xdpudp::kConsoleResultLength + 1] = {};
  QAVP_ICU_GetMessage_srcc(text, sizeof(text), number, insert);
  SetResultText(entry, text);
}

bool Stopping(const DP_Anchor* anchor) {
  return anchor->ShutdownInProgress != 0 || anchor->JobTermination != 0;
}

// Waits while a command is pending, in steps of one second; false when the provider
// stops or the bound passes.
bool WaitWhilePending(DP_Anchor* anchor, ConsoleControlArea* area) {
  // The deadline is fixed once, so the bound covers the whole wait and not each step. The status
  // is tested before the stop flags, so a command that has already finished counts as finished
  // even during a shutdown.
  time_t deadline = xdpudp::ClockSeconds() + xdpudp::kConsoleWaitSeconds;
  while (area->CommandStatus == kConsoleCommandPending) {
    if (Stopping(anchor) || xdpudp::ClockSeconds() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(xdpudp::kConsolePollMs));
  }
  return true;
}

// Drops leading blanks only; trailing blanks and tabs stay. A start position at the end of the
// text, or nothing but blanks after it, gives an empty string.
std::string Trimmed(const std::string& text, size_t from) {
  size_t begin = text.find_first_not_of(' ', from);
  return begin == std::string::npos ? std::string() : text.substr(begin);
}

// The command word and its parameter; a parameter in single quotes is the text between
// them.
void SplitCommandLine(const std::string& line, std::string* command, std::string* parameter) {
  // For " import 'my file' x" the command is "import" and the parameter is "my file"; whatever
  // follows the closing quote is dropped. Without a closing quote the parameter keeps its opening
  // one. The command word keeps its case here.
  std::string text = Trimmed(line, 0);
  size_t blank = text.find(' ');
  *command = text.substr(0, blank);
  *parameter = blank == std::string::npos ? std::string() : Trimmed(text, blank);
  if (!parameter->empty() && (*parameter)[0] == '\'') {
    size_t close = parameter->find('\'', 1);
    if (close != std::string::npos) *parameter = parameter->substr(1, close - 1);
  }
}

// DELETE, IMPORT and REFRESH: by the parameter, else by the metafile directory's full name.
ApplicationEntry* FindApplication(DP_Anchor* anchor, const std::string& parameter,
                                  bool* qualified) {
  *qualified = QAV0_IsThisFullyQualifiedName(parameter.c_str());
  // The name is tried as typed first. Only an unqualified name gets a second try, with MetaPath
  // put in front, since a qualified one would gain nothing from it.
  ApplicationEntry* found = QAVP_CheckApplicationExistence(anchor, parameter.c_str());
  if (found != nullptr || *qualified) return found;
  char* full = QAV0_ConstructFullyQualifiedName(anchor->MetaPath, parameter.c_str());
  if (full == nullptr) return nullptr;
  found = QAVP_CheckApplicationExistence(anchor, full);
  // The constructed name belongs to this function and is needed for the lookup only.
  QAV0_FreeStorage(&full);
  return found;
}

// True when the request is answered without the server.
bool AnsweredBeforeServer(DP_Anchor* anchor, ActionEntry* entry, int command,
                          const std::string& parameter) {
  // These get the same "not supported" message as an unknown word, although SHOW and LIST are
  // valid names in the command table.
  if (command == QAVP_CON_SHOW || command == QAVP_CON_LIST || command == QAVP_CON_NOT_A_COMMAND) {
    RUNTIME_ERROR(console_trace, "*****Take Action command %d not supported or invalid\n", command);
    entry->ActionStatus = -1;
    SetResultMessage(entry, kNotSupportedMessage, nullptr);
    return true;
  }
  // LOADLIST needs a file name too, but it leaves at the next test because its parameter is not
  // looked up as an application.
  bool needsFile = command == QAVP_CON_DELETE || command == QAVP_CON_IMPORT ||
                   command == QAVP_CON_REFRESH || command == QAVP_CON_LOADLIST;
  if (needsFile && parameter.empty()) {
    RUNTIME_ERROR(console_trace, "*****Take Action command parameter file not specified\n");
    entry->ActionStatus = -1;
    SetResultText(entry, kNoParameter);
    return true;
  }
  if (command != QAVP_CON_DELETE && command != QAVP_CON_IMPORT && command != QAVP_CON_REFRESH)
    return false;
  bool qualified = false;
  ApplicationEntry* application = FindApplication(anchor, parameter, &qualified);
  const char* kind = qualified ? "metafile" : "application";
  // DELETE and REFRESH need an application that exists, IMPORT one that does not. The message
  // numbers 13, 23 and 21 are the ones the result tables also use, but ActionStatus is set here
  // directly because ApplyResult is not reached.
  if (application == nullptr && command != QAVP_CON_IMPORT) {
    bool del = command == QAVP_CON_DELETE;
    SetResultMessage(entry, del ? 13 : 23, nullptr);
    entry->ActionStatus = 13;
    RUNTIME_ERROR(console_trace, "Requested %s %s <%s> not defined to %s DP\n",
                  del ? "Delete" : "Refresh", kind, parameter.c_str(), anchor->DPtypeName);
    return true;
  }
  if (application != nullptr && command == QAVP_CON_IMPORT) {
    SetResultMessage(entry, 21, parameter.c_str());
    entry->ActionStatus = 13;
    RUNTIME_ERROR(console_trace, "Requested Import application <%s> already defined to %s DP\n",
                  parameter.c_str(), anchor->DPtypeName);
    return true;
  }
  return false;
}

// Expects the server's status in entry->ActionStatus and replaces it with the final one. For
// IMPORT, status 15 gives message 67 and ActionStatus 5; status 4 gives message 21 with the
// parameter inserted, and ActionStatus 0.
void ApplyResult(ActionEntry* entry, int command, const std::string& parameter) {
  bool replaced = false;
  for (const CommandResults& results : kResults) {
    if (results.command != command) continue;
    // Kept aside because ActionStatus may be overwritten before the completion trace, which
    // reports the server's own value.
    int status = entry->ActionStatus;
    const ResultRow* row = &results.rows[results.count - 1];
    for (size_t i = 0; i + 1 < results.count; ++i)
      if (results.rows[i].status == status) row = &results.rows[i];
    bool inserted = command == QAVP_CON_IMPORT && (row->message == 20 || row->message == 21);
    SetResultMessage(entry, row->message, inserted ? parameter.c_str() : nullptr);
    if (row->actionStatus != kNoReplacement) {
      entry->ActionStatus = row->actionStatus;
      replaced = true;
    }
    RUNTIME_ERROR(console_trace, results.completion, status);
  }
  // A positive status that no row replaced becomes 0, and the outcome is then told by the message
  // alone: DELETE with status 3 ends as message 13 and ActionStatus 0. Negative values stay, and
  // the flag protects a 5, 9 or 13 that a row has just set.
  if (!replaced && entry->ActionStatus > 0) entry->ActionStatus = 0;
}

}  // namespace

namespace xdpudp {

// Returns an unpublished area, or null without storage. It should be published only after this
// returns, when its locks are ready. ConsoleBuffer, Holds and CommandStatus are not set here, so
// their start values rest on what QAV0_GetStorage delivers.
ConsoleControlArea* CreateConsoleControlArea() {
  auto* area = static_cast<ConsoleControlArea*>(QAV0_GetStorage(sizeof(ConsoleControlArea)));
  if (area == nullptr) return nullptr;
  QAV0_InitializeMutex(&area->CCAmutex);
  QAV0_InitializeCondVar(&area->CCAcondition);
  BSS1_InitializeLock(&area->EntryLock);
  area->ConsoleBufferLength = kConsoleBufferLength;
  area->ClockAheadMs = 0;
  return area;
}

// Call it after WithdrawConsoleControlArea has returned: a command that still holds the area would
// otherwise lock a destroyed mutex. A buffer left in the area is freed along with it.
void ReleaseConsoleControlArea(ConsoleControlArea* area) {
  if (area == nullptr) return;
  QAV0_FreeStorage(&area->ConsoleBuffer);
  qth::pthread_cond_destroy(&area->CCAcondition);
  qth::pthread_mutex_destroy(&area->CCAmutex);
  BSS1_DestroyLock(&area->EntryLock);
  QAV0_FreeStorage(&area);
}

}  // namespace xdpudp

// Converts the caller's text to upper case in place, so it must be writable; pass a copy to keep
// the original. The whole word has to match, so abbreviations are not commands, and null counts as
// no command.
int QAVP_ValidateConsoleCommand(char* text) {
  if (text == nullptr) return QAVP_CON_NOT_A_COMMAND;
  QAV0_ConvertStringToUpper(text, 0);
  for (int i = 0; i < QAVP_CON_NOT_A_COMMAND; ++i)
    if (strcmp(text, kCommands[i]) == 0) return i;
  return QAVP_CON_NOT_A_COMMAND;
}

void QAVP_ICU_GetMessage_srcc(char* buffer, int size, int number, const char* insert) {
  if (buffer == nullptr || size <= 0) return;
  // Number 0 does not go to the message catalog; it yields a bare newline.
  if (number == 0) {
    snprintf(buffer, static_cast<size_t>(size), "\n");
    return;
  }
  QAV0_NLS2_Message(QAV_MSG_SOCKET, buffer, static_cast<size_t>(size), number, insert, nullptr,
                    nullptr, nullptr, nullptr);
}

void QAVP_ShowConsoleMessage(int number, const char* insert) {
  char text[256] = {};
  // The console's code page is the local one (UTF-8): no switch is needed here.
  if (number != 0)
    QAV0_NLS2_Message(QAV_MSG_CONSOLE, text, sizeof(text), number, insert, nullptr, nullptr,
                      nullptr, nullptr);
  // Number 0 prints an empty line, since the buffer was zeroed. The "%s" keeps percent signs in a
  // message from being read as formats, and the flush shows the line at once even when stdout is a
  // pipe.
  printf("%s\n", text);
  fflush(stdout);
}

// Returns with the outcome in ActionStatus and ActionResult, except for an empty parameter, which
// leaves the entry untouched. It can block for two bounded waits, one until the slot is free and
// one until the server is done.
void QAVP_ScheduleRunConsoleCommand(DP_Anchor* anchor, ActionEntry* entry) {
  if (entry->ActionParm == nullptr || entry->ActionParm[0] == '\0') {
    RUNTIME_ERROR(console_trace, "*****No parameters supplied for Take Action command\n");
    return;
  }
  // The hold keeps the area while the command uses it, should the server end meanwhile.
  xdpudp::ConsoleAreaHold hold(anchor);
  ConsoleControlArea* area = hold.get();
  if (area == nullptr) {
    // No console command server runs: nothing could take the command.
    RUNTIME_ERROR(console_trace,
                  "*****No console control area for %s DP, Take Action command "
                  "not run\n",
                  anchor->DPtypeName);
    entry->ActionStatus = -1;
    SetResultMessage(entry, kNotSupportedMessage, nullptr);
    return;
  }
  // Clears the result of an earlier run, which would otherwise remain for commands that produce no
  // message.
  SetResultText(entry, "");
  std::string line(entry->ActionParm);
  // Cut to one byte less than the buffer, which leaves room for the terminator.
  if (line.size() >= static_cast<size_t>(kConsoleBufferLength))
    line.resize(kConsoleBufferLength - 1);
  std::string commandWord;
  std::string parameter;
  SplitCommandLine(line, &commandWord, &parameter);
  // Validation changes its argument, so it works on a copy. The server receives the line as typed,
  // quotes and case included.
  std::string upper = commandWord;
  int command = QAVP_ValidateConsoleCommand(upper.data());
  if (AnsweredBeforeServer(anchor, entry, command, parameter)) return;
  // The result is set before the hand-over because a shutdown is not waited for; message 18 and
  // status 0 then stand, unless a later step fails and sets -1.
  if (command == QAVP_CON_SHUTDOWN) {
    entry->ActionStatus = 0;
    SetResultMessage(entry, kShutdownMessage, nullptr);
  }
  // Obtained before the slot is claimed, so that a lack of storage does not leave the area marked
  // pending.
  auto* buffer = static_cast<char*>(QAV0_GetStorage(kConsoleBufferLength));
  if (buffer == nullptr) {
    entry->ActionStatus = -1;
    return;
  }
  // Copies the characters without a terminator; the zero behind them has to come from the storage
  // itself.
  memcpy(buffer, line.data(), line.size());
  // Another command may still occupy the slot. The buffer has not been handed over yet, so giving
  // up means freeing it here.
  if (!WaitWhilePending(anchor, area)) {
    QAV0_FreeStorage(&buffer);
    entry->ActionStatus = -1;
    return;
  }
  // The pending mark, the origin and the buffer change under one mutex, so a server that takes it
  // sees a complete request. The mark is set before the signal, so a server that was not yet
  // waiting can still find the command by its status.
  qth::pthread_mutex_lock(&area->CCAmutex);
  area->CommandStatus = kConsoleCommandPending;
  area->OrigType = anchor->DPtype;
  char* previous = area->ConsoleBuffer;
  area->ConsoleBuffer = buffer;
  // Wiped so that the address of an earlier request is not carried into this one.
  memset(&area->ClientAddress, 0, sizeof(area->ClientAddress));
  area->ConsoleBufferLength = kConsoleBufferLength;
  qth::pthread_cond_signal(&area->CCAcondition);
  qth::pthread_mutex_unlock(&area->CCAmutex);
  // The server takes each buffer out of the area; one still there was never taken.
  QAV0_FreeStorage(&previous);
  if (command == QAVP_CON_SHUTDOWN) return;
  std::this_thread::yield();
  // Pending has ended once the server stores its status. On a timeout or stop the entry gets -1
  // with an empty text, and the buffer is not freed, because it now belongs to the area.
  if (!WaitWhilePending(anchor, area)) {
    entry->ActionStatus = -1;
    return;
  }
  // Must come before ApplyResult, which reads the server's status from the entry.
  entry->ActionStatus = area->CommandStatus;
  RUNTIME_DETAIL(console_trace, "Console command return status %d\n", entry->ActionStatus);
  ApplyResult(entry, command, parameter);
}

namespace {

// The caller appends the TTL: type 'P' with 300 gives "Poll Data TTL=300", and an unknown type
// leaves the bare number.
const char* TableLabel(char type) {
  switch (type) {
    case 'P':
      return "Poll Data TTL=";
    case 'E':
      return "Event-Data TTL=";
    case 'S':
      return "Sample Data TTL=";
    case 'K':
      return "Key Data TTL=";
    default:
      return "";
  }
}

const char* SourceWord(char type) {
  switch (type) {
    case 'B':
      return "API";
    case 'F':
      return "FILE";
    case 'J':
      return "JDBC";
    case 'N':
      return "SNMP";
    case 'O':
      return "ODBC";
    case 'P':
      return "SCRIPT";
    case 'S':
      return "SOCKET";
    default:
      RUNTIME_ERROR(console_trace, "Unsupported SourceType value: %c\n", type);
      // The empty word still becomes an item ending in ";", so the fields after it keep their
      // places.
      return "";
  }
}

// The size appears only for types 'D', 'U' and 'Z', for instance "Display Type Max Size 32". No
// ";" is added, because the caller may still append the key and atomic words.
std::string AttributeTypeText(const AttributeEntry& attribute) {
  std::string size = std::to_string(attribute.AttrSpecSize);
  switch (attribute.AttrType) {
    case '&':
      return "Gauge64 Type";
    case '+':
      return "Counter64 Type";
    case '-':
      return "Average64 Type";
    case 'A':
      return "Average Type";
    case 'C':
      return "Counter Type";
    case 'D':
      return "Display Type Max Size " + size;
    case 'G':
      return "Gauge Type";
    case 'S':
      return "Switch Type";
    case 'T':
      return "Time Type";
    case 'U':
      return "Unicode Type Max Size " + size;
    case 'Z':
      return "Last Type Max Size " + size;
    default:
      RUNTIME_ERROR(console_trace, "Unsupported AttrType %c\n", attribute.AttrType);
      return "";
  }
}

// The reply text in engine storage with its extension points: a text past its limit is
// extended by QAVP_ExtendShowReplyBuffer, which marks the point with "@0 " and sets the
// next limit. An entry longer than the room left grows the buffer without a mark.
class ShowReply {
 public:
  ShowReply() : text_(static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(kFirstSize)))) {
    if (text_ == nullptr) return;
    // Three bytes, so the terminator is copied too. Finish changes the leading '2' to '1' if the
    // text was extended.
    std::memcpy(text_, "2 ", 3);
    length_ = 2;
    size_ = kFirstSize;
  }
  // The object owns its storage; a copy would free it a second time.
  ShowReply(const ShowReply&) = delete;
  ShowReply& operator=(const ShowReply&) = delete;
  ~ShowReply() { QAV0_FreeStorage(&text_); }

  void Item(std::string_view text) {
    Raw(text);
    Raw(";");
  }
  // After a storage failure this does nothing, so callers can go on adding without checks. A ";"
  // inside the text is not escaped.
  void Raw(std::string_view text) {
    if (!Room(text.size())) return;
    std::memcpy(text_ + length_, text.data(), text.size());
    length_ += text.size();
    text_[length_] = '\0';
  }
  // Called between entries, so a mark does not split one. With the first limit of 950, a length of
  // 960 is extended: the room is then taken as 1960 and the length becomes 963.
  void ExtendPast(size_t limit) {
    if (text_ == nullptr || length_ <= limit) return;
    const int next = QAVP_ExtendShowReplyBuffer(&text_);
    if (next == 0) return Fail();
    // Counted from the length before the mark, so it must agree with the storage
    // QAVP_ExtendShowReplyBuffer allocates.
    size_ = length_ + kFirstSize;
    // The three characters of the "@0 " mark.
    length_ += 3;
    limit_ = static_cast<size_t>(next);
    extended_ = true;
  }
  size_t limit() const { return limit_; }
  // The text (the caller frees it), null when storage ran out.
  char* Finish() {
    if (text_ != nullptr && extended_) text_[0] = '1';
    // Hands over ownership and leaves null behind, so the destructor does not free the returned
    // text.
    return std::exchange(text_, nullptr);
  }

 private:
  static constexpr size_t kFirstSize = 1000;

  bool Room(size_t more) {
    if (text_ == nullptr) return false;
    // Strictly less, to keep a byte for the terminator. At length 990 of 1000, 9 more characters
    // fit, while 10 more grow the buffer to 2000. Growing leaves limit_ alone, so the next
    // ExtendPast still sets its mark.
    if (length_ + more < size_) return true;
    const size_t size = length_ + more + kFirstSize;
    auto* grown = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(size)));
    if (grown == nullptr) {
      Fail();
      return false;
    }
    std::memcpy(grown, text_, length_ + 1);
    QAV0_FreeStorage(&text_);
    text_ = grown;
    size_ = size;
    return true;
  }
  void Fail() {
    RUNTIME_ERROR(console_trace, "***** No storage for the SHOW reply\n");
    // A null text_ is the failed state that the other methods test, which relies on
    // QAV0_FreeStorage clearing the pointer it is given.
    QAV0_FreeStorage(&text_);
  }

  char* text_;
  size_t length_ = 0;
  size_t size_ = 0;
  size_t limit_ = kFirstSize - 50;
  bool extended_ = false;
};

}  // namespace

// The caller frees the reply; it is null for a null application or when storage ran out. Each
// entry starts with its level, 0 for the metafile down to 4 for an attribute, as in "2
// 0;ABC;1;XY;2;TAB;Poll Data TTL=300;3;SNMP;-;".
char* QAVP_ConstructShowReply(ApplicationEntry* application) {
  if (application == nullptr) return nullptr;
  ShowReply reply;
  BSS1_GetLock(&application->EntryLock);
  reply.Raw("0;");
  // The metafile name in upper case, as the application is known by it.
  const char* metafile = application->pMetaFileKey != nullptr    ? application->pMetaFileKey
                         : application->pMetaFileName != nullptr ? application->pMetaFileName
                                                                 : "";
  reply.Item(metafile);
  reply.Raw("1;");
  reply.Item(application->ApplName);
  BSS1_ReleaseLock(&application->EntryLock);
  BSS1_GetLock(&application->ApplTableLock);
  // The list lock of each level stays held while its entries are walked, and locks are taken from
  // application down to attribute. Code that nests them must keep that order to avoid a deadlock.
  // Storage failures do not leave the loops early, so the locks are still released.
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    reply.ExtendPast(reply.limit());
    BSS1_GetLock(&table->EntryLock);
    reply.Raw("2;");
    reply.Item(table->TableName);
    reply.Item(std::string(TableLabel(table->DataType)) + std::to_string(table->TTL));
    BSS1_ReleaseLock(&table->EntryLock);
    BSS1_GetLock(&table->TableSourceLock);
    for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
      // Extended 50 characters sooner than before a table or attribute, so at the first limit a
      // source gets its mark once the text is past 900.
      reply.ExtendPast(reply.limit() - 50);
      BSS1_GetLock(&source->EntryLock);
      reply.Raw("3;");
      reply.Item(SourceWord(source->SourceType));
      reply.Item(source->pSourceNodeName != nullptr ? source->pSourceNodeName : "-");
      BSS1_ReleaseLock(&source->EntryLock);
      BSS1_GetLock(&source->SourceAttrLock);
      for (AttributeEntry* attribute = source->pATR; attribute != nullptr;
           attribute = attribute->pNext) {
        reply.ExtendPast(reply.limit());
        reply.Raw("4;");
        reply.Item(attribute->AttrName);
        reply.Raw(AttributeTypeText(*attribute));
        // The words follow the type text within the same item, so the closing ";" is written here:
        // "Counter Type KEY;".
        if (attribute->KeyAttr != 0 && attribute->AtomicAttr != 0)
          reply.Raw(" KEY ATOMIC;");
        else if (attribute->KeyAttr != 0)
          reply.Raw(" KEY;");
        else if (attribute->AtomicAttr != 0)
          reply.Raw(" ATOMIC;");
        else
          reply.Raw(";");
      }
      BSS1_ReleaseLock(&source->SourceAttrLock);
    }
    BSS1_ReleaseLock(&table->TableSourceLock);
  }
  BSS1_ReleaseLock(&application->ApplTableLock);
  return reply.Finish();
}
