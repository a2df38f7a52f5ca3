// The notification mailer: at QYS_YOZHOUR and then every QYS_YOZINTERVAL seconds it runs
// the queries of qysyoz.cfg on the warehouse and mails each result as one notification
// mail. Without a customer id, or without qysyoz.cfg at start, there is no mailer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "qys/base.h"
#include "qys/timer.h"

class JQEMailExporter;
class JQODBCSource;

class YOZEMailerTask : public JQTimerThread {
 public:
  YOZEMailerTask(int32_t interval, int16_t startHour, const char* argument, uint32_t options,
                 const char* name);
  ~YOZEMailerTask() override;

  // 0, or 3 without storage for the line buffer.
  JQXCode initInstance();
  void run() override;
  // One pass over qysyoz.cfg: the status of its last line, 0 without the file.
  JQXCode runPass();
  // The line in the buffer: 76 for a line without a table name or "SELECT", else the
  // status of its export.
  JQXCode processRequest();
  JQXCode parseRequest(std::string* table, std::string* statement);

  // The file read by each pass; "qysyoz.cfg" in the working directory.
  static constexpr const char* kConfigFile = "qysyoz.cfg";
  static constexpr const char* kColumnFile = "qysyoz.col";

 private:
  // Reads the next line into the buffer; false at the end of the file. A line over the
  // limit is read to its end and marked as too long.
  bool readLine(FILE* file);

  std::unique_ptr<char[]> line_;
  bool lineTooLong_ = false;
  JQODBCSource* source_ = nullptr;
  JQEMailExporter* exporter_ = nullptr;
};

int initYOZEMailerTask();
int termYOZEMailerTask();
// The task, or null; for the server's status and its tests.
YOZEMailerTask* TheYOZEMailerTask();
