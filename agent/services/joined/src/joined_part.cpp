// The common base of a joined situation's parts, the slave parts, the wait lists and
// the choice between master and slave.
#include <cstdlib>
#include <cstring>
#include <new>

#include "qfn/ras1.h"
#include "qgn/client_keys.h"
#include "qgn/joined.h"
#include "wait_lists.h"

JoinedWaitLists& JoinedLists() {
  static JoinedWaitLists* lists = new JoinedWaitLists();  // lives as long as the process
  return *lists;
}

namespace {
void HoldBack(vexo* request) {
  request->SetExpireTime(static_cast<unsigned long>(request->ExpireTime() + kHoldBackSeconds));
}
}  // namespace

// "n:m:op)": part n of m; op "OR" means OR, anything else AND. Without the operator
// field ("n:m)") the parts are joined with AND.
DispatchMultipleBase::DispatchMultipleBase(const char* options, vexo* request)
    : DispatchHandler(request), request_(request) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Parsing: %s", Novem_MaskClientKeys(options).c_str());
  number_ = static_cast<int16_t>(atoi(options));
  const char* close = strchr(options, ')');
  const char* first = strchr(options, ':');
  if (first != nullptr && (close == nullptr || first < close)) {
    count_of_ = static_cast<int16_t>(atoi(first + 1));
    const char* second = strchr(first + 1, ':');
    if (second != nullptr && (close == nullptr || second < close))
      operator_ = strncmp(second + 1, "OR", 2) == 0 ? kJoinOr : kJoinAnd;
  }
  RAS1_TRACE(RAS1_DETAIL, "Req: %d of %d, operator = %d", number_, count_of_, operator_);
}

DispatchMultipleBase::~DispatchMultipleBase() = default;

DispatchMultipleSlave::DispatchMultipleSlave(const char* options, vexo* request)
    : DispatchMultipleBase(options, request) {
  HoldBack(request);
  processWaitList();
}

DispatchMultipleSlave::~DispatchMultipleSlave() {
  JoinedWaitLists& lists = JoinedLists();
  std::lock_guard<std::mutex> guard(lists.lock);
  lists.slaves.remove(this);
}

void DispatchMultipleSlave::processWaitList() {
  RAS1_DECLARE("QGN");
  JoinedWaitLists& lists = JoinedLists();
  std::lock_guard<std::mutex> guard(lists.lock);
  for (DispatchMultipleMaster* master : lists.masters) {
    if (strcmp(master->Request()->SituationName(), Request()->SituationName()) != 0) continue;
    RAS1_TRACE(RAS1_DETAIL, "Found matching request [%d]", master->Member());
    // Adding may complete the master, which then leaves the list: stop here.
    if (master->AddRequest(this) == 0) return;
  }
  lists.slaves.push_front(this);
}

namespace {
// The slave's master with its request pinned, so that the master (which its request
// owns) stays while this thread works through it; null without a master.
DispatchMultipleMaster* PinnedMaster(DispatchMultipleMaster* master, vexo** pin) {
  *pin = master != nullptr ? vexo::UseHandle(master->Request()->Handle()) : nullptr;
  return *pin != nullptr ? master : nullptr;
}
}  // namespace

int DispatchMultipleSlave::Dispatch(vexo* request) {
  HoldBack(request);
  vexo* pin = nullptr;
  DispatchMultipleMaster* master;
  {
    std::lock_guard<std::mutex> guard(JoinedLists().lock);
    master = PinnedMaster(master_, &pin);
  }
  if (master == nullptr) return 0;
  int status = master->Dispatch(request);
  pin->Drop();
  return status;
}

void DispatchMultipleSlave::Reschedule() {
  vexo* pin = nullptr;
  DispatchMultipleMaster* master;
  {
    std::lock_guard<std::mutex> guard(JoinedLists().lock);
    created_ = true;
    master = PinnedMaster(master_, &pin);
  }
  if (master == nullptr) return;
  master->reschedule();
  pin->Drop();
}

DispatchHandler* CreateJoinedPart(const char* options, vexo* request) {
  const char* text = request->_get_instructions();
  if (text != nullptr && strstr(text, "REQNO(1:") != nullptr)
    return new (std::nothrow) DispatchMultipleMaster(options, request);
  return new (std::nothrow) DispatchMultipleSlave(options, request);
}
