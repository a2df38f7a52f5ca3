// What the result writer reads of a hub's caches: the situations' templates with their
// managed objects and nodes, for the situation-event form, and the managing servers of
// nodes, for the node-status rows. The hub's caches answer it.
#pragma once

#include <string>
#include <vector>

struct WSQL_CachedManagedObject {
  std::string name;
  std::vector<std::string> nodes;
};

struct WSQL_CachedTemplate {
  std::string state;
  std::vector<WSQL_CachedManagedObject> managedObjects;
};

class WSQL_HubCacheView {
 public:
  virtual ~WSQL_HubCacheView() = default;
  // The cached templates of the situation, none when it has none.
  virtual std::vector<WSQL_CachedTemplate> templatesForSituation(const std::string& name) = 0;
  // The managing server through which the node is reached, empty when it is not known.
  virtual std::string managingServerOf(const std::string& node) = 0;
};
