// The warehouse layer's operations-log records written into the agent's operations log.
#pragma once

#include "qysdb/operations_log.h"

class JQAgentOperationsLog : public JQOperationsLog {
 public:
  void insertRecord(const char* messageId, const char* text, const char* origin) override;
};
