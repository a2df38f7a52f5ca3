// "QRM"."OPLOG": the operations log's records and the base services' recent messages.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "qbscore/msgbuffer.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qgn/builtin_table.h"
#include "qgn/builtin_tables.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qgn/oplog.h"

namespace {

constexpr uint32_t kRowSize = 604;
const BuiltinColumn kColumns[] = {{"datetime", "DATETIME", 0, 16, IntfChar},
                                  {"severity", "SEVERITY", 16, 4, IntfLong},
                                  {"nodetype", "NODETYPE", 20, 1, IntfChar},
                                  {"id", "ID", 21, 9, IntfChar},
                                  {"originnode", "ORIGINNODE", 30, 64, IntfChar},
                                  {"msgtext", "MSGTEXT", 94, 255, IntfChar},
                                  {"helptext", "HELPTEXT", 349, 255, IntfChar}};
enum { DATETIME, SEVERITY, NODETYPE, ID, ORIGINNODE, MSGTEXT, HELPTEXT };

TableManager* g_manager = nullptr;
char g_host[64];
char g_lastExported[17];
int32_t g_resetOnce = 0;

void ResetMark(void*) {
  RAS1_DECLARE("QGN");
  memset(g_lastExported, 0, sizeof(g_lastExported));
  RAS1_TRACE(RAS1_DETAIL, "Agent Operation Log history output filter timestamp reset to zero");
}

class qrm_oplog_agent : public BuiltinRequest {
 public:
  qrm_oplog_agent(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "qrm_oplog_base", kColumns, 7, kRowSize,
                       20) {
    memset(g_host, ' ', sizeof(g_host));
    char host[33] = {};
    DetermineLocalHost(host, sizeof host);
    memcpy(g_host, host, strnlen(host, sizeof(g_host)));
    BSS1_InitializeOnce(&g_resetOnce, &ResetMark, nullptr, __FILE__, __LINE__);
  }

  int TakeSample() override {
    RAS1_DECLARE("QGN");
    ClearCount();
    const bool history = IsHistoryRequest() != 0;
    char newest[17] = {};
    int fileRows = 0;
    int offered = 0;
    if (primary_logfile == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "The primary VEXO logfile name pointer is NULL.  Can not access logfile.\n");
    } else if (FILE* file = qfn::OpenRegularStream(primary_logfile)) {
      char line[315];
      for (;;) {
        memset(line, ' ', sizeof(line));
        if (fgets(line, sizeof(line), file) == nullptr) {
          if (ferror(file))
            RAS1_TRACE(RAS1_ERROR, "Error %d occurred reading file: %s\n", errno, primary_logfile);
          break;
        }
        size_t length = strnlen(line, sizeof(line));
        if (length < 26) continue;  // not a record
        if (length < sizeof(line)) line[length] = ' ';  // the rest stays blank
        if (history) {
          if (memcmp(line, g_lastExported, 16) <= 0) continue;
          memcpy(newest, line, 16);
        }
        char row[kRowSize];
        memset(row, ' ', sizeof(row));
        memcpy(row + kColumns[DATETIME].offset, line, 16);
        memcpy(row + kColumns[ID].offset, line + 16, 9);
        memcpy(row + kColumns[MSGTEXT].offset, line + 26, 255);
        for (char* p = row + kColumns[MSGTEXT].offset; p < row + kColumns[MSGTEXT].offset + 255; ++p)
          if (*p == '\n' || *p == '\0') *p = ' ';
        memset(row + kColumns[SEVERITY].offset, 0, 4);
        row[kColumns[NODETYPE].offset] = 'V';
        memcpy(row + kColumns[ORIGINNODE].offset, g_host, 64);
        AddData(row, 1);
        ++fileRows;
        ++offered;
      }
      fclose(file);
    } else {
      RAS1_TRACE(RAS1_ERROR, "Error %d occurred opening input file %s\n", errno, primary_logfile);
    }
    if (oplog_msg2_enabled) {
      QBS_MsgBufferLock(1);
      int32_t index = -1;
      static unsigned char buffer[4643];
      while (QBS_MsgBufferRead(buffer, sizeof(buffer), &index) == 0) {
        char row[kRowSize];
        memset(row, ' ', sizeof(row));
        time_t when = static_cast<time_t>(qfn::LoadLE32(buffer + 4));
        struct tm broken {};
        QGN_localtime(&when, &broken);
        char stamp[32];
        snprintf(stamp, sizeof(stamp), "%03d%02d%02d%02d%02d%02d%03u", broken.tm_year % 1000,
                 broken.tm_mon + 1, broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec,
                 qfn::LoadLE32(buffer + 8) % 1000);
        memcpy(row + kColumns[DATETIME].offset, stamp, 16);
        memcpy(row + kColumns[ORIGINNODE].offset, g_host, 64);
        uint32_t textLength = qfn::LoadLE32(buffer + 28);
        uint32_t textOffset = qfn::LoadLE32(buffer + 32);
        if (textOffset < sizeof(buffer)) {
          uint32_t room = static_cast<uint32_t>(sizeof(buffer)) - textOffset;
          uint32_t n = textLength < room ? textLength : room;
          if (n > 255) n = 255;
          memcpy(row + kColumns[MSGTEXT].offset, buffer + textOffset, n);
        }
        size_t idLength = strnlen(reinterpret_cast<const char*>(buffer + 12), 9);
        memcpy(row + kColumns[ID].offset, buffer + 12, idLength);
        row[kColumns[NODETYPE].offset] = 'V';
        int32_t severity = static_cast<int32_t>(qfn::LoadLE32(buffer + 24));
        memcpy(row + kColumns[SEVERITY].offset, &severity, 4);
        AddData(row, 1);
        ++offered;
      }
      QBS_MsgBufferLock(2);
    }
    // Only a pass that offered file records moves the mark: message rows alone keep it.
    if (history && fileRows > 0) {
      memcpy(g_lastExported, newest, 16);
      RAS1_TRACE(RAS1_DETAIL,
                 "%d agent rows and %d application rows outputted for history collection request, last record time is %s",
                 offered, 0, g_lastExported);
    }
    return 0;
  }
};

}  // namespace

uint32_t Register_OPLOG() { return BuiltinRegister<qrm_oplog_agent>(&g_manager, "QRM", "OPLOG"); }
