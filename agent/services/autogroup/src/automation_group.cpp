// One group of an automation situation's rows.
#include "qfn/ras1.h"
#include "qgn/auto_group.h"

AutomationGroup::AutomationGroup(const char* key, AutoGroupDispatch* owner) : owner_(owner) {
  RAS1_DECLARE("QGN");
  if (key == nullptr || key[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Input parm null or empty");
    return;
  }
  key_ = key;
  RAS1_TRACE(RAS1_DETAIL, "Allocated key_value buffer for \"%s\", size=%d", key_.c_str(),
             static_cast<int>(key_.size() + 1));
}

int AutomationGroup::ProcessRow() {
  RAS1_DECLARE("QGN");
  started_ = 1;
  ++rows_;
  RAS1_TRACE(RAS1_DETAIL, "Checking state of group:");
  PrintSelf();
  if (owner_->StateChangeOnly() && previousState_ == 1) {
    RAS1_TRACE(RAS1_DETAIL, "The command will only be executed on a state change from N to Y.");
    return 0;
  }
  if (owner_->FirstRowOnly() && rows_ > 1) return 0;
  return static_cast<int>(kRunThisRow);
}

int AutomationGroup::PostProcess(vexo* request) {
  RAS1_DECLARE("QGN");
  if (owner_->PostCommand()[0] != '\0' && rows_ == 0) {
    RAS1_TRACE(RAS1_DETAIL, "Executing post command for group object @%p",
               static_cast<const void*>(this));
    std::string user = owner_->User();
    std::string post = owner_->PostCommand();
    request->ExecuteCommand(user.data(), owner_->Priority(), post.data(), 0);
  }
  previousState_ = rows_ != 0 ? 1 : 0;
  RAS1_TRACE(RAS1_DETAIL, "Checking state of group:");
  PrintSelf();
  rows_ = 0;
  started_ = 0;
  return 0;
}

void AutomationGroup::PrintSelf() const {
  RAS1_DECLARE("QGN");
  if ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) == 0) return;
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\tAutomationGroup @%p {\n", static_cast<const void*>(this));
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\t key=\"%s\", #rows=%u, state=%d\n",
              key_.empty() ? "NULL" : key_.c_str(), rows_, previousState_);
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\t}\n");
}

int PostProcess(AutomationGroup* group, vexo* request) { return group->PostProcess(request); }
