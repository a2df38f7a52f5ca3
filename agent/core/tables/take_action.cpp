// "QRM"."CLACTRMT": runs the command the server sent and answers with its result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qgn/builtin_table.h"
#include "qgn/builtin_tables.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qlctext/nls2.h"

namespace {

constexpr uint32_t kRowSize = 564;
const BuiltinColumn kColumns[] = {{"result", "RESULT", 0, 4, IntfChar},
                                  {"message", "MESSAGE", 4, 256, IntfChar},
                                  {"actprty", "ACTPRTY", 260, 4, IntfUlong},
                                  {"actsecure", "ACTSECURE", 264, 10, IntfChar},
                                  {"originnode", "ORIGINNODE", 274, 32, IntfChar},
                                  {"clcmd", "CLCMD", 306, 256, IntfChar}};
enum { RESULT, MESSAGE, ACTPRTY, ACTSECURE, ORIGINNODE, CLCMD };

TableManager* g_manager = nullptr;

bool DownLevel(const FLT1_FILTERINFO* info) {
  return info->version < 300 || (info->attribute & 0x100000u) == 0;
}

// A command as rows and the trace show it: the values of its secret entries masked.
std::string Shown(const char* command, size_t length) {
  if (command == nullptr) return std::string();
  return qfn::MaskSecretEntries(std::string_view(command, strnlen(command, length)),
                                qfn::MaskSecret("x"));
}

// Translation statuses above 0 are failures. Those below 0 are warnings, such as an
// output that fills the buffer exactly and so comes without a terminator; the text
// written is complete.
bool Translated(int32_t status, int32_t written) { return status <= 0 && written >= 0; }

class qrm_clactrmt_agent : public BuiltinRequest {
 public:
  qrm_clactrmt_agent(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "qrm_clactrmt_base", kColumns, 6,
                       kRowSize, 1) {
    RAS1_DECLARE("QGN");
    memset(row_, ' ', sizeof(row_));
    memset(row_ + kColumns[ACTPRTY].offset, 0, 4);
    FillField(row_, kColumns[ORIGINNODE], Novem_GetOriginnode(), ' ');
    bool message = false;
    FLT1_FILTERINFO* info = nullptr;
    for (int guard = 0; guard < 64 && GetFilterInfo(&info) == 0 && info != nullptr; ++guard) {
      const char* column = info->columnName != nullptr ? info->columnName : "";
      const char* value = static_cast<const char*>(info->value);
      size_t length = value != nullptr ? info->valueLen : 0;
      if (strcmp(column, "ORIGINNODE") == 0) {
        FillText(ORIGINNODE, value, length);
      } else if (strcmp(column, "ACTPRTY") == 0) {
        if (length >= 4) memcpy(row_ + kColumns[ACTPRTY].offset, value, 4);
      } else if (strcmp(column, "ACTSECURE") == 0) {
        FillText(ACTSECURE, value, length);
        size_t n = length < sizeof(security_) - 1 ? length : sizeof(security_) - 1;
        memcpy(security_, value, n);
        security_[n] = '\0';
      } else if (strcmp(column, "CLCMD") == 0) {
        // The answer row goes back to the server that sent the command, whose request
        // selects the row by this text: it stays as sent.
        FillText(CLCMD, value, length);
        size_t n = length < sizeof(command_) - 1 ? length : sizeof(command_) - 1;
        if (DownLevel(info)) {
          downLevel_ = true;
          int32_t status = 0;
          int32_t consumed = 0;
          int32_t written = NLS2_TranslateString(1208, command_, sizeof(command_) - 1,
                                                 static_cast<uint32_t>(Novem_GetDefaultCodePage()),
                                                 value, static_cast<int32_t>(n), &consumed, 0,
                                                 &status);
          if (!Translated(status, written)) {
            if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR) {
              RAS1_Printf(&RAS1__EPB_, __LINE__,
                          "*ERROR: Character CLACTRMT command conversion to UTF8 failed, status %d",
                          status);
              const std::string shown = Shown(value, n);
              RAS1_Dump(&RAS1__EPB_, __LINE__, shown.data(), shown.size(), nullptr);
            }
            memcpy(command_, value, n);
            command_[n] = '\0';
          } else {
            command_[written] = '\0';
          }
        } else {
          memcpy(command_, value, n);
          command_[n] = '\0';
        }
      } else if (strcmp(column, "MESSAGE") == 0) {
        message = true;
        if (DownLevel(info)) downLevel_ = true;
        FillText(MESSAGE, value, length);
      }
    }
    if (downLevel_) {
      RAS1_TRACE(RAS1_DETAIL, "*INFO: Down-level CLACTRMT command/Message encountered");
      if (!message) memset(row_ + kColumns[MESSAGE].offset, ' ', 256);
    }
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
      const std::string shown = Shown(command_, strlen(command_));
      RAS1_Dump(&RAS1__EPB_, __LINE__, shown.data(), shown.size(),
                "Constructed automation command");
      RAS1_Printf(&RAS1__EPB_, __LINE__, "with priority <%d>.\n", Priority());
    }
    CreateSecurityHandler(nullptr, nullptr, nullptr);
  }

  int TakeSample() override {
    RAS1_DECLARE("QGN");
    if (!started_) {
      started_ = true;
      if (command_[0] == '\0') {
        RAS1_TRACE(RAS1_ERROR, "No command in CLCMD column.");
        FillField(row_, kColumns[RESULT], "-1", ' ');
        return AddData(row_, 1);
      }
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
        const std::string shown = Shown(command_, strlen(command_));
        RAS1_Dump(&RAS1__EPB_, __LINE__, shown.data(), shown.size(),
                  "Executing automation command");
      }
      Defer();
      ExecuteCommand(security_, Priority(), command_, 0);
      return 0;
    }
    int status = AddData(row_, 1);
    started_ = false;
    return status;
  }

  void CommandCompleted(VexoAutomationCapsule* capsule) override {
    RAS1_DECLARE("QGN");
    char text[16];
    snprintf(text, sizeof(text), "%d", capsule->Results());
    text[4] = '\0';
    FillField(row_, kColumns[RESULT], text, ' ');
    RAS1_TRACE(RAS1_DETAIL, " Command for %s <%u,%u> for %s.%s completed with status = %s",
               SituationName(), ProxyRequest(), Handle(), ApplicationName(), TableName(), text);
    Redrive();
    vexo::CommandCompleted(capsule);
  }

  void SetMessage(const char* text) {
    RAS1_DECLARE("QGN");
    if (text == nullptr) {
      RAS1_TRACE(RAS1_DETAIL, "NULL pointer passed as input arg, ignore");
      return;
    }
    const char* use = text;
    size_t length = strlen(text);
    std::unique_ptr<char[]> converted;
    if (!downLevel_) {
      const size_t room = length * 3;
      converted.reset(new (std::nothrow) char[room + 1]);
      if (converted == nullptr) {
        RAS1_TRACE(RAS1_ERROR, "*ERROR: unable to obtain storage for automation message conversion, size %d",
                   static_cast<int>(room + 1));
      } else {
        int32_t status = 0;
        int32_t consumed = 0;
        int32_t written = NLS2_TranslateString(1208, converted.get(), static_cast<int32_t>(room),
                                               static_cast<uint32_t>(Novem_GetDefaultCodePage()),
                                               text, static_cast<int32_t>(length), &consumed, 0,
                                               &status);
        if (Translated(status, written)) {
          use = converted.get();
          length = static_cast<size_t>(written);
        } else if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR) {
          RAS1_Printf(&RAS1__EPB_, __LINE__,
                      "*ERROR: UTF8 data conversion failed, status %d insize %d outsize %d codepage %d",
                      status, static_cast<int>(length), static_cast<int>(room),
                      Novem_GetDefaultCodePage());
          if (Novem_DumpData()) {
            const std::string shown = Shown(text, length);
            RAS1_Dump(&RAS1__EPB_, __LINE__, shown.data(), shown.size(), nullptr);
          }
        }
      }
    }
    if (length > 256) {
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
        RAS1_Printf(&RAS1__EPB_, __LINE__, "Command message truncated from %d to %d",
                    static_cast<int>(length), 256);
        const std::string shown = Shown(use, length);
        RAS1_Dump(&RAS1__EPB_, __LINE__, shown.data(), shown.size(), nullptr);
      }
      length = 256;
    }
    memcpy(row_ + kColumns[MESSAGE].offset, use, length);
  }

 private:
  int Priority() const {
    uint32_t v;
    memcpy(&v, row_ + kColumns[ACTPRTY].offset, 4);
    return static_cast<int>(v);
  }
  void FillText(int column, const char* value, size_t length) {
    memset(row_ + kColumns[column].offset, ' ', static_cast<size_t>(kColumns[column].length));
    size_t n = length < static_cast<size_t>(kColumns[column].length)
                   ? length
                   : static_cast<size_t>(kColumns[column].length);
    if (value != nullptr && n > 0) memcpy(row_ + kColumns[column].offset, value, n);
  }

  char row_[kRowSize];
  char command_[1024] = {};
  char security_[11] = {};
  bool started_ = false;
  bool downLevel_ = false;
};

}  // namespace

uint32_t Register_CLACTRMT() { return BuiltinRegister<qrm_clactrmt_agent>(&g_manager, "QRM", "CLACTRMT"); }

void Novem_TakeActionSetMessage(vexo* request, const char* text) {
  if (auto* agent = dynamic_cast<qrm_clactrmt_agent*>(request)) agent->SetMessage(text);
}
