// Take-action commands: the command capsule, column substitution, the command thread and
// the automation dispatch that runs a situation's commands per sample.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core_internal.h"
#include "qbscore/host.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qgn/client_keys.h"
#include "qgn/containers.h"
#include "qgn/dispatch.h"
#include "qgn/ffdc.h"
#include "qgn/framework.h"
#include "qgn/oplog.h"
#include "qgn/remote_manager.h"
#include "qgn/status.h"
#include "qlctext/nls2.h"
#include "qth/pthread.h"

namespace {

MemPool* g_capsules = nullptr;
int32_t g_automationSetup = 0;

void SetupCapsules(void*) {
  g_capsules = new (std::nothrow) MemPool(sizeof(VexoAutomationCapsule), 16);
  if (g_capsules == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
}

void EnsureCapsules() {
  BSS1_InitializeOnce(&g_automationSetup, &SetupCapsules, nullptr, __FILE__, __LINE__);
}

bool IsUtf8Mark(const char* command) {
  return command != nullptr && command[0] == 'N' && command[1] == '"';
}

int CommandCodePage() {
  return Novem_CheckSystemCommandCodepage(Novem_GetDefaultCodePage(), Novem_GetDefaultLanguage());
}

bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A command as the operations log and the trace show it: the values of secret entries
// ("[WIN_PASSWORD=...]") masked.
std::string Shown(const char* command) {
  return qfn::MaskSecretEntries(command != nullptr ? command : "", qfn::MaskSecret("x"));
}

void* RunCommand(void* argument);

}  // namespace

// ---- capsule ------------------------------------------------------------------------------

VexoAutomationCapsule::VexoAutomationCapsule(vexo* request, const char* user, int priority,
                                             const char* command)
    : request_(request), priority_(priority) {
  if (user != nullptr) user_ = user;
  if (IsUtf8Mark(command)) {
    utf8_ = 1;
    command += 2;
  }
  qgn_copy(command_, sizeof(command_), command);
}

void* VexoAutomationCapsule::operator new(size_t size) {
  EnsureCapsules();
  void* block = size <= g_capsules->BlockSize() ? g_capsules->alloc() : nullptr;
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void VexoAutomationCapsule::operator delete(void* block) {
  if (block != nullptr) g_capsules->unalloc(block);
}

void VexoAutomationCapsule::CheckAndResetCommandConversion() {
  for (const char* p = command_; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) > 127) return;
  utf8_ = 0;
}

void Novem_TakeActionSetMessage(vexo* request, const char* text);

void VexoAutomationCapsule::SetMessage(char* text) {
  if (request_ != nullptr && request_->IsTableName("CLACTRMT"))
    Novem_TakeActionSetMessage(request_, text);
}

int VexoAutomationCapsule::AuthorizeCommand(char* command, char* user, char* other, int* result) {
  char message[500] = {};
  int status = request_->AuthorizeCommand(command, user, other, result, message, sizeof(message));
  if (status != 0) {
    if (message[0] != '\0') SetMessage(message);
    SetResults(status);
    SetMsgType(1);
  }
  return status;
}

// ---- running commands ------------------------------------------------------------------------

int vexo::ExecuteCommand(char* user, int priority, char* command) {
  EnsureCapsules();
  auto* capsule = new VexoAutomationCapsule(this, user, priority, command);
  if (IsTableName("CLACTRMT") || QueryState(VEXO_STATE_CONVERT_COMMAND))
    capsule->SetCommandConversion();
  capsule->CheckAndResetCommandConversion();
  return CreateCommandThread(capsule);
}

int vexo::ExecuteCommand(char* user, int priority, char* command, int row) {
  RAS1_DECLARE("QGN");
  EnsureCapsules();
  char* converted = nullptr;
  const char* prefix = command;
  if (IsTableName("CLACTRMT")) {
    converted = ConvertCommandToLocal(command);
    if (converted != nullptr) prefix = converted;
  } else if (IsUtf8Mark(command)) {
    RAS1_TRACE(RAS1_DETAIL, "Found utf8 command");
    converted = ConvertCommandToLocal(command + 2);
    prefix = converted != nullptr ? converted : command + 2;
  }
  Novem_CommandCallback callback = RemoteManager::GetManager()->FindCommandCallback(prefix);
  free(converted);

  vexo* pinned = UseHandle(Handle());  // held until the command finishes
  if (pinned == nullptr) return 1;
  if (callback == nullptr) return ExecuteCommand(user, priority, command);
  auto* capsule = new VexoAutomationCapsule(this, user, priority, command);
  if (IsTableName("CLACTRMT") || QueryState(VEXO_STATE_CONVERT_COMMAND))
    capsule->SetCommandConversion();
  capsule->CheckAndResetCommandConversion();
  capsule->SetResults(row);
  return static_cast<int>(callback(capsule));
}

int vexo::CreateCommandThread(VexoAutomationCapsule* capsule) {
  RAS1_DECLARE("QGN");
  qth::pthread_t thread{};
  int status = qth::pthread_create(&thread, nullptr, &RunCommand, capsule);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to create a thread st=%d, running in current thread.", status);
    RunCommand(capsule);
    return status;
  }
  qth::pthread_detach(&thread);
  return 0;
}

namespace {

void* RunCommand(void* argument) {
  RAS1_DECLARE("QGN");
  auto* capsule = static_cast<VexoAutomationCapsule*>(argument);
  vexo* request = capsule->Request();
  RAS1_TRACE(RAS1_DETAIL, "Command to QGN_ExecuteCommand - UTF8 Indicator %d",
             capsule->IsUTF8command());
  int result = 0;
  int authorized = capsule->AuthorizeCommand(capsule->Command(), nullptr, nullptr, &result);
  if (authorized == 0) {
    const char* command = capsule->Command();
    char* converted = nullptr;
    if (capsule->IsUTF8command()) {
      size_t length = strlen(command);
      size_t room = length * 4 + 1;
      converted = static_cast<char*>(calloc(room, 1));
      int32_t status = 0;
      int32_t consumed = 0;
      int32_t written =
          converted != nullptr
              ? NLS2_TranslateString(static_cast<uint32_t>(CommandCodePage()), converted,
                                     static_cast<int32_t>(room - 1), 1208, command,
                                     static_cast<int32_t>(length), &consumed, 0, &status)
              : -1;
      if (converted == nullptr || status != 0 || written < 0) {
        RAS1_TRACE(RAS1_ERROR, "UTF8 command comversion failed. Status %d. UTF8 command used as it",
                   status);
      } else {
        converted[written] = '\0';
        command = converted;
      }
    }
    RAS1_TRACE(RAS1_DETAIL, "Command to Execute: %s", Shown(command).c_str());
    QBSHC1_attribute_t user{
        capsule->User(),
        capsule->User() != nullptr ? static_cast<uint32_t>(strlen(capsule->User())) : 0u, 0};
    uint32_t status =
        QBSHC1_Command(command, QBSHC1_OWN_LENGTH, &user, capsule->User() != nullptr ? 1u : 0u);
    capsule->SetResults(static_cast<long>(status));
    free(converted);
  }
  request->FinishedAutomationCommand(capsule);
  return nullptr;
}

}  // namespace

void vexo::FinishedAutomationCommand(VexoAutomationCapsule* capsule) {
  CommandCompleted(capsule);
  Drop();
  delete capsule;
}

void vexo::CommandCompleted(VexoAutomationCapsule* capsule) {
  RAS1_DECLARE("QGN");
  const char* function =
      detail_.situationName[0] != '\0' ? detail_.situationName : "Automation Command";
  char text[300];
  if (capsule->MsgType() == 0) {
    snprintf(text, sizeof(text), "Executed <%.*s> with status %d", 215,
             Shown(capsule->Command()).c_str(), capsule->Results());
    Vexo_insert_log("QGNNOVEM002", text, function);
  } else if (capsule->MsgType() == 1) {
    CommandAuthFailed(capsule);
  } else {
    RAS1_TRACE(RAS1_ERROR, "Undefined msg type, can't log message");
  }
  ClearState(VEXO_STATE_CONVERT_COMMAND);
}

void vexo::CommandAuthFailed(VexoAutomationCapsule* capsule) {
  const char* function =
      detail_.situationName[0] != '\0' ? detail_.situationName : "Automation Command";
  char text[300];
  snprintf(text, sizeof(text), "Authorization failed, status %d for cmd <%.*s>", capsule->Results(),
           195, Shown(capsule->Command()).c_str());
  Vexo_insert_log("QGNNOVEM004", text, function);
}

char* vexo::ConvertCommandToLocal(const char* command) {
  RAS1_DECLARE("QGN");
  int codePage = CommandCodePage();
  RAS1_TRACE(RAS1_DETAIL, "Converting UTF-8 command to codepage %d", codePage);
  size_t length = strlen(command);
  size_t room = length * 3 + 1;
  char* out = static_cast<char*>(calloc(room, 1));
  if (out == nullptr) return nullptr;
  int32_t status = 0;
  int32_t consumed = 0;
  int32_t written =
      NLS2_TranslateString(static_cast<uint32_t>(codePage), out, static_cast<int32_t>(room - 1),
                           1208, command, static_cast<int32_t>(length), &consumed, 0, &status);
  if (status != 0 || written < 0) {
    RAS1_TRACE(RAS1_ERROR, "UTF-8 command comversion failed. Status %d. Command used as-is",
               status);
    free(out);
    return nullptr;
  }
  out[written] = '\0';
  return out;
}

// ---- column substitution ---------------------------------------------------------------------

int vexo::writeTextValue(char* target, const char* value, short length, short type, int room) {
  RAS1_DECLARE("QGN");
  char work[128];
  int n = 0;
  switch (type) {
    case IntfStruct:
    case IntfUser:
      if (room < length + 2) return 0;
      target[0] = '\'';
      memcpy(target + 1, value, static_cast<size_t>(length));
      target[length + 1] = '\'';
      return length + 2;
    case IntfInt:
    case IntfLong:
    case IntfUlong: {
      int32_t v;
      memcpy(&v, value, 4);
      n = snprintf(work, sizeof(work), "%d", v);
      break;
    }
    case IntfUint: {
      uint32_t v;
      memcpy(&v, value, 4);
      n = snprintf(work, sizeof(work), "%u", v);
      break;
    }
    case IntfShort: {
      int16_t v;
      memcpy(&v, value, 2);
      n = snprintf(work, sizeof(work), "%hd", v);
      break;
    }
    case IntfUshort: {
      uint16_t v;
      memcpy(&v, value, 2);
      n = snprintf(work, sizeof(work), "%hu", v);
      break;
    }
    case IntfFloat: {
      float v;
      memcpy(&v, value, 4);
      n = snprintf(work, sizeof(work), "%f", static_cast<double>(v));
      break;
    }
    case IntfDouble: {
      double v;
      memcpy(&v, value, 8);
      n = snprintf(work, sizeof(work), "%g", v);
      break;
    }
    case IntfChar:
    case IntfString:
    case IntfUtf8: {
      int count = length < room ? length : room;
      if (count <= 0) return 0;
      memcpy(target, value, static_cast<size_t>(count));
      return count;
    }
    case IntfByte:
      n = snprintf(work, sizeof(work), "%d", static_cast<int>(static_cast<signed char>(value[0])));
      break;
    default:
      RAS1_TRACE(RAS1_ERROR, "Unsupported datatype (%d)", type);
      return 0;
  }
  if (n <= 0 || n > room) return 0;
  memcpy(target, work, static_cast<size_t>(n));
  return n;
}

int vexo::SubstituteColumns(const char* source, char* target, unsigned int size, char* row) {
  RAS1_DECLARE("QGN");
  if (size == 0) return static_cast<int>(VEXO_ST_TOO_LONG);
  const size_t limit = size - 1;  // characters the target holds
  size_t used = 0;
  target[0] = '\0';
  const int columns = NumColumns();
  const bool utf8Command = IsUtf8Mark(source);
  const char* p = source;
  auto append = [&](const char* text, size_t n) {
    size_t take = n <= limit - used ? n : limit - used;
    memcpy(target + used, text, take);
    used += take;
    target[used] = '\0';
    return take == n;
  };
  for (;;) {
    const char* percent = strchr(p, '%');
    if (percent == nullptr) {
      if (append(p, strlen(p))) {
        RAS1_TRACE(RAS1_DETAIL, "Auto command is \"%s\"", Shown(target).c_str());
        return 0;
      }
      RAS1_TRACE(RAS1_DETAIL, "Auto command is truncated to: \"%s\"", Shown(target).c_str());
      return static_cast<int>(VEXO_ST_TOO_LONG);
    }
    if (!append(p, static_cast<size_t>(percent - p)) || used >= limit) {
      RAS1_TRACE(RAS1_DETAIL, "Auto command is truncated to: \"%s\"", Shown(target).c_str());
      return static_cast<int>(VEXO_ST_TOO_LONG);
    }
    // A reference: %TABLE.COLUMN or %{TABLE.COLUMN}.
    const char* q = percent + 1;
    bool braced = *q == '{';
    if (braced) ++q;
    const char* name = q;
    while (IsNameChar(*q)) ++q;
    size_t nameLength = static_cast<size_t>(q - name);
    const char* table = TableName();
    bool matched = false;
    if (nameLength > 0 && *q == '.' && nameLength == strlen(table) &&
        BSS1_Match(table, name, nameLength) == 0) {
      const char* columnName = q + 1;
      const char* r = columnName;
      while (IsNameChar(*r)) ++r;
      size_t columnLength = static_cast<size_t>(r - columnName);
      ColumnInfo column{};
      for (int i = 0; i < columns && columnLength > 0; ++i) {
        ColumnInfo info{};
        if (GetColumnInfo(&info, i) == 0 && info.name != nullptr &&
            strlen(info.name) == columnLength &&
            strncmp(info.name, columnName, columnLength) == 0) {
          column = info;
          matched = true;
          break;
        }
      }
      if (!matched) {  // column names of the tables are lower case; references often are not
        for (int i = 0; i < columns && columnLength > 0; ++i) {
          ColumnInfo info{};
          if (GetColumnInfo(&info, i) == 0 && info.name != nullptr &&
              strlen(info.name) == columnLength &&
              BSS1_Match(info.name, columnName, columnLength) == 0) {
            column = info;
            matched = true;
            break;
          }
        }
      }
      if (matched) {
        int dataLength = findDataLength(&column, row);
        if (dataLength > 0) {
          // The value goes in as one shell word, so it cannot change the command.
          char text[128];
          const char* value = row + column.offset;
          std::string word;
          if (column.type == IntfChar || column.type == IntfString || column.type == IntfUtf8) {
            word = qfn::ShellQuote(std::string_view(value, static_cast<size_t>(dataLength)));
          } else {
            int n = writeTextValue(text, value, column.length, column.type, sizeof(text));
            if (n <= 0) return static_cast<int>(VEXO_ST_TOO_LONG);
            word = qfn::ShellQuote(std::string_view(text, static_cast<size_t>(n)));
          }
          if (!append(word.data(), word.size())) {
            RAS1_TRACE(RAS1_DETAIL, "Auto command is truncated to: \"%s\"", Shown(target).c_str());
            return static_cast<int>(VEXO_ST_TOO_LONG);
          }
          if (column.type == IntfUtf8 && !utf8Command) SetState(VEXO_STATE_CONVERT_COMMAND);
        }
        p = r;
        if (braced && *p == '}') ++p;
      }
    }
    if (!matched) {
      if (!append("%", 1)) return static_cast<int>(VEXO_ST_TOO_LONG);
      p = percent + 1;
    }
  }
}

// ---- automation dispatch ------------------------------------------------------------------

void Novem_ReadAutoCommand(const char* options, const char* keyword, const char* lengthKeyword,
                           char* out, int size) {
  out[0] = '\0';
  const char* at = strstr(options, keyword);
  if (at == nullptr) return;
  at += strlen(keyword);
  const char* lengthAt = strstr(options, lengthKeyword);
  if (lengthAt == nullptr) {
    vexo::ExtractOption(at, out, size, nullptr);
    return;
  }
  int n = atoi(lengthAt + strlen(lengthKeyword));
  if (n > size - 1) n = size - 2;
  if (n < 0) n = 0;
  size_t available = strnlen(at, static_cast<size_t>(n));
  if (IsUtf8Mark(at)) {
    // N"text" with "" standing for one quote: keep the mark, unquote the text.
    std::string text = "N\"";
    for (size_t i = 2; i < available; ++i) {
      if (at[i] == '"') {
        if (i + 1 < available && at[i + 1] == '"') {
          text += '"';
          ++i;
          continue;
        }
        break;
      }
      text += at[i];
    }
    qgn_copy(out, static_cast<size_t>(size), text.c_str());
    return;
  }
  memcpy(out, at, available);
  out[available] = '\0';
}

AutomationDispatch::AutomationDispatch(const char* options, vexo* request)
    : DispatchHandler(request) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Options = %s", Shown(Novem_MaskClientKeys(options).c_str()).c_str());
  Novem_ReadAutoCommand(options, "CMD(", "CLEN(", command_, sizeof(command_));
  Novem_ReadAutoCommand(options, "POST(", "PLEN(", post_, sizeof(post_));
  if (const char* user = strstr(options, "USER(")) {
    char text[32];
    if (vexo::ExtractOption(user + 5, text, sizeof(text), nullptr) == 0 && text[0] != '\0')
      qgn_copy(user_, sizeof(user_), text);
  }
  if (const char* priority = strstr(options, "PRTY(")) {
    char text[10];
    if (vexo::ExtractOption(priority + 5, text, sizeof(text), nullptr) == 0) priority_ = atoi(text);
  }
  if (const char* asopt = strstr(options, "ASOPT(")) {
    firstRowOnly_ = asopt[6] == 'N' ? 1 : 0;
    stateChangeOnly_ = asopt[6] != '\0' && asopt[7] == 'N' ? 1 : 0;
  }
  RAS1_TRACE(RAS1_DETAIL, "Value of _command, _user, _priority <%s>,<%s>,<%d>",
             Shown(command_).c_str(), user_, priority_);
  RAS1_TRACE(RAS1_DETAIL, "Execute only first row <%d>, on state change <%d>", firstRowOnly_,
             stateChangeOnly_);
  fired_ = 0;
  request->MakeAutonomous();
  CreateSecurityHandler(request, user_, nullptr, nullptr);
}

int AutomationDispatch::Dispatch(vexo* request) {
  RAS1_DECLARE("QGN");
  const int rows = static_cast<int>(request->NumDataItems());
  if (rows == 0) {
    if (fired_ && post_[0] != '\0') request->ExecuteCommand(user_, priority_, post_, 0);
    fired_ = 0;
    return 0;
  }
  if (stateChangeOnly_ && fired_) {
    RAS1_TRACE(RAS1_DETAIL, "The command will only be executed on a state change from N to Y.");
  } else {
    fired_ = 1;
    RunCommands(request, firstRowOnly_ ? 1 : rows);
  }
  request->ClearCount();
  return 0;
}

int AutomationDispatch::RunCommands(vexo* request, int rows) {
  for (int i = 0; i < rows; ++i) {
    char buffer[1024];
    request->SubstituteColumns(command_, buffer, sizeof(buffer), request->Data(i));
    request->ExecuteCommand(user_, priority_, buffer, i);
  }
  if (request->_get_sampletype() == IntfDemand) request->Sample();
  return 0;
}
