// The plug-in's process-wide state: the situation list (one override tree per situation
// name), the lock that separates parses and merges from the walks of sampling threads,
// and the name of the situation element read last.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "config_thresh.h"
#include "qgn/containers.h"

// How many situations the list may hold.
inline constexpr size_t kMaxSituations = 4096;

class SituationList {
 public:
  SituationList();

  // Lists the root under its name, or merges it into the listed tree and drops it. The
  // caller holds Lock() exclusively.
  void AddOrMerge(std::unique_ptr<ConfigThreshKey> root);
  // The listed tree of the situation; the caller holds Lock(), shared at least.
  ConfigThreshKey* Find(const char* situation);
  size_t Count() const { return roots_.size(); }

  // Parses, merges and insertions hold it exclusively; look-ups and walks shared.
  std::shared_mutex& Lock() { return lock_; }
  // Under Lock(), like the list.
  std::string& LastSituation() { return lastSituation_; }

 private:
  std::shared_mutex lock_;
  OrderedArray list_;
  std::vector<std::unique_ptr<ConfigThreshKey>> roots_;  // what list_ points at
  std::string lastSituation_;
};

// Runs the once-only set-up (list, lock, the "thresh" command prefix); the list, or null
// when it could not be made.
SituationList* QGN_InitializeConfigThresh();
// The list once made, else null; never makes it.
SituationList* ExistingSituationList();
