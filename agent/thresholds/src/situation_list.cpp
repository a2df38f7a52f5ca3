/*
 * Makes the one situation list on first demand and files each override tree under its situation's
 * name. The lookup array holds bare pointers to roots and their names, while the vector beside it
 * owns the trees, and nothing here removes a tree from either. The list pointer is stored with
 * release and loaded with acquire, so a thread that gets it sees a finished list.
 */
#include "situation_list.h"

#include <new>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/remote_manager.h"
#include "thresh_command.h"

namespace {

int32_t g_configGate = 0;
std::atomic<SituationList*> g_situations{nullptr};  // made once, kept for the process's life

void InitializeConfigThresh(void*) {
  RAS1_DECLARE("QGNLIMITS");
  auto* list = new (std::nothrow) SituationList;
  if (list == nullptr) RAS1_TRACE(RAS1_ERROR, "Unable to allocate memory for sitlist.");
  g_situations.store(list, std::memory_order_release);
  Novem_RegisterCommandCallback("thresh", configThreshCallback);
}

}  // namespace

SituationList* QGN_InitializeConfigThresh() {
  BSS1_InitializeOnce(&g_configGate, InitializeConfigThresh, nullptr, __FILE__, __LINE__);
  return g_situations.load(std::memory_order_acquire);
}

SituationList* ExistingSituationList() { return g_situations.load(std::memory_order_acquire); }

SituationList::SituationList() : list_(Vexo_strcmp, 50) {}

ConfigThreshKey* SituationList::Find(const char* situation) {
  return static_cast<ConfigThreshKey*>(list_.FindEntry(const_cast<char*>(situation)));
}

void SituationList::AddOrMerge(std::unique_ptr<ConfigThreshKey> root) {
  RAS1_DECLARE("QGNLIMITS");
  const char* name = root->Value() != nullptr ? root->Value() : "";
  if (ConfigThreshKey* listed = Find(name)) {
    RAS1_TRACE(RAS1_DETAIL, "Updating existing list entry for sitname <%s>", name);
    UpdateExistingConfig(listed, root.get());
    return;
  }
  // Only a new name gets this far, so a full list still merges into the situations it holds.
  if (roots_.size() >= kMaxSituations) {
    RAS1_TRACE(RAS1_ERROR, "The list holds %zu situations already; sitname <%s> dropped.",
               roots_.size(), name);
    return;
  }
  RAS1_TRACE(RAS1_DETAIL, "Adding thresh_t struct for sitname <%s>", name);
  // Reserving first means the push_back after AddEntry cannot throw and leave the array pointing
  // at a freed root.
  try {
    roots_.reserve(roots_.size() + 1);
  } catch (const std::bad_alloc&) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate memory for sitname <%s>.", name);
    return;
  }
  // The key text is the root's own value, which lives as long as the root.
  if (list_.AddEntry(const_cast<char*>(name), root.get()) == 0) roots_.push_back(std::move(root));
}
