// The master part of a joined situation: it gathers the other parts, releases sampling
// once every part's table has taken its request, collects the parts in turn, decides
// the combined truth value and hands the pass to its combiner.
#include <cstring>

#include "combiner.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/joined.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"
#include "wait_lists.h"

DispatchMultipleMaster::DispatchMultipleMaster(const char* options, vexo* request)
    : DispatchMultipleBase(options, request), current_(this) {
  request->SetExpireTime(static_cast<unsigned long>(request->ExpireTime() + kHoldBackSeconds));
  processWaitList();
}

DispatchMultipleMaster::~DispatchMultipleMaster() {
  std::list<DispatchMultipleSlave*> members;
  {
    std::lock_guard<std::mutex> guard(JoinedLists().lock);
    JoinedLists().masters.remove(this);
    members.swap(members_);
    for (DispatchMultipleSlave* member : members) member->master_ = nullptr;
  }
  combiner_.reset();
  // The members' requests were pinned when they joined.
  for (DispatchMultipleSlave* member : members) member->Request()->Drop();
}

int DispatchMultipleMaster::Members() const {
  std::lock_guard<std::mutex> guard(JoinedLists().lock);
  return static_cast<int>(members_.size());
}

bool DispatchMultipleMaster::Complete() const {
  return static_cast<int>(members_.size()) + 1 == MemberCount();
}

std::list<DispatchMultipleBase*> DispatchMultipleMaster::Parts() const {
  std::list<DispatchMultipleBase*> parts{const_cast<DispatchMultipleMaster*>(this)};
  for (DispatchMultipleSlave* member : members_) parts.push_back(member);
  return parts;
}

void DispatchMultipleMaster::processWaitList() {
  RAS1_DECLARE("QGN");
  JoinedWaitLists& lists = JoinedLists();
  std::lock_guard<std::mutex> guard(lists.lock);
  for (auto slave = lists.slaves.begin(); slave != lists.slaves.end() && !Complete();) {
    if (strcmp((*slave)->Request()->SituationName(), Request()->SituationName()) == 0) {
      RAS1_TRACE(RAS1_DETAIL, "Found matching request [%d]", (*slave)->Member());
      if (AddRequest(*slave) == 0) {
        slave = lists.slaves.erase(slave);
        continue;
      }
    }
    ++slave;
  }
  if (!Complete())
    lists.masters.push_front(this);
  else
    RAS1_TRACE(RAS1_DETAIL, "Found all associated requests, ready to start sampling.");
}

// Under the joined lock.
int DispatchMultipleMaster::AddRequest(DispatchMultipleSlave* slave) {
  RAS1_DECLARE("QGN");
  vexo* request = slave->Request();
  if (strcmp(request->SituationName(), Request()->SituationName()) != 0 ||
      request->IsAutomationRequest() != Request()->IsAutomationRequest()) {
    RAS1_TRACE(RAS1_DETAIL, "Ignoring, request automation states differed.\n");
    return 7;
  }
  for (DispatchMultipleSlave* member : members_) {
    if (member->Member() == slave->Member()) {
      RAS1_TRACE(RAS1_DETAIL, "Ignoring, we all ready have that request number on our list.");
      return 7;
    }
  }
  if (vexo::UseHandle(request->Handle()) == nullptr) return 7;
  members_.push_front(slave);
  slave->master_ = this;
  if (Complete()) activate();
  return 0;
}

// Under the joined lock, when the last part has joined.
void DispatchMultipleMaster::activate() {
  JoinedLists().masters.remove(this);
  // An event part drives the situation: the master takes over its request.
  if (request_->_get_sampletype() != IntfEvent) {
    for (DispatchMultipleSlave* member : members_) {
      vexo* event = member->Request();
      if (event->_get_sampletype() != IntfEvent) continue;
      vexo* former = request_;
      // The master pins its members' requests: the member now serves the former one.
      if (vexo::UseHandle(former->Handle()) == nullptr) break;
      request_ = event;
      member->request_ = former;
      event->SetDispatcher(this);
      former->SetDispatcher(member);
      event->Drop();
      break;
    }
  }
  combiner_.reset(request_->IsAutomationRequest() ? CreateAutomationCombiner(this)
                                                  : CreateGenericCombiner(this));
}

void DispatchMultipleMaster::Reschedule() {
  {
    std::lock_guard<std::mutex> guard(JoinedLists().lock);
    created_ = true;
  }
  reschedule();
}

void DispatchMultipleMaster::reschedule() {
  RAS1_DECLARE("QGN");
  vexo* request;
  {
    std::lock_guard<std::mutex> guard(JoinedLists().lock);
    // Released once: a part's table takes its request again after each deferred pass,
    // and sampling the master then would add its rows to the pass still being collected.
    if (released_ || !AllRequestsCreated()) return;
    released_ = true;
    request = request_;
  }
  RAS1_TRACE(RAS1_DETAIL, "All Multiple request objects created. Rescheduling timer.\n");
  request->SetExpireTime(static_cast<unsigned long>(BSS1_GetTime(nullptr)));
  if (request->Manager() != nullptr) request->Manager()->RescheduleTimer();
}

// Under the joined lock.
bool DispatchMultipleMaster::AllRequestsCreated() const {
  RAS1_DECLARE("QGN");
  int count = 0;
  if (created_) {
    count = 1;
    for (DispatchMultipleSlave* member : members_) {
      if (!member->created_) {
        RAS1_TRACE(RAS1_DETAIL, "Found incomplete request, ending search.\n");
        break;
      }
      ++count;
      RAS1_TRACE(RAS1_DETAIL, "Found completed request number %d.", count);
    }
  }
  if (count != MemberCount()) return false;
  RAS1_TRACE(RAS1_DETAIL, "Found all completed requests, ready to start sampling.\n");
  return true;
}

namespace {
// The state a collected part decides on its own, or -1.
int Decides(vexo* request, int oper) {
  const bool rows = request->NumDataItems() > 0;
  if (rows && oper == kJoinOr) return 1;
  if (!rows && oper == kJoinAnd) return 0;
  return -1;
}
}  // namespace

int DispatchMultipleMaster::Dispatch(vexo* request) {
  RAS1_DECLARE("QGN");
  {
    // Until every part is there and taken by its table (an event part may bring rows
    // before), the member list may still change and there is nothing to combine.
    std::lock_guard<std::mutex> guard(JoinedLists().lock);
    if (!released_) return 0;
  }
  std::lock_guard<std::mutex> pass(passLock_);
  if (current_ == nullptr) current_ = this;
  if (request != current_->Request()) {
    // The master's own schedule came round while a deferred member holds the pass: the
    // rows it added belong to no pass and would be sent twice.
    if (request == Request()) request->KeepRows(pendingRows_);
    return 0;
  }
  int decided = Decides(current_->Request(), Operator());
  if (decided != -1) state_ = static_cast<int16_t>(decided);
  int status = state_ == -1 ? CollectData() : 0;
  RAS1_TRACE(RAS1_DETAIL, "Current State = %d", state_);
  if (status == 0) {
    if (combiner_ != nullptr) combiner_->Dispatch();
    state_ = -1;
  }
  return static_cast<uint32_t>(status) == VEXO_ST_DEFERRED ? 0 : status;
}

// Under the pass lock.
int DispatchMultipleMaster::CollectData() {
  state_ = -1;
  auto next = members_.begin();
  if (current_ == this) {
    ++count_;
  } else {
    while (next != members_.end() && *next != current_) ++next;
    if (next != members_.end()) ++next;
  }
  int status = 0;
  for (; next != members_.end(); ++next) {
    current_ = *next;
    status = current_->Request()->DriveDataCollection();
    if (status == 0) state_ = static_cast<int16_t>(Decides(current_->Request(), Operator()));
    if (status != 0 || state_ != -1) break;
  }
  if (status == 0 && state_ == -1) state_ = current_->Request()->NumDataItems() > 0 ? 1 : 0;
  const bool deferred = static_cast<uint32_t>(status) == VEXO_ST_DEFERRED;
  if (status != 0 && !deferred) {
    for (DispatchMultipleSlave* member : members_) member->Request()->Stop();
    Request()->Stop();
  }
  if (!deferred) {
    current_ = this;
  } else {
    // The deferred member's own table redrives it once the table answers; its pass comes
    // back here through the slave and collection resumes behind it. The answer may have
    // come already, on the table's thread: its timer is woken again so that it sees the
    // member due now.
    pendingRows_ = Request()->NumDataItems();
    vexo* member = current_->Request();
    member->SetExpireTime(static_cast<unsigned long>(BSS1_GetTime(nullptr)));
    if (member->Manager() != nullptr) member->Manager()->RescheduleTimer();
  }
  return status;
}
