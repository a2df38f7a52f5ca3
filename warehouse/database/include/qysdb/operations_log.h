// Where the warehouse layer writes its operations-log records (message id, text, origin).
// The layer sits below the agent that owns the operations log, so it only declares what it
// needs; the agent side installs a writer at start-up. Without one the records are traced.
#pragma once

class JQOperationsLog {
 public:
  virtual ~JQOperationsLog() = default;
  virtual void insertRecord(const char* messageId, const char* text, const char* origin) = 0;
};

// Installs the writer (null: none); the caller keeps it alive while it is installed.
void JQSetOperationsLog(JQOperationsLog* log);
void JQInsertOperationsLog(const char* messageId, const char* text, const char* origin);
