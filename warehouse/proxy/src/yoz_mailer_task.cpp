#include "qysware/yoz_mailer_task.h"

#include <cstring>
#include <mutex>

#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qys/email.h"
#include "qys/schema.h"
#include "qys/settings.h"
#include "qysdb/odbc_source.h"
#include "qysware/mail_message.h"
#include "qysware/pass_gate.h"
#include "qysware/yoz_exporter.h"

namespace {

constexpr size_t kLineBuffer = kMaxMailerLine + 1;

std::mutex g_taskMutex;
std::unique_ptr<YOZEMailerTask> g_task;
PassGate g_passes;  // the passes under way, waited for at the end
std::unique_ptr<ColumnEditList> g_editList;
std::once_flag g_once;
int g_setupStatus = 0;

bool Readable(const char* path) {
  FILE* file = qfn::OpenRegularStream(path);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

void SetUpOnce() {
  RAS1_DECLARE("QYS");
  if (TheGlobalParms == nullptr) initGlobalParms();
  const char* customer = TheGlobalParms ? TheGlobalParms->getYozCustomerId() : nullptr;
  if (customer == nullptr || *customer == '\0') return;
  if (Readable(YOZEMailerTask::kColumnFile)) {
    auto list = std::make_unique<ColumnEditList>();
    if (list->buildList(YOZEMailerTask::kColumnFile) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Column list %s not loaded; no notification mailer",
                 YOZEMailerTask::kColumnFile);
      return;
    }
    g_editList = std::move(list);
    SetYOZColumnEditList(g_editList.get());
  }
  if (!Readable(YOZEMailerTask::kConfigFile)) return;
  int32_t interval = TheGlobalParms->getYozInterval();
  if (interval <= 0) interval = 86400;
  int32_t hour = TheGlobalParms->getYozHour();
  if (hour < 0 || hour > 23) hour = 2;
  std::lock_guard<std::mutex> lock(g_taskMutex);
  g_task = std::make_unique<YOZEMailerTask>(interval, static_cast<int16_t>(hour), nullptr,
                                            QYS_TIMER_REPEAT | QYS_TIMER_IMMEDIATE, "YOZ Emailer");
  if (g_task->startTimer() != 0) {
    g_setupStatus = 4;
    return;
  }
  g_setupStatus = g_task->initInstance();
}

}  // namespace

YOZEMailerTask::YOZEMailerTask(int32_t interval, int16_t startHour, const char* argument,
                               uint32_t options, const char* name)
    : JQTimerThread(interval, startHour, argument, options, name) {}

YOZEMailerTask::~YOZEMailerTask() = default;

JQXCode YOZEMailerTask::initInstance() {
  line_.reset(new (std::nothrow) char[kLineBuffer + 1]());
  return line_ ? 0 : static_cast<JQXCode>(JQX_NoMemory);
}

bool YOZEMailerTask::readLine(FILE* file) {
  lineTooLong_ = false;
  if (std::fgets(line_.get(), static_cast<int>(kLineBuffer + 1), file) == nullptr) return false;
  size_t length = std::strlen(line_.get());
  if (length > 0 && line_[length - 1] == '\n') {
    line_[--length] = '\0';
  } else if (length == kLineBuffer) {
    // Over the limit: refused whole, never split into a second request.
    lineTooLong_ = true;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
  }
  if (length > kMaxMailerLine) lineTooLong_ = true;
  return true;
}

JQXCode YOZEMailerTask::parseRequest(std::string* table, std::string* statement) {
  if (lineTooLong_) return JQX_MailerLineError;
  return QYSParseMailerLine(line_.get(), table, statement);
}

JQXCode YOZEMailerTask::processRequest() {
  RAS1_DECLARE("QYS");
  std::string table, statement;
  JQXCode status = parseRequest(&table, &statement);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "%s line without a table name and SELECT statement skipped",
               kConfigFile);
    return status;
  }
  status = source_->specifySQL(nullptr, table.c_str(), statement.c_str());
  if (status != 0) return status;
  int32_t rows = 0;
  status = exporter_->driveExport(source_, 2, &rows);
  RAS1_TRACE(RAS1_FLOW, "Table %s: %d rows mailed, status %u", table.c_str(), rows, status);
  return status;
}

JQXCode YOZEMailerTask::runPass() {
  if (!line_ && initInstance() != 0) return JQX_NoMemory;
  FILE* file = qfn::OpenRegularStream(kConfigFile);
  if (file == nullptr) return 0;
  JQExporterParameters parameters;
  parameters.setOptions(QYS_OPT_REMOTE_NOTIFICATION);
  JQODBCSource source(&parameters);
  JQXCode status = source.initInstance();
  if (status == 0) {
    const char* customer = TheGlobalParms ? TheGlobalParms->getYozCustomerId() : nullptr;
    source.setOriginnode(customer);
    JQEMailExporter exporter(&parameters);
    status = exporter.initInstance();
    // The mail server of the notification mails; the exporter's defaults without it.
    const char* server = TheGlobalParms ? TheGlobalParms->getSmtpServer() : nullptr;
    if (status == 0)
      status = exporter.specifyTarget(server, nullptr, 0, customer, nullptr, nullptr, true);
    source_ = &source;
    exporter_ = &exporter;
    // Every line runs, whatever the one before it gave.
    if (status == 0)
      while (readLine(file)) status = processRequest();
    source_ = nullptr;
    exporter_ = nullptr;
  }
  std::fclose(file);
  return status;
}

int initYOZEMailerTask() {
  std::call_once(g_once, SetUpOnce);
  return g_setupStatus;
}

int termYOZEMailerTask() {
  EndTimerTask(g_taskMutex, g_task, g_passes, "mailer");
  return g_setupStatus;
}

YOZEMailerTask* TheYOZEMailerTask() {
  std::lock_guard<std::mutex> lock(g_taskMutex);
  return g_task.get();
}

void YOZEMailerTask::run() {
  if (!g_passes.enter()) return;
  runPass();
  g_passes.leave();
}
