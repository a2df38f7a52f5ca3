#include "qysdb/cnx_pool.h"

#include <algorithm>

#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qys/settings.h"
#include "qysdb/database.h"

namespace {

// Every export and source takes a connection for the length of its work; a caller that
// finds none free for this long gives up (and is retried as a failed export is) instead of
// holding its thread for good.
const qfn::IntSetting kCnxPoolWaitSeconds{
    "QYS_CNX_POOL_WAIT_SECONDS", 600, 1, 86400,
    "seconds a caller waits for a free warehouse connection before it is refused"};

}  // namespace

JQXCode JQODBCCnx::disconnect() {
  if (TheDBCBase == nullptr) return 212;
  return TheDBCBase->disconnectDatasource(this);
}

JQCnxPool::JQCnxPool(int32_t size)
    : wait_(std::chrono::seconds(qfn::ReadSetting(kCnxPoolWaitSeconds))) {
  RAS1_DECLARE("QYS");
  size_t count = static_cast<size_t>(std::max<int32_t>(size, 1));
  try {
    slots_.resize(count);
  } catch (const std::bad_alloc&) {
    RAS1_TRACE(RAS1_ERROR, "Couldn't allocate the connection pool array.");
    return;
  }
  for (auto& slot : slots_) {
    slot.reset(new (std::nothrow) JQODBCCnx());
    if (!slot) RAS1_TRACE(RAS1_ERROR, "Couldn't initialize the connection pool.");
  }
  RAS1_TRACE(RAS1_FLOW, "The connection Pool contains %d connections.",
             static_cast<int>(slots_.size()));
}

JQCnxPool::~JQCnxPool() {
  RAS1_DECLARE("QYS");
  for (auto& slot : slots_) {
    if (!slot) continue;
    if (slot->disconnect() != 212)
      RAS1_TRACE(RAS1_ERROR, "The disconnection failed for the connection %p",
                 static_cast<void*>(slot.get()));
  }
}

JQCnxBase* JQCnxPool::getCnx(JQXCode* status) {
  RAS1_DECLARE("QYS");
  if (status != nullptr) *status = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  bool usable =
      std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot != nullptr; });
  if (!usable) {
    // Waiting could never end.
    RAS1_TRACE(RAS1_ERROR, "The connection pool array is NULL");
    if (status != nullptr) *status = QYS_NO_CONNECTION_LEFT;
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  for (;;) {
    for (auto& slot : slots_) {
      if (!slot) {
        RAS1_TRACE(RAS1_ERROR, "The connection pool array is NULL");
        continue;
      }
      if (slot->getStatus() == QYS_CNX_FREE) {
        slot->setStatus(QYS_CNX_RESERVED);
        RAS1_TRACE(RAS1_FLOW, "The connection %p has been reserved from the connection pool\n",
                   static_cast<void*>(slot.get()));
        return slot.get();
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      RAS1_TRACE(RAS1_ERROR, "No connection of the pool came free within %lld ms",
                 static_cast<long long>(wait_.count()));
      if (status != nullptr) *status = QYS_NO_CONNECTION_LEFT;
      return nullptr;
    }
    freed_.wait_until(hold, deadline);
  }
}

void JQCnxPool::returnCnx(JQCnxBase* connection) {
  RAS1_DECLARE("QYS");
  if (connection == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "An attempt to return a NULL connection to the connection pool failed.");
    return;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  bool own = std::any_of(slots_.begin(), slots_.end(),
                         [&](const auto& slot) { return slot.get() == connection; });
  if (!own) {
    RAS1_TRACE(RAS1_ERROR,
               "An attempt was made to return a connection %p that isn't in the connection pool.",
               static_cast<void*>(connection));
    return;
  }
  if (connection->getStatus() == QYS_CNX_FREE) {
    RAS1_TRACE(RAS1_ERROR, "An attempt was made to return a connection that hadn't been reserved.");
    return;
  }
  connection->setStatus(QYS_CNX_FREE);
  RAS1_TRACE(RAS1_FLOW, "The connection %p has been released.", static_cast<void*>(connection));
  connection->clearErrorMessage();
  connection->clearErrorContext();
  freed_.notify_one();
}

JQCnxPool* TheCnxPool = nullptr;

int initCnxPool() {
  static std::once_flag once;
  std::call_once(once, [] {
    initGlobalParms();
    int32_t size = TheGlobalParms != nullptr ? TheGlobalParms->getCnxPoolSize() : 10;
    TheCnxPool = new (std::nothrow) JQCnxPool(size);
  });
  return 0;
}

int termCnxPool() {
  delete TheCnxPool;
  TheCnxPool = nullptr;
  return 0;
}
