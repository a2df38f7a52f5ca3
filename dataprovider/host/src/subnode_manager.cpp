/*
 * Keeps a set of query class copies for each subnode that a discovery group announces. After an
 * update, reconcile compares the announced names with the earlier ones: addSubnode registers new
 * ones and makes their copies, removeSubnode deregisters vanished ones and moves their copies to
 * zombies_. A collector thread deletes zombies once nothing refers to them or uses them. The maps
 * by subnode, by attribute group and by discovery group have to change together. Lookups and
 * updates rely on the caller holding the manager's lock, while collectZombies takes it itself and
 * must be called without it.
 */
#include "gnxhost_host/subnode_manager.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/ptr_vector.h"
#include "gnxhost_runtime/task_handler.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qfn/settings.h"
#include "qgn/subnode_calls.h"

namespace gnxhost {

namespace {

// Below 10 s the collector would keep the manager's lock nearly all the time.
constexpr qfn::IntSetting kGarbageCollectionInterval{
    "GNX_DP_GARBAGE_COLLECTION_INTERVAL",
    600,
    10,
    INT32_MAX,
    "seconds between two passes of the subnode copies' collector (at least 10)",
    qfn::OutOfRange::kClamp};

// addSubnode passes this array with a literal count of 3 in one call and element by element in the
// other, so a change of length has to be made in both.
constexpr const char* kFeatures[] = {"VUZ_FEAT_JW_PARITY", "VUZ_FEAT_AGENT_MGMT",
                                     "VUZ_FEAT_INTERNATIONALIZATION"};

// The final comparison is true only when both strings ended together: Abc equals ABC but not abcd.
// The casts matter because tolower is undefined for negative char values.
bool equalsIgnoreCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// The value of a row's attribute as text; false when the row has no such attribute.
bool rowText(const ResultInstance& row, const char* name, std::string* out) {
  ResultMetric* value = row.getResultMetric(name);
  if (value == nullptr) return false;
  std::unique_ptr<UTF8String> owned;
  // owned can hold a string made for this call, so the text is copied out before it goes out of
  // scope. A value without text gives an empty string and still counts as present.
  UTF8String* text = value->toUTF8String(&owned);
  *out = text != nullptr && text->getUTF8Value() != nullptr ? text->getUTF8Value() : "";
  return true;
}

}  // namespace

// The text comes from a counter, not an address: the first call gives 00000001. The atomic
// increment keeps concurrent callers apart, and ids repeat only after the 32-bit counter wraps.
std::string uniquePointerText() {
  static std::atomic<uint32_t> counter{0};
  char text[9];
  std::snprintf(text, sizeof text, "%08x", ++counter);
  return text;
}

// The static initializer runs once even when several threads arrive together, so a single
// collector thread is started for the shared manager.
SubnodeManager& SubnodeManager::getSubnodeManager() {
  // Lives until the process ends; its collector thread with it.
  static SubnodeManager* manager = [] {
    auto* m = new SubnodeManager();
    m->startZombieKiller();
    return m;
  }();
  return *manager;
}

SubnodeManager::SubnodeManager() = default;

SubnodeManager::~SubnodeManager() { stopZombieKiller(); }

// The flag is set under stop_mutex_ so that the collector cannot miss the change between its test
// and its wait. The join comes after the block, because the collector needs that mutex to wake and
// finish. The joinable test permits a second call, or a call without a started thread.
void SubnodeManager::stopZombieKiller() {
  {
    std::lock_guard<std::mutex> hold(stop_mutex_);
    stopping_ = true;
    stop_changed_.notify_all();
  }
  if (collector_.joinable()) collector_.join();
}

// The lock is a plain mutex: a thread that holds it must not acquire it again, and the same thread
// has to release it.
void SubnodeManager::acquireLock() {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Acquiring the SubnodeManager lock");
  lock_.lock();
}

void SubnodeManager::releaseLock() {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Releasing the SubnodeManager lock");
  lock_.unlock();
}

// Builds the subnode's name from two characters of the application, the key and three characters
// of the type: kxy, web1 and srvr give XY:web1:srv. The result has at most 2 + 1 + 25 + 1 + 3 = 32
// bytes. A null argument gives an empty string.
std::string SubnodeManager::generateSubnodeManagedSystemName(const char* application,
                                                             const char* key, const char* type) {
  GNX_TRACE_BLOCK();
  if (application == nullptr || key == nullptr || type == nullptr) {
    GNX_TRACE(trace::kError, "Failed due to NULL args: appl=%p, key=%p, type=%p",
              static_cast<const void*>(application), static_cast<const void*>(key),
              static_cast<const void*>(type));
    return "";
  }
  std::string key_part(key);
  // Keys that agree in their first 25 bytes yield the same name for the same application and type;
  // reconcile then keeps the first row.
  if (key_part.size() > 25) {
    key_part.resize(25);
    GNX_TRACE(trace::kState, "key will be truncated to \"%25s\"", key_part.c_str());
  }
  std::string application_part(application);
  // The first character is dropped only when there are more than two, so kxy gives xy and xy stays
  // as it is.
  if (application_part.size() > 2) application_part = application_part.substr(1, 2);
  std::string name = application_part + ":" + key_part + ":" + std::string(type).substr(0, 3);
  for (size_t i = 0; i < 2 && i < name.size(); ++i)
    name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return name;
}

// Meant for a subnode copy: a template has no subnode key, so it ends with an empty name like the
// other failures.
std::string SubnodeManager::generateSubnodeManagedSystemName(const ZJClientClass* query_class) {
  GNX_TRACE_BLOCK();
  if (query_class == nullptr) {
    GNX_TRACE(trace::kError, "Failed due to NULL query");
    return "";
  }
  const AttributeGroupMeta* meta = query_class->getAttributeGroupMeta();
  if (meta == nullptr) {
    GNX_TRACE(trace::kError, "Failed for query=%p due to NULL AttributeGroupMeta",
              static_cast<const void*>(query_class));
    return "";
  }
  if (meta->getSubnodeType() == nullptr) {
    GNX_TRACE(trace::kError, "Failed for query=%p due to NULL subnode type",
              static_cast<const void*>(query_class));
    return "";
  }
  return generateSubnodeManagedSystemName(meta->getApplicationName(), query_class->getSubnodeKey(),
                                          meta->getSubnodeType());
}

// The key lies between the first and the last colon, so it may contain colons itself: XY:a:b:srv
// gives a:b. A name with fewer than two colons or with nothing between them gives an empty string.
// A key that was shortened in the name comes back shortened.
std::string SubnodeManager::getSubnodeKeyFromManagedSystemName(const char* msn) {
  GNX_TRACE_BLOCK();
  if (msn == nullptr) return "";
  const char* first = std::strchr(msn, ':');
  const char* last = std::strrchr(msn, ':');
  long start = first ? first - msn + 1 : -1;
  long end = last ? last - msn : -1;
  if (first == nullptr || first == last || end <= start) {
    GNX_TRACE(trace::kError, "Failed due to malformed msn=\"%s\", keyEnd=%ld, keyStart=%ld", msn,
              end, start);
    return "";
  }
  return std::string(msn + start, msn + end);
}

bool SubnodeManager::isManagingSubnode(const char* msn) const {
  GNX_TRACE_BLOCK();
  if (msn == nullptr) {
    GNX_TRACE(trace::kError, "Failed due to NULL msn");
    return false;
  }
  return msn_to_queries_.count(msn) != 0;
}

// Looks up in two steps: the subnode's entry by name, then the copy in that entry's list by the
// attribute group of the template. Null means a missing argument, an unmanaged subnode, or a
// subnode without a copy for this group.
ZJClientClass* SubnodeManager::getSubnodeQueryClass(const char* msn,
                                                    const AttributeGroupMeta* meta) const {
  GNX_TRACE_BLOCK();
  if (msn == nullptr || meta == nullptr || meta->getQueryClass() == nullptr) {
    GNX_TRACE(trace::kError, "Failed due to NULL args: msn=%p, meta=%p",
              static_cast<const void*>(msn), static_cast<const void*>(meta));
    return nullptr;
  }
  auto found = msn_to_queries_.find(msn);
  if (found == msn_to_queries_.end()) {
    GNX_TRACE(trace::kError, "Failed for msn=\"%s\", meta=%p, because msn is not in _msnToQueries",
              msn, static_cast<const void*>(meta));
    return nullptr;
  }
  ZJClientClass* copy =
      found->second->list.getClientClass(meta->getQueryClass()->getAttributeGroup());
  if (copy == nullptr)
    GNX_TRACE(trace::kError,
              "Failed for msn=\"%s\", meta=\"%s\", because msn's list doesn't contain meta", msn,
              meta->getTableName());
  return copy;
}

ZJClientClass* SubnodeManager::getSubnodeQueryClassByKey(const char* key,
                                                         const AttributeGroupMeta* meta) const {
  GNX_TRACE_BLOCK();
  if (key == nullptr || meta == nullptr) {
    GNX_TRACE(trace::kError, "Failed due to NULL args: subnodeKey=%p, meta=%p",
              static_cast<const void*>(key), static_cast<const void*>(meta));
    return nullptr;
  }
  if (meta->getSubnodeType() == nullptr) {
    GNX_TRACE(trace::kError, "Failed for subnodeKey=\"%s\", meta=\"%s\", due to NULL subnode type",
              key, meta->getTableName());
    return nullptr;
  }
  // The name is built by the same rules as at registration, so a long key is shortened alike and
  // still finds its entry.
  std::string msn =
      generateSubnodeManagedSystemName(meta->getApplicationName(), key, meta->getSubnodeType());
  return getSubnodeQueryClass(msn.c_str(), meta);
}

std::vector<ZJClientClass*> SubnodeManager::getAllSubnodeQueryClasses(
    const AttributeGroupMeta* meta) const {
  if (meta == nullptr || meta->getQueryClass() == nullptr) return {};
  return getAllSubnodeQueryClasses(meta->getQueryClass()->getAttributeGroup());
}

// Returns a copy of the vector, so a later change of the map does not disturb the caller's loop.
// The classes themselves stay owned by the manager.
std::vector<ZJClientClass*> SubnodeManager::getAllSubnodeQueryClasses(const char* group) const {
  if (group == nullptr) return {};
  auto found = ag_to_queries_.find(group);
  return found != ag_to_queries_.end() ? found->second : std::vector<ZJClientClass*>{};
}

// Gives the copies of one subnode across its groups, whereas the overloads above give those of one
// group across subnodes.
std::vector<ZJClientClass*> SubnodeManager::getAllSubnodeQueryClasses(const char* application,
                                                                      const char* key,
                                                                      const char* type) const {
  auto found = msn_to_queries_.find(generateSubnodeManagedSystemName(application, key, type));
  std::vector<ZJClientClass*> copies;
  if (found != msn_to_queries_.end())
    for (const auto& copy : found->second->copies) copies.push_back(copy.get());
  return copies;
}

// The copy is needed by reconcile and removeSubnode, which change dag_to_msns_ while they walk the
// names.
std::vector<std::string> SubnodeManager::subnodesOf(const ZJClientClass* discovery) const {
  auto found = dag_to_msns_.find(discovery);
  return found != dag_to_msns_.end() ? found->second : std::vector<std::string>{};
}

void SubnodeManager::discoveryAttributeGroupWasUpdated(ResultsManager* discovery) {
  reconcile(discovery, false);
}

// Brings the managed subnodes in line with the rows of a discovery group. With A and B announced
// before and rows for B and C now, C is added, A is removed and B keeps its copies.
void SubnodeManager::reconcile(ResultsManager* discovery, bool nested) {
  GNX_TRACE_FUNCTION();
  if (discovery == nullptr || discovery->getAttributeGroupMeta() == nullptr) return;
  if (GNX_TRACE_ON(trace::kState)) discovery->printResults();
  // A nested update (a copy that is itself a discovery group) already holds the
  // pure-event lock, which is not recursive.
  if (!nested) acquirePureEventLock();
  std::vector<std::string> previous = subnodesOf(discovery);
  std::set<std::string> current;
  const char* application = discovery->getAttributeGroupMeta()->getApplicationName();
  struct Found {
    std::string msn, key, type, affinity, version;
  };
  std::vector<Found> rows;
  // The rows are copied out under the results lock and handled after its release, so registering
  // and copying classes do not hold it.
  discovery->acquireResultsLock();
  for (ListCursor c = discovery->getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
    Found f;
    // All four are read without stopping at the first failure, so that the trace below shows 1 or
    // 0 for each.
    bool key = rowText(*row, "Subnode_Key", &f.key), type = rowText(*row, "Subnode_Type", &f.type),
         affinity = rowText(*row, "Subnode_Affinity", &f.affinity),
         version = rowText(*row, "Subnode_Version", &f.version);
    if (!key || !type || !affinity || !version) {
      GNX_TRACE(
          trace::kError,
          "DAG row is missing a metric, skipping: key = %08x type = %08x aff = %08x ver = %08x",
          key, type, affinity, version);
      continue;
    }
    f.msn = generateSubnodeManagedSystemName(application, f.key.c_str(), f.type.c_str());
    // Stores the built name in the row itself, so that the discovery group's data shows the name
    // the subnode is registered under.
    if (ResultMetric* name = row->getResultMetric("Subnode_MSN")) name->setMetricValue(f.msn);
    // A second row with the same name is dropped; the first one's affinity and version count.
    if (current.insert(f.msn).second) rows.push_back(std::move(f));
  }
  discovery->releaseResultsLock();
  for (const Found& f : rows)
    if (std::find(previous.begin(), previous.end(), f.msn) == previous.end())
      addSubnode(f.msn, f.key, f.type, f.affinity, f.version, discovery);
  for (const std::string& msn : previous)
    if (current.count(msn) == 0) removeSubnode(msn);
  if (!nested) releasePureEventLock();
}

// Registers the subnode first, then records it and makes one copy of each template whose subnode
// type matches, ignoring case.
void SubnodeManager::addSubnode(const std::string& msn, const std::string& key,
                                const std::string& type, const std::string& affinity,
                                const std::string& version, ResultsManager* discovery) {
  GNX_TRACE_FUNCTION();
  // The name can belong to another discovery group already. It then stays with that one and is not
  // added to this group's list, so its absence here later does not remove it.
  if (msn_to_queries_.count(msn) != 0) {
    GNX_TRACE(trace::kError, "Failed for msn=\"%s\" because SubnodeManager already manages it",
              msn.c_str());
    return;
  }
  GNX_TRACE(trace::kState,
            "Registering subnode with msn=\"%s\", affinity=\"%s\", type=\"%s\", version=\"%s\"",
            msn.c_str(), affinity.c_str(), type.c_str(), version.c_str());
  const char* affinity_version = getInternalAgentVersion();
  if (affinity_version == nullptr) affinity_version = "";
  // The product is the application name without its first character: kxy gives xy.
  std::string product = discovery->getAttributeGroupMeta()->getApplicationName();
  if (!product.empty()) product.erase(0, 1);
  int status;
  // Affinities that start with % or & go through the call that takes the version as a number,
  // where an empty version counts as 0; others pass it as text.
  if (!affinity.empty() && (affinity[0] == '%' || affinity[0] == '&'))
    status = Novem_Subnode_RegisterEx(msn.c_str(), product.c_str(), version.c_str(),
                                      affinity.c_str(), std::atoi(affinity_version), 3, kFeatures);
  else
    status = Novem_Subnode_Register_nAff(msn.c_str(), product.c_str(), version.c_str(), 5,
                                         affinity.c_str(), affinity_version, kFeatures[0],
                                         kFeatures[1], kFeatures[2]);
  // The maps are still untouched, so the name does not count as announced and the next update
  // tries again.
  if (status == 7) {
    GNX_TRACE(trace::kError,
              "Registration failed for msn=\"%s\", affinity=\"%s\", type=\"%s\", version=\"%s\"",
              msn.c_str(), affinity.c_str(), type.c_str(), version.c_str());
    return;
  }
  if (Novem_Subnode_SendRequest() == 7)
    GNX_TRACE(trace::kError,
              "Registration SendRequest failed for msn=\"%s\", affinity=\"%s\", type=\"%s\", "
              "version=\"%s\". The "
              "request will be sent when communication with the Halvex is restored.",
              msn.c_str(), affinity.c_str(), type.c_str(), version.c_str());
  auto entry = std::make_unique<SubnodeEntry>();
  entry->discovery = discovery;
  // The reference outlives the move below, because only the unique_ptr moves and the entry stays
  // where it is. For the same reason it survives map changes made by nested updates.
  SubnodeEntry& e = *entry;
  msn_to_queries_[msn] = std::move(entry);
  dag_to_msns_[discovery].push_back(msn);

  const ZJClientClassList& classes =
      query_classes_ != nullptr ? *query_classes_ : globalQueryClassList();
  for (ListCursor c = classes.getClientClassCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* q = static_cast<ZJClientClass*>(c.getCurrentElement());
    const AttributeGroupMeta* meta = q->getAttributeGroupMeta();
    // Leaves only templates: classes that have a subnode type but are not themselves a copy for
    // some subnode.
    if (meta == nullptr || meta->getSubnodeType() == nullptr || q->getSubnodeKey() != nullptr)
      continue;
    if (!equalsIgnoreCase(meta->getSubnodeType(), type.c_str())) continue;
    std::unique_ptr<ZJClientClass> copy(q->subnodeCopy(key.c_str(), &e.list));
    // A class may decline to be copied; the subnode then simply has none for that group.
    if (!copy) continue;
    ZJClientClass* held = copy.get();
    // copies owns the object, while the entry's list and ag_to_queries_ hold plain pointers.
    // removeSubnode has to take the copy out of both before it can be deleted.
    e.copies.push_back(std::move(copy));
    e.list.addClientClass(held);
    ag_to_queries_[q->getAttributeGroup()].push_back(held);
    if (meta->isDiscoveryGroup()) {
      GNX_TRACE_ALWAYS(
          "Processing attribute group \"%s\", which is both a DAG and a SAG. This code path isn't "
          "tested",
          q->getAttributeGroup());
      if (auto* nested = dynamic_cast<ResultsManager*>(held)) {
        // The nested group has no earlier results to compare, so it is collected at once on this
        // thread and its own subnodes are added before the loop goes on.
        nested->clearResultSet();
        nested->collectData(nullptr);
        reconcile(nested, true);
      }
    }
  }
}

// Undoes addSubnode: deregisters the name, takes the copies out of the maps and hands them to the
// collector.
void SubnodeManager::removeSubnode(const std::string& msn) {
  GNX_TRACE_FUNCTION();
  auto found = msn_to_queries_.find(msn);
  if (found == msn_to_queries_.end()) {
    GNX_TRACE(trace::kError, "Failed for msn=\"%s\", because SubnodeManager doesn't manage msn",
              msn.c_str());
    return;
  }
  GNX_TRACE(trace::kState, "Deregistering subnode %s", msn.c_str());
  // On failure everything stays in place, including the name in the discovery group's list, so the
  // next update that lacks it tries again.
  if (Novem_Subnode_Deregister(msn.c_str()) == 7) {
    GNX_TRACE(trace::kError, "Deregistration failed for msn=\"%s\"", msn.c_str());
    return;
  }
  if (Novem_Subnode_SendRequest() == 7)
    GNX_TRACE(trace::kError,
              "Deregistration SendRequest failed for msn=\"%s\". The request will be sent when "
              "communication "
              "with the Halvex is restored.",
              msn.c_str());
  // Moved out before the erase, so that the copies and the discovery pointer last until the end of
  // the method, and nested removals can change the map during the loop.
  std::unique_ptr<SubnodeEntry> entry = std::move(found->second);
  msn_to_queries_.erase(found);
  for (auto& copy : entry->copies) {
    ZJClientClass* c = copy.get();
    // From here on group lookups no longer return the copy, so no refresh or sample picks it up
    // anew.
    auto& same_group = ag_to_queries_[c->getAttributeGroup()];
    same_group.erase(std::remove(same_group.begin(), same_group.end(), c), same_group.end());
    const AttributeGroupMeta* meta = c->getAttributeGroupMeta();
    if (meta != nullptr && meta->isDiscoveryGroup()) {
      GNX_TRACE_ALWAYS(
          "Processing attribute group \"%s\", which is both a DAG and a SAG. This code path isn't "
          "tested",
          c->getAttributeGroup());
      // Subnodes announced by this copy go with it. The names come as a copy, because each removal
      // shortens the stored list.
      for (const std::string& nested : subnodesOf(c)) removeSubnode(nested);
    }
    entry->list.removeClientClass(c);
    // The copy is not deleted here, since a job or sample may still be working with it;
    // collectZombies decides when it can go.
    c->setZombie(true);
    zombies_.push_back(std::move(copy));
  }
  auto& announced = dag_to_msns_[entry->discovery];
  announced.erase(std::remove(announced.begin(), announced.end(), msn), announced.end());
}

// Collects again the discovery group that announced the subnode and reconciles the result, on the
// calling thread and under the lock the caller holds. The subnode itself may be gone afterwards.
void SubnodeManager::updateDiscoveryAttributeGroupForSubnode(const char* msn) {
  GNX_TRACE_FUNCTION();
  if (msn == nullptr) {
    GNX_TRACE(trace::kError, "Failed due to NULL msn");
    return;
  }
  auto found = msn_to_queries_.find(msn);
  if (found == msn_to_queries_.end()) {
    GNX_TRACE(trace::kError, "Failed for msn=\"%s\", because SubnodeManager doesn't manage msn",
              msn);
    return;
  }
  // Kept separately, because the update at the end may erase the entry that found points to.
  ResultsManager* discovery = found->second->discovery;
  std::string id = uniquePointerText();
  discovery->clearResultSet();
  discovery->collectData(id.data());
  discoveryAttributeGroupWasUpdated(discovery);
}

// Deletes zombies that no other zombie refers to, in passes, since each deletion can free further
// ones. With A referring to B and B to C, the passes delete A, then B, then C, and a fourth finds
// nothing and ends the loop. Returns the number deleted.
int SubnodeManager::collectZombies() {
  GNX_TRACE_FUNCTION();
  int deleted = 0;
  size_t current, last;
  {
    std::lock_guard<std::mutex> hold(lock_);
    current = zombies_.size();
  }
  GNX_TRACE(trace::kState, "Beginning garbage collection interval, %d zombies on queue",
            static_cast<int>(current));
  do {
    GNX_TRACE(trace::kDetail, "Starting garbage collection cycle, curCount = %d",
              static_cast<int>(current));
    // Taken anew for each pass, so that threads waiting for the lock can get in between passes.
    std::lock_guard<std::mutex> hold(lock_);
    last = current;
    // Gathered from all zombies before any is deleted, so a pass judges them by one consistent
    // picture.
    std::set<const ZJClientClass*> referees;
    for (const auto& zombie : zombies_) {
      // The answer is a new PtrVector of query classes, which the caller deletes.
      std::unique_ptr<PtrVector> refs(static_cast<PtrVector*>(zombie->getQueryReferences()));
      if (!refs) {
        GNX_TRACE(trace::kDetail, "Query Object %p has no references",
                  static_cast<void*>(zombie.get()));
        continue;
      }
      for (int32_t r = 0; r < refs->size(); ++r) {
        auto* referee = static_cast<ZJClientClass*>(refs->elementAt(r));
        if (referee == nullptr) continue;
        GNX_TRACE(trace::kDetail, "Query Object %p refers to %p", static_cast<void*>(zombie.get()),
                  static_cast<void*>(referee));
        referees.insert(referee);
      }
    }
    // Walks backwards, so that an erasure leaves the positions still to be visited unchanged.
    for (size_t i = zombies_.size(); i-- > 0;) {
      ZJClientClass* z = zombies_[i].get();
      if (referees.count(z) != 0) {
        GNX_TRACE(trace::kDetail, "Query Object %p found on referees list, is not a root",
                  static_cast<void*>(z));
        continue;
      }
      GNX_TRACE(trace::kDetail, "Query Object %p is a root-- no other objects refer to it",
                static_cast<void*>(z));
      auto* results = dynamic_cast<ResultsManager*>(z);
      // A root can still be at work in a sample or a job; it stays queued and is looked at again
      // in a later pass.
      if (z->isInUse() || (results != nullptr && results->isCollecting())) {
        GNX_TRACE(trace::kDetail, "Query Object %p is still in use-- not deleting",
                  static_cast<void*>(z));
        continue;
      }
      GNX_TRACE(trace::kDetail, "Query Object %p is quiescent-- deleting", static_cast<void*>(z));
      // Erasing the unique_ptr destroys the object, so z must not be used after this.
      zombies_.erase(zombies_.begin() + static_cast<long>(i));
      ++deleted;
    }
    current = zombies_.size();
  } while (current < last);
  GNX_TRACE(trace::kState, "Ending garbage collection interval, %d zombies on queue",
            static_cast<int>(current));
  return deleted;
}

void SubnodeManager::startZombieKiller() {
  // Read once, when the thread starts; a later change of the setting does not reach the running
  // collector.
  auto interval = static_cast<int32_t>(qfn::ReadSetting(kGarbageCollectionInterval));
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kState, "Initiating garbage collection with interval of %d seconds", interval);
  collector_ = std::thread([this, interval] { zombieKiller(interval); });
}

// Runs a collection after each full interval, the first one interval after the start. The wait
// returns true as soon as stopping_ is set, which ends the loop.
void SubnodeManager::zombieKiller(int32_t interval_seconds) {
  std::unique_lock<std::mutex> hold(stop_mutex_);
  while (!stop_changed_.wait_for(hold, std::chrono::seconds(interval_seconds),
                                 [this] { return stopping_; })) {
    // Released during the collection, so that stopZombieKiller can set its flag meanwhile; its
    // join then waits for the pass to finish.
    hold.unlock();
    collectZombies();
    hold.lock();
  }
}

}  // namespace gnxhost
