// Joined situations: the common base of their dispatch objects and the master that
// collects the members.
#include <cstdlib>
#include <cstring>

#include "qfn/ras1.h"
#include "qgn/containers.h"
#include "qgn/dispatch.h"

namespace {

struct JoinedLists {
  Vexo_Lock lock;
  LinkedList masters;
};
JoinedLists* Lists() {
  static JoinedLists* lists = new JoinedLists();
  return lists;
}

}  // namespace

DispatchMultipleBase::DispatchMultipleBase(const char* options, vexo* request)
    : DispatchHandler(request), request_(request) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Parsing: %s", options);
  member_ = static_cast<int16_t>(atoi(options));
  const char* first = strchr(options, ':');
  const char* close = strchr(options, ')');
  if (first != nullptr && (close == nullptr || first < close)) {
    const char* second = strchr(first + 1, ':');
    if (second != nullptr && (close == nullptr || second < close)) {
      count_of_ = static_cast<int16_t>(atoi(first + 1));
      operator_ = strncmp(second + 1, "OR", 2) == 0 ? 7 : 8;
    }
  }
  RAS1_TRACE(RAS1_DETAIL, "Req: %d of %d, operator = %d", member_, count_of_, operator_);
}

DispatchMultipleBase::~DispatchMultipleBase() = default;

DispatchMultipleMaster::DispatchMultipleMaster(const char* options, vexo* request)
    : DispatchMultipleBase(options, request), members_(new LinkedList()) {
  Master(this);
  // The members drive the evaluation; the master's own request is never due.
  request->SetExpireTime(static_cast<unsigned long>(request->ExpireTime() + 63072000L));
  JoinedLists* lists = Lists();
  Vexo_LockMutex guard(&lists->lock);
  lists->masters.AppendEntry(this);
}

DispatchMultipleMaster::~DispatchMultipleMaster() {
  JoinedLists* lists = Lists();
  {
    Vexo_LockMutex guard(&lists->lock);
    lists->masters.RemoveEntry(this);
  }
  while (auto* member = static_cast<vexo*>(members_->RemoveFirst())) member->Drop();
  delete members_;
}

int DispatchMultipleMaster::Members() const { return members_->NumEntries(); }

int DispatchMultipleMaster::AddRequest(vexo* request) {
  RAS1_DECLARE("QGN");
  if (strcmp(request->SituationName(), Request()->SituationName()) != 0 ||
      request->IsAutomationRequest() != Request()->IsAutomationRequest()) {
    RAS1_TRACE(RAS1_DETAIL, "Ignoring, request automation states differed.\n");
    return 7;
  }
  auto* dispatch = dynamic_cast<DispatchMultipleBase*>(request->Dispatcher());
  const int number = dispatch != nullptr ? dispatch->Member() : 0;
  {
    LinkedListIter iter(members_);
    while (auto* member = static_cast<vexo*>(iter.Next())) {
      auto* other = dynamic_cast<DispatchMultipleBase*>(member->Dispatcher());
      if (other != nullptr && other->Member() == number) {
        RAS1_TRACE(RAS1_DETAIL, "Ignoring, we all ready have that request number on our list.");
        return 7;
      }
    }
  }
  vexo* pinned = vexo::UseHandle(request->Handle());
  if (pinned == nullptr) return 7;
  members_->AppendEntry(pinned);
  if (dispatch != nullptr) dispatch->Master(this);
  return 0;
}
