// The deploy task record: its request values, its reply message and the two rows it
// turns into (the request table's answer and the status table's event).
#include <cstdio>
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "service_internal.h"

using qpl_service::Narrow;

namespace {

void PutRetval(char* row, const qpl_service::Column& column, TASK_RC code) {
  const int32_t value = code;
  memcpy(row + column.offset, &value, sizeof(value));  // the machine's byte order
}

}  // namespace

namespace qpl_service {

std::string ShownSecret(const std::string& text) {
  return "(" + std::to_string(text.size()) + " characters)";
}

}  // namespace qpl_service

TaskQueueElem::TaskQueueElem() { memset(requestRow_, ' ', sizeof(requestRow_)); }

TaskQueueElem::TaskQueueElem(QPL::String originNode, QPL::String transId, QPL::String command,
                             QPL::String product, QPL::String context, QPL::String optional,
                             QPL::String zjConfig, QPL::String zjScript, QPL::String version,
                             QPL::String targetMsn)
    : ORIGINNODE(originNode),
      TRANSID(transId),
      COMMAND(command),
      PRODUCT(product),
      CONTEXT(context),
      OPTIONAL(optional),
      ZJCONFIG(zjConfig),
      ZJSCRIPT(zjScript),
      VERSION(version),
      TARGETMSN(targetMsn) {
  memset(requestRow_, ' ', sizeof(requestRow_));
}

TaskQueueElem::TaskQueueElem(const TaskQueueElem& other)
    : ORIGINNODE(QPL::String(other.ORIGINNODE)),
      TRANSID(QPL::String(other.TRANSID)),
      COMMAND(QPL::String(other.COMMAND)),
      PRODUCT(QPL::String(other.PRODUCT)),
      CONTEXT(QPL::String(other.CONTEXT)),
      OPTIONAL(QPL::String(other.OPTIONAL)),
      ZJCONFIG(QPL::String(other.ZJCONFIG)),
      ZJSCRIPT(QPL::String(other.ZJSCRIPT)),
      VERSION(QPL::String(other.VERSION)),
      TARGETMSN(QPL::String(other.TARGETMSN)),
      RETMSGID(QPL::String(other.RETMSGID)),
      RETMSGPARM(QPL::String(other.RETMSGPARM)) {
  memcpy(requestRow_, other.requestRow_, sizeof(requestRow_));
}

TaskQueueElem& TaskQueueElem::operator=(const TaskQueueElem& other) {
  if (this == &other) return *this;
  TaskQueueElem copy(other);
  ORIGINNODE = copy.ORIGINNODE;
  TRANSID = copy.TRANSID;
  COMMAND = copy.COMMAND;
  PRODUCT = copy.PRODUCT;
  CONTEXT = copy.CONTEXT;
  OPTIONAL = copy.OPTIONAL;
  ZJCONFIG = copy.ZJCONFIG;
  ZJSCRIPT = copy.ZJSCRIPT;
  VERSION = copy.VERSION;
  TARGETMSN = copy.TARGETMSN;
  RETMSGID = copy.RETMSGID;
  RETMSGPARM = copy.RETMSGPARM;
  memcpy(requestRow_, other.requestRow_, sizeof(requestRow_));
  return *this;
}

TaskQueueElem::~TaskQueueElem() = default;

void SetValueAndPad(char* destination, int width, const char* value, bool secret) {
  RAS1_DECLARE("QPL");
  if (width <= 0) return;
  const size_t room = static_cast<size_t>(width);
  const size_t length = value != nullptr ? strlen(value) : 0;
  if (length <= room) {
    if (length > 0) memcpy(destination, value, length);
    memset(destination + length, ' ', room - length);
    return;
  }
  memcpy(destination, value, room);
  const std::string whole(value, length);
  const std::string cut(value, room);
  RAS1_TRACE(
      RAS1_ERROR,
      "Result data \"%s\" was truncated to \"%s\" because it exceeded the maximum size of %d "
      "characters",
      secret ? qpl_service::ShownSecret(whole).c_str() : whole.c_str(),
      secret ? qpl_service::ShownSecret(cut).c_str() : cut.c_str(), width);
}

void TaskQueueElem::ReturnStatus(TASK_RC code) {
  RAS1_DECLARE("QPL");
  RAS1_TRACE(RAS1_DETAIL, "Returning status return code [%d], message id [%s] parms [%s]",
             static_cast<int>(code), Narrow(RETMSGID).c_str(),
             qpl_service::MaskedCommand(Narrow(RETMSGPARM)).c_str());
  const QPL::String* values[] = {&ORIGINNODE, &TRANSID,    &COMMAND,  &PRODUCT, &CONTEXT,
                                 &OPTIONAL,   &ZJCONFIG,   &ZJSCRIPT, nullptr,  &VERSION,
                                 &RETMSGID,   &RETMSGPARM, &TARGETMSN};
  int index = 0;
  for (const auto& column : qpl_service::kRequestColumns) {
    if (values[index] == nullptr) {
      PutRetval(requestRow_, column, code);
    } else {
      SetValueAndPad(requestRow_ + column.offset, column.length, Narrow(*values[index]).c_str(),
                     column.secret);
    }
    ++index;
  }
}

void TaskQueueElem::BuildStatusRow(char* row, TASK_RC code) const {
  memset(row, 0, kStatusRowSize);
  const QPL::String* values[] = {&ORIGINNODE, &TRANSID,    &COMMAND,  nullptr,
                                 &RETMSGID,   &RETMSGPARM, &TARGETMSN};
  int index = 0;
  for (const auto& column : qpl_service::kStatusColumns) {
    if (values[index] == nullptr) {
      PutRetval(row, column, code);
    } else {
      SetValueAndPad(row + column.offset, column.length, Narrow(*values[index]).c_str(),
                     column.secret);
    }
    ++index;
  }
}

void TaskQueueElem::returnAsyncStatus(TASK_RC code) {
  RAS1_DECLARE("QPL");
  RAS1_TRACE(RAS1_DETAIL, "Returning aysnc status return code [%d], message id [%s] parms [%s]",
             static_cast<int>(code), Narrow(RETMSGID).c_str(),
             qpl_service::MaskedCommand(Narrow(RETMSGPARM)).c_str());
  char row[kStatusRowSize];
  BuildStatusRow(row, code);
  qpl_service::StatusEventArrived(row, 1);
}

void TaskQueueElem::getRequestRow(char* row) const {
  memcpy(row, requestRow_, sizeof(requestRow_));
}

QPL::String getMsgId(TASK_RC code) {
  if (code >= 1001 && code <= 1034) {
    char text[16];
    snprintf(text, sizeof(text), "QPL%04dE", static_cast<int>(code));
    return QPL::String(text);
  }
  if (code == 1035) return QPL::String("QPL1035I");
  return QPL::String();
}
