// Situation messages: parsing a message text into the message table's row, and the
// bounded history of rows the table reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qgn/containers.h"

inline constexpr size_t QGN_MESSAGE_ROW = 388;

// Field offsets and lengths of a message row (blank-filled, not terminated).
struct QGN_MessageField {
  const char* keyword;
  size_t offset;
  size_t length;
};
inline constexpr QGN_MessageField QGN_MESSAGE_FIELDS[] = {
    {"originnode", 0, 32}, {"sitname", 32, 32},   {"table", 64, 20},    {"severity", 84, 16},
    {"category", 100, 16}, {"timestamp", 116, 16}, {"message", 132, 256}};

class MessageList : public LinkedList {
 public:
  // The limit is VEXO_MAX_MESG_HIST (default 25), read now.
  MessageList();
  ~MessageList() override;

  int ParseMessage(const char* text, char* row);
  // Appends a copy of the row, reusing the oldest row when the list is full. 0, or
  // VEXO_STATUS_NO_STORAGE.
  int StoreMessage(const char* row);
  int Limit() const { return limit_; }

 private:
  int limit_;
};

// 1 when the situation name ends in 16 decimal digits (a message console situation).
int CheckForPZLSitname(const char* sitname);
