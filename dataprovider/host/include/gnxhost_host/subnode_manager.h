// The subnodes of the agent: discovery groups name them row by row; the manager builds
// each one's managed system name, registers it with the monitoring server, gives it its
// own copies of the query classes of its subnode type, and, when a discovery group stops
// naming it, deregisters it and hands its copies to a collector thread that deletes them
// once nothing uses them.
//
// Except instance(), acquireLock and releaseLock, every operation expects the caller to
// hold the manager's lock. Lock order: the manager's lock, then the pure-event lock, then
// any lock of a query class.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {

class AttributeGroupMeta;
class ResultsManager;

inline constexpr size_t kSubnodeNameSize = 33;  // 32 characters and the NUL

class SubnodeManager {
 public:
  // The process-wide manager, created (with its collector thread) on first call.
  static SubnodeManager& getSubnodeManager();
  // A manager of its own for tests; stopped and joined when destroyed.
  SubnodeManager();
  ~SubnodeManager();
  SubnodeManager(const SubnodeManager&) = delete;
  SubnodeManager& operator=(const SubnodeManager&) = delete;

  void acquireLock();
  void releaseLock();

  // Managed system name: two characters of the application, ':', the key (at most 25
  // characters), ':', the type (at most 3); the first two characters upper case. Empty
  // when an argument is missing.
  static std::string generateSubnodeManagedSystemName(const char* application, const char* key,
                                                      const char* type);
  // From a subnode copy's metadata and key; empty for an ordinary group.
  static std::string generateSubnodeManagedSystemName(const ZJClientClass* query_class);
  // The text between the first and the last ':'; empty for a malformed name.
  static std::string getSubnodeKeyFromManagedSystemName(const char* msn);

  bool isManagingSubnode(const char* msn) const;
  ZJClientClass* getSubnodeQueryClass(const char* msn, const AttributeGroupMeta* meta) const;
  ZJClientClass* getSubnodeQueryClassByKey(const char* key, const AttributeGroupMeta* meta) const;
  // The copies of a group over all subnodes (the manager keeps them); empty when none.
  std::vector<ZJClientClass*> getAllSubnodeQueryClasses(const AttributeGroupMeta* meta) const;
  std::vector<ZJClientClass*> getAllSubnodeQueryClasses(const char* group) const;
  // The copies of one subnode.
  std::vector<ZJClientClass*> getAllSubnodeQueryClasses(const char* application, const char* key,
                                                        const char* type) const;
  // The managed names a discovery group has registered.
  std::vector<std::string> subnodesOf(const ZJClientClass* discovery) const;

  // Reconciles the subnodes with the discovery group's current rows.
  void discoveryAttributeGroupWasUpdated(ResultsManager* discovery);
  // Collects the group that announced the subnode again and reconciles it.
  void updateDiscoveryAttributeGroupForSubnode(const char* msn);

  // The query classes whose copies subnodes get (the process-wide list unless set).
  void setQueryClasses(const ZJClientClassList* list) { query_classes_ = list; }

  // One garbage-collection interval: cycles until a cycle deletes nothing. Returns the
  // number of copies deleted.
  int collectZombies();
  size_t zombieCount() const { return zombies_.size(); }
  // Starts the collector thread with the interval of GNX_DP_GARBAGE_COLLECTION_INTERVAL.
  void startZombieKiller();
  // Stops and joins the collector thread (shutdown, before the query classes go).
  void stopZombieKiller();

 private:
  struct SubnodeEntry {
    ResultsManager* discovery;
    // The subnode's copies, owned here until they become zombies.
    std::vector<std::unique_ptr<ZJClientClass>> copies;
    ZJClientClassList list;  // the same copies, as subnodeCopy expects them
  };

  void reconcile(ResultsManager* discovery, bool nested);
  void addSubnode(const std::string& msn, const std::string& key, const std::string& type,
                  const std::string& affinity, const std::string& version,
                  ResultsManager* discovery);
  void removeSubnode(const std::string& msn);
  void zombieKiller(int32_t interval_seconds);

  std::map<std::string, std::unique_ptr<SubnodeEntry>> msn_to_queries_;
  std::map<std::string, std::vector<ZJClientClass*>> ag_to_queries_;
  std::map<const ZJClientClass*, std::vector<std::string>> dag_to_msns_;
  std::vector<std::unique_ptr<ZJClientClass>> zombies_;
  const ZJClientClassList* query_classes_ = nullptr;

  std::mutex lock_;
  // The collector thread and what stops it.
  std::mutex stop_mutex_;
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  std::thread collector_;
};

// Process-unique pointer text: a counter in 8 hexadecimal digits, never reused.
std::string uniquePointerText();

}  // namespace gnxhost
