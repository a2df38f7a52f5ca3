// The state of the agent's subnodes as last reported to the monitoring server: one online
// batch per set of registration parameters, beside the offline and delete batches and the
// global list of online names (the static subnode members of RemoteManager). It lets the
// whole state be sent again after a reconnection and answers whether a subnode is online.
#pragma once

#include <string>

#include "qgn/containers.h"
#include "qgn/locks.h"

class RemoteManager;
class SubnodeRequest;

class SubnodeRequestList : public LinkedList {
 public:
  SubnodeRequestList();
  // Deletes every online entry.
  ~SubnodeRequestList() override;

  // Merges a batch being sent (or queued) to the server into the state, by its kind:
  // "Y" online, "N" offline, "D" deleted; other kinds change nothing.
  void Update(const SubnodeRequest& batch);
  // Sends every online entry, then the offline batch as "N" and the delete batch as "D",
  // through manager. 0, or the first failing send's status.
  int ResendStatus(RemoteManager* manager);
  // 0 when an online entry holds the name, 2 otherwise.
  int FindOnLineRequest(const char* name);
  // Every online name, each followed by a comma; built at the first call and kept up to
  // date by Update. "" when the global batch cannot be created. The text belongs to the
  // global batch and changes with the next Update: threads other than the caller's use
  // GlobalNodelistCopy.
  const char* GetGlobalNodelist();
  // The global node list copied under the list's lock.
  std::string GlobalNodelistCopy();

 private:
  const char* BuildGlobalNodelist();  // under lock_

  Vexo_Lock lock_;
};
