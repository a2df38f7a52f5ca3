// Joined situations: one situation whose condition spans several tables arrives as one
// request per table ("REQNO(n:m:op)", part n of m, combined by AND or OR). Part 1 gets a
// master dispatcher, every other part a slave; they find each other by situation name,
// and once all parts are there and taken by their tables, the master's request is
// sampled and collects the other parts in turn.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "qgn/dispatch.h"

class DispatchMultipleMaster;
class JoinedCombiner;

inline constexpr int32_t kJoinOr = 7;
inline constexpr int32_t kJoinAnd = 8;

class DispatchMultipleBase : public DispatchHandler {
 public:
  // options: the text just behind "REQNO(".
  DispatchMultipleBase(const char* options, vexo* request);
  ~DispatchMultipleBase() override;

  int Member() const { return number_; }
  int MemberCount() const { return count_of_; }
  int Operator() const { return operator_; }
  vexo* Request() const { return request_; }
  bool SendsOtherRequests() const override { return true; }

  // The part's ordinary action, used by the generic combiner.
  DispatchHandler* MemberAction() const { return action_.get(); }
  void SetMemberAction(std::unique_ptr<DispatchHandler> action) { action_ = std::move(action); }

 protected:
  friend class DispatchMultipleMaster;
  vexo* request_;
  bool created_ = false;  // the part's table has taken its request (joined lock)

 private:
  int16_t number_ = 0;
  int16_t count_of_ = 0;
  int32_t operator_ = kJoinAnd;
  std::unique_ptr<DispatchHandler> action_;
};

class DispatchMultipleSlave : public DispatchMultipleBase {
 public:
  DispatchMultipleSlave(const char* options, vexo* request);
  ~DispatchMultipleSlave() override;
  int Dispatch(vexo* request) override;
  void Reschedule() override;
  DispatchMultipleMaster* Master() const { return master_; }

 private:
  friend class DispatchMultipleMaster;
  void processWaitList();
  DispatchMultipleMaster* master_ = nullptr;  // joined lock
};

class DispatchMultipleMaster : public DispatchMultipleBase {
 public:
  DispatchMultipleMaster(const char* options, vexo* request);
  ~DispatchMultipleMaster() override;
  int Dispatch(vexo* request) override;
  void Reschedule() override;

  // 0 when the slave was added; 7 when it was ignored (another situation, another
  // automation state, or its part number is taken).
  int AddRequest(DispatchMultipleSlave* slave);
  int Members() const;
  bool Complete() const;
  // -1 undecided, 0 false, 1 true. Read by the combiner during a pass.
  int State() const { return state_; }
  // The parts, master first, then the members most recently joined first.
  std::list<DispatchMultipleBase*> Parts() const;

 private:
  friend class DispatchMultipleSlave;
  void processWaitList();
  void activate();
  void reschedule();
  bool AllRequestsCreated() const;
  int CollectData();

  std::list<DispatchMultipleSlave*> members_;  // joined lock while parts join
  std::unique_ptr<JoinedCombiner> combiner_;
  // One pass at a time: the master's table and a deferred member's table both dispatch
  // here, each from its own thread. Held while the pass collects and sends; no part's
  // collection dispatches back into its master.
  std::mutex passLock_;
  DispatchMultipleBase* current_;  // pass lock
  int16_t state_ = -1;             // pass lock
  bool released_ = false;          // sampling has been released (joined lock)
  // pass lock: the master's rows of a pass waiting for a deferred member
  uint32_t pendingRows_ = 0;
};

// The dispatcher of a part, master or slave as its instructions say; options is the
// text behind "REQNO(".
DispatchHandler* CreateJoinedPart(const char* options, vexo* request);
