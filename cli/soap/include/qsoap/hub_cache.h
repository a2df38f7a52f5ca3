// What the engine learns of a hub's definitions and keeps for the hub entry's life:
// situations and their templates, the managed objects of each template with the managed
// systems they name, node lists with their member nodes, each node's online status and the
// applications installed at it. Entries are made on first use by queries of the hub's
// tables and never expire; only the online status is asked again, at most every 120
// seconds per node list, on the caches' clock.
//
// One mutex of the hub's caches covers each look-up from its find to its add, and the
// hub's one node-status request while a refresh uses it: two requests that miss at once
// ask the hub once. Entries, once cached, stay where they are until the hub entry goes;
// a node's online status and refresh time may change under a reader (they are atomics),
// its applications are given once and not changed after.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qsoap/hub_cache_view.h"

class WSQL_Hub;

// Seconds, as the caches compare refresh times.
using WSQL_Clock = std::function<int64_t()>;

inline constexpr int64_t WSQL_NODE_STATUS_INTERVAL = 120;
inline constexpr char WSQL_ALL_MALVO[] = "*ALL_MALVO";

class Application {
 public:
  // Each cut to its field: the name to 8 characters and at its first blank, the version
  // to 10, the level to 2, the time stamp to 16.
  Application(const std::string& name, const std::string& version, const std::string& level,
              const std::string& timestamp);
  virtual ~Application() = default;
  const std::string& getName() const { return name_; }
  const std::string& getVersion() const { return version_; }
  const std::string& getLevel() const { return level_; }
  const std::string& getTimestamp() const { return timestamp_; }

 private:
  std::string name_, version_, level_, timestamp_;
};

class Node {
 public:
  explicit Node(std::string name);
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& getName() const { return name_; }
  const std::string& getManagingServer() const { return managingServer_; }
  // The first character of the last online value read, or NUL before one.
  char getOnline() const { return online_.load(); }
  int64_t getRefreshTime() const { return refreshed_.load(); }
  // Null for a node that is no list (a single managed system).
  const std::vector<Node*>* getMembers() const { return members_.get(); }
  // Null until the node's applications were read.
  const std::vector<std::unique_ptr<Application>>* getAppls() const;
  // The application of that name (exact), or null.
  const Application* lookupAppl(const std::string& name) const;

 private:
  friend class WSQL_HubCaches;
  std::string name_;
  std::string managingServer_;
  std::atomic<char> online_{'\0'};
  std::atomic<int64_t> refreshed_{0};
  std::unique_ptr<std::vector<Node*>> members_;  // entries owned by the node cache
  std::unique_ptr<std::vector<std::unique_ptr<Application>>> appls_;
  std::atomic<bool> applsGiven_{false};
};

class ManagedObj {
 public:
  ManagedObj(const std::string& name, std::string nodeList);
  virtual ~ManagedObj() = default;
  const std::string& getName() const { return name_; }
  const std::string& getNodeList() const { return nodeList_; }
  const std::vector<Node*>& getSystems() const { return systems_; }
  // A list's members not yet on the systems; a node without members itself.
  void addMS(Node* node);

 private:
  std::string name_;
  std::string nodeList_;  // names separated by commas
  std::vector<Node*> systems_;
};

class SitTemplate {
 public:
  SitTemplate(const std::string& name, const std::string& state);
  virtual ~SitTemplate() = default;
  const std::string& getName() const { return name_; }
  const std::string& getState() const { return state_; }
  // Null when the template's managed objects were not found.
  const std::vector<std::unique_ptr<ManagedObj>>* getMOs() const { return mos_.get(); }

 private:
  friend class WSQL_HubCaches;
  std::string name_;
  std::string state_;
  std::unique_ptr<std::vector<std::unique_ptr<ManagedObj>>> mos_;
};

class Situation {
 public:
  Situation(std::string name, std::unique_ptr<std::vector<SitTemplate*>> templates)
      : name_(std::move(name)), templates_(std::move(templates)) {}
  virtual ~Situation() = default;
  const std::string& getName() const { return name_; }
  // The templates with managed objects (owned by the template cache), or null.
  const std::vector<SitTemplate*>* getTemplates() const { return templates_.get(); }

 private:
  std::string name_;
  std::unique_ptr<std::vector<SitTemplate*>> templates_;
};

class WSQL_HubCaches final : public WSQL_HubCacheView {
 public:
  explicit WSQL_HubCaches(WSQL_Hub* hub);
  WSQL_HubCaches(const WSQL_HubCaches&) = delete;
  WSQL_HubCaches& operator=(const WSQL_HubCaches&) = delete;

  // The clock refresh times are taken from (the system's real time by default).
  void setClock(WSQL_Clock clock);

  // The situation's templates that have managed objects, or null; asked once per name.
  const std::vector<SitTemplate*>* getCachedTempsForSit(const std::string& situation);
  // The same templates as the result writer reads them: each with its state and its
  // managed objects with the names of their managed systems.
  std::vector<WSQL_CachedTemplate> templatesForSituation(const std::string& name) override;
  // The cached node of that name; else the hub is asked. The first look-up loads the list
  // of all monitoring servers first. Null when the hub could not be asked.
  Node* lookupCachedNode(const std::string& name);
  // The managing server of the cached node of that name (looked up as above), else empty.
  std::string managingServerOf(const std::string& node) override;
  // Reads the online status of the list's members when the list was last read 120
  // seconds ago or more; loads the applications of a member found online. 0 or a status.
  int refreshCachedNodeStatus(const std::string& list);

 private:
  Node* lookupCachedNodeLocked(const std::string& name);
  Node* lookupNodeLocked(const std::string& name);
  Node* cachedNode(const std::string& name) const;
  std::unique_ptr<std::vector<SitTemplate*>> getTempsForSit(const std::string& situation);
  std::unique_ptr<std::vector<SitTemplate*>> getMOsForTemps(
      std::vector<std::unique_ptr<SitTemplate>> templates);
  uint16_t getMOsForTemp(SitTemplate* tmpl);
  void buildMSLists(SitTemplate* tmpl);
  int getNodeAppls(Node* node);
  int readNodeStatus(Node* list);

  WSQL_Hub* hub_;
  WSQL_Clock clock_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Situation>> situations_;
  std::vector<std::unique_ptr<SitTemplate>> templates_;
  std::vector<std::unique_ptr<Node>> nodes_;
  bool nodesLoaded_ = false;
};
