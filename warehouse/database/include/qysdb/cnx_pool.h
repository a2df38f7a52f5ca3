// The warehouse connections and their one process-wide pool of fixed size. The pool hands
// out the lowest-numbered free connection and makes callers wait while all are reserved,
// up to a deadline; connections stay open while they sit in the pool and are closed when
// it goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "qys/warehouse_base.h"

// An ODBC connection: environment and connection handles, null until its first user
// connects it.
class JQODBCCnx : public JQCnxBase {
 public:
  JQODBCCnx() = default;
  ~JQODBCCnx() override = default;
  // Through the process-wide database object.
  JQXCode disconnect() override;
  JQXCode isNUll() const override { return environment_ != nullptr ? 0 : 212; }

  void* getConnectionHandle() const { return connection_; }
  void setConnectionHandle(void* handle) { connection_ = handle; }
  void* getEnvironmentHandle() const { return environment_; }
  void setEnvironmentHandle(void* handle) { environment_ = handle; }

 private:
  void* connection_ = nullptr;
  void* environment_ = nullptr;
};

class JQCnxPool : public JQStorage {
 public:
  // size below 1 gives one slot. A caller waits for a free connection at most
  // QYS_CNX_POOL_WAIT_SECONDS.
  explicit JQCnxPool(int32_t size);
  virtual ~JQCnxPool();
  JQCnxPool(const JQCnxPool&) = delete;
  JQCnxPool& operator=(const JQCnxPool&) = delete;

  // A reserved connection, waiting while all are reserved. None, with 210 in *status, at
  // once when the pool has no connection it could ever hand out, and when none came free
  // within the pool's wait.
  JQCnxBase* getCnx(JQXCode* status = nullptr);
  // Gives a reserved connection back; a free one, none, or one of another pool is refused
  // with a trace and wakes no one.
  void returnCnx(JQCnxBase* connection);

  int32_t size() const { return static_cast<int32_t>(slots_.size()); }
  JQCnxBase* slot(int32_t index) const { return slots_.at(static_cast<size_t>(index)).get(); }

 private:
  std::vector<std::unique_ptr<JQCnxBase>> slots_;
  const std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable freed_;
};

extern JQCnxPool* TheCnxPool;
// Creates the pool once per process with QYS_CNX_POOL_SIZE slots; 0.
int initCnxPool();
int termCnxPool();
