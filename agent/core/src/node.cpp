// The node identity. Values an agent sets before start-up, values settings give (they
// win over calls), and the origin node composed once from subsystem, host and node type.
#include "qgn/node.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "core_internal.h"
#include "core_settings.h"
#include "qbscore/aff1.h"
#include "qbscore/host.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/subnode_request.h"
#include "qrp/qrp.h"

namespace {

constexpr short kFromSetting = 16;
constexpr short kFromCall = 17;
const char kNoAffinity[] = "0000000000000000000000000000000000000000000";

struct Identity {
  std::string host, subsystem, separator = ":", nodeType, origin;
  std::string systemName, hostInfo, hostLocation;
  short systemSource = 0, infoSource = 0;
  std::string product, productVersion, version, productLL, commonVRML, globalVRML, patch;
  std::string affinity;
  std::string historyPath;
  short reflexTarget = -1, reflexAtomic = -1;
  bool derived = false;
};
Identity& Id() {
  static Identity* identity = new Identity();
  return *identity;
}
// Guards the derivation and the affinity. Not recursive: what runs under it calls only the
// ...Locked variants, never a function that takes it again.
std::mutex& Mutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::string Cut(const char* text, size_t limit) {
  std::string value = text != nullptr ? text : "";
  if (value.size() > limit) value.resize(limit);
  return value;
}

short ReflexFlag(const char* name, const char* disabled) {
  RAS1_DECLARE("QGN");
  const char* value = BSS1_GetEnv(name, "Y");
  if (value == nullptr || value[0] == 'Y' || value[0] == 'y') return 1;
  if (value[0] == 'N' || value[0] == 'n') {
    RAS1_TRACE(RAS1_DETAIL, "%s", disabled);
    return 0;
  }
  RAS1_TRACE(RAS1_ERROR, "Unexpected value \"%s\" in %s. Using default value 'Y'.", value, name);
  return 1;
}

// The one-time derivations, in their order: settings, origin node, host, system name.
void Derive() {
  RAS1_DECLARE("QGN");
  Identity& id = Id();
  std::lock_guard<std::mutex> hold(Mutex());
  if (id.derived) return;
  id.derived = true;
  id.reflexTarget =
      ReflexFlag("VEXO_REFLEX_TARGET", "Disabling reflex automation originnode recognition.");
  id.reflexAtomic =
      ReflexFlag("VEXO_REFLEX_ATOMIC", "Disabling reflex automation atomic column recognition.");
  id.historyPath = Cut(qgn::ReadNonEmpty(qgn_core_settings::kHistoryDir), 255);

  std::string separator = qgn::ReadNonEmpty(qgn_core_settings::kProductSeparator)
                              ? Cut(qgn::ReadNonEmpty(qgn_core_settings::kProductSeparator), 9)
                              : id.separator;
  std::string subsystem = qgn::ReadNonEmpty(qgn_core_settings::kSubsystemId)
                              ? Cut(qgn::ReadNonEmpty(qgn_core_settings::kSubsystemId), 39)
                              : id.subsystem;
  if (const char* host = qgn::ReadNonEmpty(qgn_core_settings::kHostName)) id.host = Cut(host, 64);
  std::string nodeType = qgn::ReadNonEmpty(qgn_core_settings::kNodeType)
                             ? Cut(qgn::ReadNonEmpty(qgn_core_settings::kNodeType), 39)
                             : id.nodeType;
  if (id.host.empty()) Novem_DeriveHostname();
  // Without a name from the RPC layer the machine's name serves: an agent never reports
  // under an empty host name.
  if (id.host.empty()) {
    char name[65] = {};
    BSS1_Info(BSS1_INFO_SYSID, name, sizeof name);
    id.host = name;
  }
  std::string origin;
  if (!subsystem.empty()) origin = subsystem + separator;
  origin += id.host;
  if (!nodeType.empty()) origin += separator + nodeType;
  id.origin = Cut(origin.c_str(), 32);
  RAS1_TRACE(RAS1_DETAIL, "Full hostname set to \"%s\"", id.origin.c_str());

  const char* info = qgn::ReadNonEmpty(qgn_core_settings::kOsInfo);
  if (info != nullptr && strlen(info) <= 16) {
    id.hostInfo = info;
    id.infoSource = kFromSetting;
  } else {
    if (info != nullptr)
      RAS1_TRACE(RAS1_ERROR, "VEXO_OS_INFO value \"%s\" too long, ignored", info);
    if (!(id.infoSource == kFromCall && !id.hostInfo.empty()))
      id.hostInfo = Cut(HOST1_GetInfo(), 16);
  }
  Novem_SetNodeLocation(HOST1_GetLocation(), nullptr);

  const char* system = qgn::ReadNonEmpty(qgn_core_settings::kSystemName);
  if (system != nullptr && strlen(system) <= 31) {
    id.systemName = system;
    id.systemSource = kFromSetting;
  } else {
    if (system != nullptr)
      RAS1_TRACE(RAS1_ERROR, "VEXO_SYSTEM_NAME value \"%s\" too long, ignored", system);
    if (!(id.systemSource == kFromCall && !id.systemName.empty())) {
      char name[36] = {};
      BSS1_Info(BSS1_INFO_SYSID, name, sizeof name);
      id.systemName = Cut(name, 31);
      if (id.systemName.empty()) RAS1_TRACE(RAS1_ERROR, "No system name could be found");
    }
  }
}

// No node, or the agent's own origin node (derived first when a name is given).
bool IsSelf(const char* node) {
  if (node == nullptr || node[0] == '\0') return true;
  Derive();
  return Id().origin == node;
}

// The affinity strings of the names this framework sets: one feature character each.
struct AffinityRow {
  const char* name;
  const char* affinity;
};
const AffinityRow kAffinities[] = {
    {"VUZ_FEAT_MISSING_TASK", "0000000000000000000000000000000000100000000"},
    {"VUZ_FEAT_AGENT_SYSCMD", "0000000000000000000000000000000000200000000"},
    {"VUZ_FEAT_OPERATIONS_LOG", "0000000000000000000000000000000000400000000"},
    // Features the data provider's subnodes declare (ours).
    {"VUZ_FEAT_JW_PARITY", "0000000000000000000000000000000000800000000"},
    {"VUZ_FEAT_AGENT_MGMT", "0000000000000000000000000000000001000000000"},
    {"VUZ_FEAT_INTERNATIONALIZATION", "0000000000000000000000000000000002000000000"},
    {nullptr, nullptr},
};

int AffinityValue(char c) {
  static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz*#";
  const char* at = c != '\0' ? strchr(alphabet, c) : nullptr;
  return at != nullptr ? static_cast<int>(at - alphabet) : 0;
}

}  // namespace

const char* Novem_AffinityTableLookup(const char* name) {
  if (name == nullptr) return nullptr;
  for (const AffinityRow* row = kAffinities; row->name != nullptr; ++row)
    if (strcmp(row->name, name) == 0) return row->affinity;
  return nullptr;
}

unsigned int Novem_DeriveHostname() {
  RAS1_DECLARE("QGN");
  uint32_t count = 10;
  uint16_t families[10] = {};
  status__t st = 0;
  socket__valid_families(&count, families, &st);
  if (st != 0) {
    RAS1_TRACE(RAS1_ERROR, "Call to socket__valid_families() failed!\n");
    return st;
  }
  for (uint32_t i = 0; i < count && i < 10; ++i) {
    uint8_t netaddr[102];
    uint32_t netLength = sizeof netaddr;
    socket__inq_my_netaddr(families[i], netaddr, &netLength, &st);
    if (st != 0) {
      RAS1_TRACE(RAS1_ERROR, "Call to socket__inq_my_netaddr() failed!\n");
      return st;
    }
    uint8_t address[104] = {};
    uint32_t length = sizeof address;
    // A socket address of the family to put the network address into.
    socket__from_name(families[i], "", 0, 0, address, &length, &st);
    if (st == 0) socket__set_netaddr(address, &length, netaddr, netLength, &st);
    if (st != 0) {
      RAS1_TRACE(RAS1_ERROR, "Call to socket__set_netaddr() failed!\n");
      return st;
    }
    char name[101] = {};
    uint32_t nameLength = 100;
    uint32_t port = 0;
    socket__to_name(address, length, name, &nameLength, &port, &st);
    if (st != 0) {
      RAS1_TRACE(RAS1_ERROR, "Call to socket__to_name() failed!\n");
      return st;
    }
    name[nameLength < 100 ? nameLength : 100] = '\0';
    const char* colon = strchr(name, ':');
    if (colon == nullptr) continue;
    std::string host(colon + 1);
    size_t bracket = host.find('[');
    if (bracket != std::string::npos) host.resize(bracket);
    RAS1_TRACE(RAS1_DETAIL, "Derived <%s> as the hostname.", host.c_str());
    Novem_SetHostname(host.c_str());
    return 0;
  }
  return 0;
}

const char* Novem_GetOriginnode() {
  Derive();
  return Id().origin.c_str();
}

int Novem_SetOriginnode(const char* name) {
  if (name == nullptr || strlen(name) > 32) return 1;
  if (qgn::ReadNonEmpty(qgn_core_settings::kHostName) != nullptr) return 3;
  Derive();
  std::lock_guard<std::mutex> hold(Mutex());
  Id().origin = name;
  return 0;
}

void DetermineLocalHost(char* buffer, unsigned length) {
  if (buffer == nullptr || length == 0) return;
  const char* origin = Novem_GetOriginnode();
  if (length < 33) {
    snprintf(buffer, length, "%s", origin);
  } else {
    snprintf(buffer, 33, "%s", origin);
  }
}

const char* Novem_GetHistoryPath() {
  Derive();
  return Id().historyPath.c_str();
}

int Novem_SetHostname(const char* name) {
  Id().host = Cut(name, 64);
  return 0;
}
const char* Novem_GetHostname() {
  Derive();
  return Id().host.c_str();
}
int Novem_SetSubsystemId(const char* id) {
  Id().subsystem = Cut(id, 39);
  return 0;
}
const char* Novem_GetSubsystemId() {
  const char* value = qgn::ReadNonEmpty(qgn_core_settings::kSubsystemId);
  return value != nullptr ? value : Id().subsystem.c_str();
}
int Novem_SetSeparator(const char* text) {
  Id().separator = Cut(text, 9);
  return 0;
}
int Novem_SetNodeType(const char* type) {
  Id().nodeType = Cut(type, 39);
  return 0;
}

int Novem_SetNodeSystemName(const char* name) {
  if (qgn::ReadNonEmpty(qgn_core_settings::kSystemName) != nullptr) return 3;
  if (name == nullptr || strlen(name) >= 32) return 1;
  Id().systemName = name;
  Id().systemSource = kFromCall;
  return 0;
}
const char* Novem_GetNodeSystemName() {
  Derive();
  return Id().systemName.c_str();
}

int Novem_SetNodeInfo(const char* info, const char* node) {
  RAS1_DECLARE("QGN");
  if (info == nullptr || strlen(info) > 16) {
    RAS1_TRACE(RAS1_ERROR, "Host information \"%s\" longer than %d characters, ignored",
               info != nullptr ? info : "", 16);
    return 1;
  }
  if (!IsSelf(node)) return SubnodeRequest::SetSubNodeAttr(node, info, nullptr, nullptr);
  if (Id().infoSource == kFromSetting || qgn::ReadNonEmpty(qgn_core_settings::kOsInfo) != nullptr)
    return 3;
  RAS1_TRACE(RAS1_DETAIL, "Host information set to \"%s\"", info);
  Id().hostInfo = info;
  Id().infoSource = kFromCall;
  return 0;
}
int Novem_SetNodeLocation(const char* location, const char* node) {
  RAS1_DECLARE("QGN");
  if (location == nullptr || strlen(location) > 16) {
    RAS1_TRACE(RAS1_ERROR, "Host location \"%s\" longer than %d characters, ignored",
               location != nullptr ? location : "", 16);
    return 1;
  }
  if (!IsSelf(node)) return SubnodeRequest::SetSubNodeAttr(node, nullptr, nullptr, location);
  RAS1_TRACE(RAS1_DETAIL, "Host location set to \"%s\"", location);
  Id().hostLocation = location;
  return 0;
}
int Novem_SetNodeAddress(const char* address, const char* node) {
  RAS1_DECLARE("QGN");
  if (address == nullptr || strlen(address) > 256) {
    RAS1_TRACE(RAS1_ERROR, "Host address longer than %d characters, ignored", 256);
    return 1;
  }
  // An agent's own address is the one the monitoring server sees; only subnodes have one set.
  if (IsSelf(node)) return 1;
  return SubnodeRequest::SetSubNodeAttr(node, nullptr, address, nullptr);
}
const char* Novem_GetNodeInfo(const char* node) {
  Derive();
  if (IsSelf(node)) return Id().hostInfo.c_str();
  SubnodeAttr* attributes = nullptr;
  return SubnodeRequest::GetSubNodeAttr(node, &attributes) == 0 ? attributes->hostinfo : nullptr;
}
const char* Novem_GetNodeLocation(const char* node) {
  Derive();
  if (IsSelf(node)) return Id().hostLocation.c_str();
  SubnodeAttr* attributes = nullptr;
  return SubnodeRequest::GetSubNodeAttr(node, &attributes) == 0 ? attributes->hostloc : nullptr;
}
const char* Novem_GetNodeAddress(const char* node) {
  RAS1_DECLARE("QGN");
  Derive();
  if (IsSelf(node)) {
    RAS1_TRACE(RAS1_ERROR, "Must supply sub-node name as input!");
    return nullptr;
  }
  SubnodeAttr* attributes = nullptr;
  return SubnodeRequest::GetSubNodeAttr(node, &attributes) == 0 ? attributes->hostaddr : nullptr;
}

int Novem_SetProduct(const char* product, const char* version) {
  RAS1_DECLARE("QGN");
  int status = 0;
  if (product != nullptr && strlen(product) <= 2) {
    Id().product = product;
  } else {
    RAS1_TRACE(RAS1_ERROR, "Product \"%s\" too long, skipped", product != nullptr ? product : "");
    status = 1;
  }
  if (version != nullptr && strlen(version) <= 8) {
    Id().productVersion = version;
  } else {
    RAS1_TRACE(RAS1_ERROR, "Version \"%s\" too long, skipped", version != nullptr ? version : "");
    status = 1;
  }
  return status;
}

int Novem_SetVersionUsingProduct(const char* product, char* version, int length) {
  RAS1_DECLARE("QGN");
  if (product == nullptr || strlen(product) > 2) return 1;
  Id().product = product;
  if (version == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input version pointer is NULL!");
    return 1;
  }
  if (length < 9) {
    RAS1_TRACE(RAS1_ERROR, "Input version length is invalid! Must be at least %d bytes!", 9);
    return 1;
  }
  memset(version, 0, static_cast<size_t>(length));
  AgentServices::VersionLevels levels;
  if (Novem_AgentServices()->ReadProductVersion(product, version, static_cast<size_t>(length),
                                                &levels) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to obtain %s version string from file!", product);
    Id().version = "XX.XX.XX";
    return 1;
  }
  Identity& id = Id();
  id.version = version;
  id.productLL = Cut(levels.agentLevel.c_str(), 40);
  id.commonVRML = Cut(levels.commonVersion.c_str(), 40);
  id.globalVRML = Cut(levels.globalVersion.c_str(), 40);
  if (id.productLL.size() + id.commonVRML.size() + id.globalVRML.size() + 3 < 64)
    id.patch = id.productLL + ";" + id.commonVRML + ";" + id.globalVRML + ";";
  return 0;
}

int Novem_SetProductLL(const char* text) {
  if (text == nullptr || strlen(text) > 40) return 1;
  Id().productLL = text;
  return 0;
}
int Novem_SetCommonVRML(const char* text) {
  if (text == nullptr || strlen(text) > 40) return 1;
  Id().commonVRML = text;
  return 0;
}
int Novem_SetGlobalCommonVRML(const char* text) {
  if (text == nullptr || strlen(text) > 40) return 1;
  Id().globalVRML = text;
  return 0;
}
const char* Novem_GetProductName() { return Id().product.c_str(); }
const char* Novem_GetProductVersion() { return Id().productVersion.c_str(); }
// The version file's version; until one was read, the framework's own level.
const char* Novem_GetVersion() { return Id().version.empty() ? "06.20.00" : Id().version.c_str(); }
const char* Novem_GetProductLL() { return Id().productLL.c_str(); }
const char* Novem_GetCommonVRML() { return Id().commonVRML.c_str(); }
const char* Novem_GetGlobalCommonVRML() { return Id().globalVRML.c_str(); }
const char* Novem_GetPatchLevels() { return Id().patch.c_str(); }

namespace {
// Adds the named affinity to the agent's; the caller holds Mutex().
int SetAffinityLocked(const char* name) {
  RAS1_DECLARE("QGN");
  if (name == nullptr) return 2;
  std::string text;
  if (name[0] == '%' || name[0] == '&') {
    text = name;
  } else {
    if (const char* found = Novem_AffinityTableLookup(name)) text = found;
    if (text.empty()) {
      if (strlen(name) < kAff1StringLength) {
        RAS1_TRACE(RAS1_ERROR, "%s was not found in affinity table lookup, ignoring", name);
        return 2;
      }
      text = name;
    }
  }
  std::string& affinity = Id().affinity;
  if (affinity.empty()) affinity = kNoAffinity;
  AFF1_base_t work{};
  AFF1_Init(&work);
  if (AFF1_FromString(&work, affinity.c_str(), static_cast<uint32_t>(affinity.size())) != 0)
    return 0;
  if (AFF1_Accumulate(&work, text.c_str(), static_cast<uint32_t>(text.size())) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to add affinity %s", name);
    return 1;
  }
  char out[kAff1StringLength + 1] = {};
  AFF1_ToString(&work, out);
  affinity = out;
  return 0;
}
}  // namespace

int Novem_SetAffinity(const char* name) {
  std::lock_guard<std::mutex> hold(Mutex());
  return SetAffinityLocked(name);
}

int Novem_SetAffinityVersion(int version) {
  std::lock_guard<std::mutex> hold(Mutex());
  std::string& affinity = Id().affinity;
  if (affinity.empty()) affinity = kNoAffinity;
  AFF1_base_t work{};
  AFF1_Init(&work);
  if (AFF1_FromString(&work, affinity.c_str(), static_cast<uint32_t>(affinity.size())) != 0)
    return 1;
  AFF1_SetVersion(&work, version);
  char out[kAff1StringLength + 1] = {};
  AFF1_ToString(&work, out);
  affinity = out;
  return 0;
}

const char* RemoteManagerProductAffinity() {
  RAS1_DECLARE("QGN");
  std::lock_guard<std::mutex> hold(Mutex());
  if (Id().affinity.empty()) {
    if (const char* products = qgn::ReadNonEmpty(qgn_core_settings::kProducts)) {
      std::string all = Cut(products, 127);
      size_t at = 0;
      while (at < all.size()) {
        size_t start = all.find_first_not_of(" \t\n", at);
        if (start == std::string::npos) break;
        size_t end = all.find_first_of(" \t\n", start);
        SetAffinityLocked(
            all.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
        at = end == std::string::npos ? all.size() : end;
      }
    }
    if (Id().affinity.empty()) Id().affinity = kNoAffinity;
  }
  RAS1_TRACE(RAS1_DETAIL, "Using affinity of %.43s.", Id().affinity.c_str());
  return Id().affinity.c_str();
}

int Novem_CheckForFeatureBit(const char* affinity, const char* feature) {
  if (affinity == nullptr || feature == nullptr || affinity[0] == '\0' || feature[0] == '\0')
    return 0;
  size_t length = strlen(feature);
  size_t at = 0;
  while (at < length && feature[at] == '0') ++at;
  if (at == length) at = length - 1;
  int want = AffinityValue(feature[at]);
  int have = at < strlen(affinity) ? AffinityValue(affinity[at]) : 0;
  return (have & want) == want ? 1 : 0;
}

int Novem_SetCurrency() { return 0; }

int Novem_ReflexTargetEnabled() {
  Derive();
  return Id().reflexTarget > 0 ? 1 : 0;
}
int Novem_ReflexAtomicEnabled() {
  Derive();
  return Id().reflexAtomic > 0 ? 1 : 0;
}
