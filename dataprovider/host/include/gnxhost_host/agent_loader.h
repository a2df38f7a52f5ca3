// Start-up and shutdown of the data provider around the agent framework: who the agent
// is (JqInit), the agent loader the framework calls once (load_agents: the thread pool,
// the status tables, one table manager per query class, the discovery update and refresh
// threads), and the ordered shutdown (JqTerminate).
#pragma once

#include <cstdint>

namespace gnxhost {

class ThreadPool;

// Adds the performance-object status query class when the definition has its group.
void addPerfObjectStatusClass();
// Adds the take-action status query class when the definition has its group, and gives it
// to the task library (when there is one).
void addTakeActionStatusClass();
// Version, node type and affinities; registers load_agents with the framework.
void JqInit();
// The agent loader: 0.
uint32_t load_agents();
// Shuts the framework down (unless it has ended already), stops and joins the pool,
// refresh and discovery threads, then frees the query classes and the metadata.
void JqTerminate(bool shut_framework_down = true);

// Event-log query classes; without a refresh setting each gets 60 s when it has none.
int32_t getEventLogCount(bool refresh_interval_set);
ThreadPool* getThreadPool();
int32_t getImpatientCollectorTimeout();

// One pass of the discovery update: every discovery group collected again and its
// subnodes reconciled, under the subnode manager's lock.
void updateDiscoveryAttributeGroups();

}  // namespace gnxhost
