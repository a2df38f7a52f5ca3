#include "qsoap/hub_cache.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "qclcore/statement.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qsoap/ds_request.h"
#include "qsoap/hub.h"
#include "qsoap/web_request.h"

namespace {

constexpr size_t kNameLength = 32;
constexpr size_t kMaxRows = 65536;  // rows one cache query reads at most
constexpr char kNodeStatusQuery[] =
    "SELECT Y7ONLINE,ORIGINNODE,PRODUCT FROM Y7SRV.INODESTS WHERE PRODUCT = ? OR  PRODUCT = ?;";

using Rows = std::vector<std::vector<std::string>>;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The hub's quoted text of a value; none for one holding a NUL or a control character.
std::optional<std::string> Quoted(const std::string& value) {
  if (!qfn::SqlLiteral(value)) return std::nullopt;
  return qcl::HubText(value, true);
}

std::string Column(DS_SQLSelect& select, int column) {
  const SQL1_Sqlda* output = select.getOutputArea();
  if (output == nullptr || column >= output->header.sqld) return std::string();
  std::string value(static_cast<size_t>(std::max<int>(output->sqlvar[column].sqllen, 0)), '\0');
  if (select.fetch(column, value.data()) != 0) return std::string();
  return Trimmed(std::move(value));
}

int ColumnCount(const DS_SQLSelect& select) {
  const SQL1_Sqlda* output = select.getOutputArea();
  return output != nullptr ? output->header.sqld : 0;
}

// One query of the hub's tables on its shared path: the rows, each value without its
// trailing blanks. 0 or a status.
int Select(WSQL_Hub* hub, const std::string& sql, Rows* rows) {
  RAS1_DECLARE("QOP");
  DS_SQLSelect select(hub, sql.c_str());
  select.setUseSharedPath();
  int status = select.login(0);
  if (status == 0) status = select.create(0, nullptr);
  if (status == 0) status = select.open();
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Query of hub %s failed, status %d: %s", hub->getMalvoName(), status,
               sql.c_str());
    return status;
  }
  while (rows->size() < kMaxRows && (status = select.fetch()) == 0) {
    std::vector<std::string> row;
    for (int i = 0; i < ColumnCount(select); ++i) row.push_back(Column(select, i));
    rows->push_back(std::move(row));
  }
  if (status == SQL1_NO_MORE_DATA) status = 0;
  select.close();
  select.drop();
  return status;
}

// One load of the hub's tables as a web-services request of the hub's own: *started
// tells whether the request started (its logon and statement); the objects read, or null.
std::unique_ptr<WSQL_LoadedObjects> Load(WSQL_Hub* hub, const std::string& sql, int kind,
                                         bool* started = nullptr, std::string* server = nullptr) {
  RAS1_DECLARE("QOP");
  WSQL_Request request(hub, nullptr);
  request.InitializeAuxReq(sql.c_str());
  const int status = request.Start();
  if (started != nullptr) *started = status == 0;
  std::unique_ptr<WSQL_LoadedObjects> loaded;
  if (status == 0) {
    loaded = request.GetResults(kind, server, kNameLength);
  } else {
    RAS1_TRACE(RAS1_ERROR, "Query of hub %s failed, status %d: %s", hub->getMalvoName(), status,
               sql.c_str());
  }
  request.Done(status);
  return loaded;
}

const std::string& At(const std::vector<std::string>& row, size_t i) {
  static const std::string kNone;
  return i < row.size() ? row[i] : kNone;
}

int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The node-status request kept by the hub between refreshes.
class NodeStatusRequest : public WSQL_HubRequest {
 public:
  explicit NodeStatusRequest(WSQL_Hub* hub) : select(hub, kNodeStatusQuery) {}
  DS_SQLSelect select;
};

}  // namespace

Application::Application(const std::string& name, const std::string& version,
                         const std::string& level, const std::string& timestamp)
    : name_(name.substr(0, std::min<size_t>(name.find(' '), 8))),
      version_(Trimmed(version.substr(0, 10))),
      level_(Trimmed(level.substr(0, 2))),
      timestamp_(Trimmed(timestamp.substr(0, 16))) {}

Node::Node(std::string name) : name_(std::move(name)) {}

const std::vector<std::unique_ptr<Application>>* Node::getAppls() const {
  return applsGiven_.load(std::memory_order_acquire) ? appls_.get() : nullptr;
}

const Application* Node::lookupAppl(const std::string& name) const {
  RAS1_DECLARE("QOP");
  const auto* appls = getAppls();
  if (appls == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "Appl list not initialized yet from Node: %s Appl %s Not Found",
               name_.c_str(), name.c_str());
    return nullptr;
  }
  for (const auto& appl : *appls) {
    if (appl->getName() == name) {
      RAS1_TRACE(RAS1_DETAIL, "Appl %s found at Node: %s", name.c_str(), name_.c_str());
      return appl.get();
    }
  }
  RAS1_TRACE(RAS1_DETAIL, "Appl %s Not Found at Node: %s", name.c_str(), name_.c_str());
  return nullptr;
}

ManagedObj::ManagedObj(const std::string& name, std::string nodeList)
    : name_(Trimmed(name)), nodeList_(std::move(nodeList)) {}

void ManagedObj::addMS(Node* node) {
  if (node == nullptr) return;
  auto add = [this](Node* system) {
    if (std::find(systems_.begin(), systems_.end(), system) == systems_.end())
      systems_.push_back(system);
  };
  if (node->getMembers() == nullptr) {
    add(node);
    return;
  }
  for (Node* member : *node->getMembers()) add(member);
}

SitTemplate::SitTemplate(const std::string& name, const std::string& state)
    : name_(Trimmed(name.substr(0, kNameLength))), state_(Trimmed(state)) {}

WSQL_HubCaches::WSQL_HubCaches(WSQL_Hub* hub) : hub_(hub), clock_(SystemSeconds) {}

void WSQL_HubCaches::setClock(WSQL_Clock clock) {
  std::lock_guard<std::mutex> hold(lock_);
  clock_ = std::move(clock);
}

const std::vector<SitTemplate*>* WSQL_HubCaches::getCachedTempsForSit(
    const std::string& situation) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& cached : situations_)
    if (cached->getName() == situation) return cached->getTemplates();
  // Cached also when nothing was found, so that it is not asked again.
  situations_.push_back(std::make_unique<Situation>(situation, getTempsForSit(situation)));
  return situations_.back()->getTemplates();
}

std::unique_ptr<std::vector<SitTemplate*>> WSQL_HubCaches::getTempsForSit(
    const std::string& situation) {
  const std::optional<std::string> name = Quoted(situation);
  if (!name) return nullptr;
  std::unique_ptr<WSQL_LoadedObjects> loaded =
      Load(hub_, "SELECT TEMPLATE, STATE FROM Y7SRV.TTMPLSIT WHERE NAME = " + *name,
           WSQL_LOAD_TEMPLATES);
  if (loaded == nullptr) return nullptr;
  return getMOsForTemps(std::move(loaded->templates));
}

std::unique_ptr<std::vector<SitTemplate*>> WSQL_HubCaches::getMOsForTemps(
    std::vector<std::unique_ptr<SitTemplate>> templates) {
  auto found = std::make_unique<std::vector<SitTemplate*>>();
  for (auto& tmpl : templates) {
    auto cached = std::find_if(templates_.begin(), templates_.end(),
                               [&](const auto& t) { return t->getName() == tmpl->getName(); });
    if (cached != templates_.end()) {
      if ((*cached)->getMOs() != nullptr) found->push_back(cached->get());
      continue;
    }
    const uint16_t count = getMOsForTemp(tmpl.get());
    templates_.push_back(std::move(tmpl));
    if (count > 0) found->push_back(templates_.back().get());
  }
  if (found->empty()) return nullptr;
  return found;
}

uint16_t WSQL_HubCaches::getMOsForTemp(SitTemplate* tmpl) {
  const std::optional<std::string> name = Quoted(tmpl->getName());
  if (!name) return 0;
  std::unique_ptr<WSQL_LoadedObjects> loaded =
      Load(hub_, "SELECT NAME,NODE FROM Y7SRV.TMANOBJS WHERE TEMPLATE = " + *name,
           WSQL_LOAD_MANAGED_OBJECTS);
  if (loaded == nullptr || loaded->managedObjects.empty()) return 0;
  auto mos =
      std::make_unique<std::vector<std::unique_ptr<ManagedObj>>>(std::move(loaded->managedObjects));
  const auto count = static_cast<uint16_t>(std::min<size_t>(mos->size(), UINT16_MAX));
  tmpl->mos_ = std::move(mos);
  buildMSLists(tmpl);
  return count;
}

void WSQL_HubCaches::buildMSLists(SitTemplate* tmpl) {
  for (const auto& mo : *tmpl->mos_) {
    const std::string& list = mo->getNodeList();
    for (size_t start = 0; start <= list.size();) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      const std::string name = Trimmed(list.substr(start, comma - start));
      if (!name.empty()) mo->addMS(lookupCachedNodeLocked(name));
      start = comma + 1;
    }
  }
}

Node* WSQL_HubCaches::cachedNode(const std::string& name) const {
  for (const auto& node : nodes_)
    if (node->getName() == name) return node.get();
  return nullptr;
}

Node* WSQL_HubCaches::lookupCachedNode(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  return lookupCachedNodeLocked(name);
}

Node* WSQL_HubCaches::lookupCachedNodeLocked(const std::string& name) {
  if (!nodesLoaded_) {
    nodesLoaded_ = true;
    if (Node* all = lookupNodeLocked(WSQL_ALL_MALVO); all != nullptr && all->members_) {
      // Each monitoring server manages itself.
      for (Node* server : *all->members_) server->managingServer_ = server->name_;
    }
  }
  if (Node* node = cachedNode(name); node != nullptr) return node;
  return lookupNodeLocked(name);
}

Node* WSQL_HubCaches::lookupNodeLocked(const std::string& name) {
  const std::optional<std::string> quoted = Quoted(name);
  if (!quoted) return nullptr;
  std::string sql = "SELECT NODE,NODETYPE FROM Y7SRV.TNODELST WHERE NODELIST = " + *quoted;
  if (name == WSQL_ALL_MALVO) sql += " OR NODELIST = \"*HUB\"";
  // A request that does not start caches nothing: the next look-up asks again.
  bool started = false;
  auto node = std::make_unique<Node>(name);
  std::unique_ptr<WSQL_LoadedObjects> loaded =
      Load(hub_, sql, WSQL_LOAD_NODES, &started, &node->managingServer_);
  if (!started) return nullptr;
  node->managingServer_ = Trimmed(node->managingServer_);
  if (node->managingServer_.empty()) node->managingServer_ = name;
  Node* result = node.get();
  nodes_.push_back(std::move(node));
  if (loaded == nullptr) return result;
  auto list = std::make_unique<std::vector<Node*>>();
  for (std::unique_ptr<Node>& member : loaded->nodes) {
    if (member->getName().empty()) continue;
    // Members cached earlier are shared between lists.
    Node* cached = cachedNode(member->getName());
    if (cached == nullptr) {
      nodes_.push_back(std::move(member));
      cached = nodes_.back().get();
    }
    list->push_back(cached);
  }
  if (list->empty()) return result;
  result->members_ = std::move(list);
  return result;
}

std::string WSQL_HubCaches::managingServerOf(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  const Node* node = lookupCachedNodeLocked(name);
  return node != nullptr ? node->getManagingServer() : std::string();
}

int WSQL_HubCaches::getNodeAppls(Node* node) {
  RAS1_DECLARE("QOP");
  if (node->applsGiven_.load()) return 0;
  const std::optional<std::string> at = Quoted(node->getName());
  if (!at) return 1;
  Rows rows;
  const int status = Select(
      hub_, "SELECT APPL_NAME, VERSION, LEVEL, TIMESTAMP FROM SYSTEM.SYSAPPLS AT (" + *at + ")",
      &rows);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Application query error. %d at %.32s", status, node->getName().c_str());
    return status;
  }
  // A node without applications keeps no list and is asked again later.
  if (rows.empty()) return 0;
  auto appls = std::make_unique<std::vector<std::unique_ptr<Application>>>();
  for (const auto& row : rows)
    appls->push_back(std::make_unique<Application>(At(row, 0), At(row, 1), At(row, 2), At(row, 3)));
  node->appls_ = std::move(appls);
  node->applsGiven_.store(true, std::memory_order_release);
  return 0;
}

int WSQL_HubCaches::refreshCachedNodeStatus(const std::string& listName) {
  std::lock_guard<std::mutex> hold(lock_);
  Node* list = lookupCachedNodeLocked(listName);
  if (list == nullptr) return 0;
  const int64_t now = clock_();
  if (list->refreshed_.load() + WSQL_NODE_STATUS_INTERVAL >= now) return 0;
  list->refreshed_.store(now);
  return readNodeStatus(list);
}

int WSQL_HubCaches::readNodeStatus(Node* list) {
  RAS1_DECLARE("QOP");
  // The hub keeps the request between refreshes; while it is read here it is this
  // refresh's alone (a lost connection's status drops the hub's, not this one).
  std::unique_ptr<WSQL_HubRequest> kept = hub_->takeNodeStatusRequest();
  auto* request = dynamic_cast<NodeStatusRequest*>(kept.get());
  if (request == nullptr) {
    auto made = std::make_unique<NodeStatusRequest>(hub_);
    made->select.setUseSharedPath();
    int status = made->select.login(0);
    if (status == 0) status = made->select.create(0, nullptr);
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "Unable to Create NodeStatus query %s %s. status %d", hub_->getAlias(),
                 hub_->getMalvoName(), status);
      return status;
    }
    request = made.get();
    kept = std::move(made);
  }
  DS_SQLSelect& select = request->select;
  int status = 0;
  if (select.setInputValue(0, static_cast<const void*>("EM"), 2) != 0 ||
      select.setInputValue(1, static_cast<const void*>("SM"), 2) != 0) {
    RAS1_TRACE(RAS1_ERROR, "NodeStatus query Set Input Error. %d node %s", -1,
               list->getName().c_str());
    status = -1;
  }
  if (status == 0 && (status = select.open()) != 0)
    RAS1_TRACE(RAS1_ERROR, "NodeStatus query Open Error. %d node %s", status,
               list->getName().c_str());
  size_t rows = 0;
  while (status == 0 && rows++ < kMaxRows && (status = select.fetch()) == 0) {
    const std::string online = Column(select, 0);
    const std::string origin = Column(select, 1);
    if (origin.size() > kNameLength) {
      RAS1_TRACE(RAS1_DETAIL, "NodeStatus Node Name incorrect length=%d s/b 32. status=%d",
                 static_cast<int>(origin.size()), 5);
      status = 5;
      break;
    }
    if (list->members_ == nullptr) continue;
    auto member = std::find_if(list->members_->begin(), list->members_->end(),
                               [&](const Node* n) { return n->getName() == origin; });
    if (member == list->members_->end()) continue;
    Node* node = *member;
    if (online.rfind('Y', 0) == 0 && !node->applsGiven_.load()) getNodeAppls(node);
    node->online_.store(online.empty() ? ' ' : online[0]);
    node->refreshed_.store(clock_());
    RAS1_TRACE(RAS1_DETAIL, "Node %s Online=%.1s", node->getName().c_str(), online.c_str());
  }
  if (status == SQL1_NO_MORE_DATA) status = 0;
  if (select.getState() == DS_OPEN) select.close();
  // Kept for the next refresh unless the connection was lost meanwhile.
  BSS1_GetLock(hub_->getLock());
  const bool pathHeld = hub_->hasSharedPath();
  BSS1_ReleaseLock(hub_->getLock());
  if (!(status >= 150 && status <= 199) && pathHeld) hub_->keepNodeStatusRequest(std::move(kept));
  return status;
}

std::vector<WSQL_CachedTemplate> WSQL_HubCaches::templatesForSituation(const std::string& name) {
  std::vector<WSQL_CachedTemplate> answer;
  const std::vector<SitTemplate*>* templates = getCachedTempsForSit(name);
  if (templates == nullptr) return answer;
  for (const SitTemplate* cached : *templates) {
    WSQL_CachedTemplate copy{cached->getState(), {}};
    if (cached->getMOs() != nullptr)
      for (const std::unique_ptr<ManagedObj>& mo : *cached->getMOs()) {
        WSQL_CachedManagedObject object{mo->getName(), {}};
        for (const Node* system : mo->getSystems()) object.nodes.push_back(system->getName());
        copy.managedObjects.push_back(std::move(object));
      }
    answer.push_back(std::move(copy));
  }
  return answer;
}
