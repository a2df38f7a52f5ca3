// The HTTP provider's server: the manager task plans when the URLs are due and runs the
// client tasks, which fetch each due URL on an activity subtask, read its title and page
// objects and mark the result ready for the data collector.
#pragma once

#include <cstddef>
#include <vector>

struct ProcessEntry;
struct QAVP_RuntimeServices;
struct URLmanagementBlock;
struct URLrequestEntry;

// Thread routine of the manager (started by the runtime after QAVP_InitializeUMB).
void QAVP_HTTPmanagerTask(ProcessEntry* entry);
// Wakes the manager so that a new URL is fetched at once.
void QAVP_WakeURLmanager();

namespace xdpudp {

inline constexpr size_t kCommonPageBufferSize = 64000;

// Client tasks for the number of managed URLs.
int ClientTasksNeeded(int managedURLs, int perClientTask);

// What the object threshold decides for one fetch.
struct ObjectPlan {
  int threshold;
  int confirmCount;
  bool scan;
  int objGetDelay;  // after this fetch, before an object scan sets it to 50
};
ObjectPlan PlanObjects(int cachePercent, int lastPageObjects, int objGetDelay);

// Fetches one due entry with the client task's page buffer (which a larger page
// replaces) and marks its result ready.
void FetchDueEntry(URLmanagementBlock* block, URLrequestEntry* entry,
                   std::vector<char>* commonPageBuffer);

// URL monitoring's routines in the runtime's table and its slots in the action hooks.
void AddURLmonitoringRoutines(QAVP_RuntimeServices& table);

}  // namespace xdpudp
