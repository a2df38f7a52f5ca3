// Making a path: the requester is initialised for it, the notify socket matching the
// server's socket is found, and the data manager opens the path at the server through the
// "vdmsql  " interface, exchanging the information blocks.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "qfn/ras1.h"
#include "qlbcore/interfaces.h"
#include "qlbcore/path.h"
#include "qlbcore/path_spec.h"
#include "qlbcore/request.h"
#include "qlbcore/requester.h"

namespace {

constexpr uint32_t kHostType = 6;
constexpr uint32_t kHostLevel = 1;

// A credentials field as a terminated text of at most 16 characters; wiped when done, so
// that no copy of a password outlives the creation.
struct FieldText {
  char text[17] = {};
  explicit FieldText(const char* field = nullptr) {
    if (field != nullptr) {
      std::memcpy(text, field, 16);
      text[16] = '\0';
    }
  }
  ~FieldText() {
    volatile char* wipe = text;
    for (size_t i = 0; i < sizeof text; ++i) wipe[i] = 0;
  }
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;
};

bool IsInternalCaller(const SQL1_Credentials* credentials) {
  const SQL1_Credentials* marker = sql1cpli();
  return credentials == marker ||
         (credentials != nullptr && std::memcmp(credentials->userId, marker->userId, 16) == 0 &&
          std::memcmp(credentials->password, marker->password, 16) == 0);
}

// The family matches when the texts have their ":" at the same place and agree before it.
bool SameFamily(const char* notify, const char* socket, size_t colon) {
  const char* notifyColon = std::strchr(notify, ':');
  return notifyColon != nullptr && static_cast<size_t>(notifyColon - notify) == colon &&
         std::strncmp(notify, socket, colon) == 0;
}

bool FamilyBegins(const char* text, const char* family) {
  const char* colon = std::strchr(text, ':');
  const size_t length = colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text);
  const size_t compared = length < std::strlen(family) ? length : std::strlen(family);
  return compared > 0 && std::strncmp(text, family, compared) == 0;
}

// Stage 4: the transport group, and the notify socket of the server's family.
int32_t ReadTransport(RAS1_EPB* trace, const char* text, SQL1_GlobalStore* store, char* socket,
                      std::string* notify, uint32_t* transport) {
  std::memset(socket, ' ', SQL1_PATH_SOCKET_SIZE);
  socket[SQL1_PATH_SOCKET_SIZE - 1] = '\0';
  char area[128];
  QLBPA_Message message{area, sizeof area, 0};
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  int32_t status = qlbpappn(text, length, socket, &message);
  // A SOCKET value is not terminated: the field ends at the first blank.
  if (char* blank = std::strchr(socket, ' ')) *blank = '\0';
  const char* colon = std::strchr(socket, ':');
  if (status != 0 || socket[0] == '\0' || colon == nullptr) {
    char local[8], remote[8], mode[8];
    if (status == QLBPA_NO_GROUP && qlbpappr(text, length, local, remote, mode, &message) == 0 &&
        local[0] != ' ' && remote[0] != ' ') {
      *transport |= SQL1_PATH_SNA_PEER;
      return 0;
    }
    if (status == QLBPA_NO_GROUP || status == 0) {
      *transport |= SQL1_PATH_NO_SOCKET;
      socket[0] = '\0';
      return 0;
    }
    return status;
  }
  *transport |= SQL1_PATH_SOCKET;
  const size_t familyLength = static_cast<size_t>(colon - socket);
  const uint32_t level = qfn::RAS1_Level(trace);
  if (level & RAS1_DETAIL)
    RAS1_Printf(trace, __LINE__, "Match Notify socket to Path socket %s", socket);
  const SQL1_ServerData* data = store != nullptr ? store->serverData : nullptr;
  const uint16_t count = data != nullptr && data->sockets != nullptr ? data->socketCount : 0;
  for (uint16_t i = 0; i < count; ++i) {
    const SQL1_NotifySocket& entry = data->sockets[i];
    char entryText[sizeof entry.socketText + 1] = {};
    std::memcpy(entryText, entry.socketText, sizeof entry.socketText);
    // A name taken whole from the host's sockets carries its port already.
    char address[160];
    if (std::strchr(entryText, '[') != nullptr)
      std::snprintf(address, sizeof address, "%s", entryText);
    else
      std::snprintf(address, sizeof address, "%s%s%04lu%s", entryText, "[",
                    static_cast<unsigned long>(entry.port), "]");
    if (!SameFamily(entryText, socket, familyLength)) {
      if (level & RAS1_DETAIL)
        RAS1_Printf(trace, __LINE__, "           Notify socket[%d/%d] %s", i + 1, count, address);
      continue;
    }
    *notify = address;
    if (FamilyBegins(entryText, "tcp") || FamilyBegins(entryText, "ip"))
      *transport |= SQL1_PATH_NOTIFY_IP;
    else if (FamilyBegins(entryText, "sna"))
      *transport |= SQL1_PATH_NOTIFY_SNA;
    if (level & RAS1_DETAIL)
      RAS1_Printf(trace, __LINE__, "Path using Notify socket[%d/%d] %s flags: 0x%.08x", i + 1,
                  count, address, *transport);
    return 0;
  }
  if (level & RAS1_REPORT)
    RAS1_Printf(trace, __LINE__, "No Matching Notify socket found for Path %s (%s)",
                qlbcore::MaskPathText(text).c_str(), socket);
  return 0;
}

// Stage 5: the owner identifier of the data-server group, when it names one.
std::string OwnerOf(const char* text) {
  QLBPA_Descriptor keywords[QLBPA_MAX_JQDS_ENTRIES], values[QLBPA_MAX_JQDS_ENTRIES];
  int32_t count = 0;
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  if (qlbpapar(text, length, QLBPA_MAX_JQDS_ENTRIES, "JQ/DS", 5, &count, keywords, values) != 0 &&
      qlbpapar(text, length, QLBPA_MAX_JQDS_ENTRIES, "VDM1A", 5, &count, keywords, values) != 0)
    return "";
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t n = keywords[i].length2;
    if (n >= 4 && n <= 7 && std::strncmp(keywords[i].text, "OWNERID", n) == 0)
      return std::string(values[i].text, values[i].length2 < 32 ? values[i].length2 : 32);
  }
  return "";
}

uint32_t AttributeFlags(const SQL1_InfoBlock& requester, const SQL1_InfoBlock& server) {
  uint32_t flags = SQL1_NLS_CODE_PAGE_NONE | SQL1_NLS_LANGUAGE_NONE;
  if ((server.features & 0x110) == 0x110) flags |= 0x1;
  if (server.features & 0x10) flags |= 0x2;
  flags |= (server.hostType == 1 || server.hostType == 3) ? 0x8 : 0x4;
  if ((requester.features & 0x110) == 0x110) flags |= 0x10000;
  if (requester.features & 0x10) flags |= 0x20000;
  flags |= (requester.hostType == 1 || requester.hostType == 3) ? 0x80000 : 0x40000;
  flags |= requester.flags & 0x70c00000;
  return flags;
}

bool Current(const SQL1_HANDLE& handle) {
  return handle.object != nullptr && handle.object->number == handle.number;
}

void ReleaseBinding(SQL1_HANDLE& binding) {
  if (!Current(binding)) return;
  auto* interface = reinterpret_cast<SQL1_Interface*>(binding.object);
  auto release =
      reinterpret_cast<decltype(&ReleaseInterface)>(interface->descriptor[SQL1_IF_RELEASE]);
  release(SQL1_HandleWord(binding), interface);
  binding = SQL1_HANDLE{};
}

int32_t NextNumber(SQL1_GlobalStore* store) {
  std::lock_guard<std::mutex> guard(store->lock);
  ++store->counter;
  if (store->counter == -1) store->counter = 1;
  if (store->counter == 0) store->counter = 1;
  return store->counter;
}

int32_t MakePath(RAS1_EPB* trace, const char* text, const SQL1_Credentials* credentials,
                 SQL1_HANDLE* handle, SQL1_GlobalStore* store) {
  char socket[SQL1_PATH_SOCKET_SIZE];
  std::string notify;
  uint32_t transport = 0;
  if (int32_t status = ReadTransport(trace, text, store, socket, &notify, &transport))
    return status;
  const std::string owner = OwnerOf(text);
  void* storage = nullptr;
  if (int32_t status = GMM1_AllocateStorage(store->heap, sizeof(SQL1_Path), &storage))
    return status;
  std::memset(storage, 0, sizeof(SQL1_Path));
  auto* path = new (storage) SQL1_Path{};
  auto freePath = [&] {
    path->~SQL1_Path();
    GMM1_FreeStorage(store->heap, storage);
  };
  try {
    if (std::strlen(text) > SQL1_PATH_TEXT_MAX) {
      freePath();
      return SQL1_BAD_ARGUMENT;
    }
    std::strcpy(path->pathText, text);
    std::strcpy(path->socketText, socket);
    if (int32_t status = GetInterface(SQL1_DM_INTERFACE_NAME, 8, &path->binding)) {
      freePath();
      return status;
    }
    SQL1_InfoBlock& info = path->requesterInfo;
    info.version = SQL1_REQUESTER_VERSION;
    info.flags = 1 | transport;
    info.hostType = kHostType;
    info.hostLevel = kHostLevel;
    info.features = store->flags & SQL1_GCS_NLS;
    info.build = store->build;
    std::memset(info.owner, ' ', sizeof info.owner);
    if (!owner.empty())
      std::memcpy(info.owner, owner.data(), owner.size());
    else
      std::memcpy(info.owner, store->clientNode, std::strlen(store->clientNode));
    const bool internal = IsInternalCaller(credentials);
    if (internal) info.flags |= SQL1_PATH_INTERNAL_CALLER;
    const SQL1_Credentials* given = internal ? nullptr : credentials;
    const FieldText user(given != nullptr ? given->userId : nullptr);
    const FieldText password(given != nullptr ? given->password : nullptr);
    const FieldText resource(given != nullptr ? given->resource : nullptr);
    int32_t status = SQL1_STALE_HELD_HANDLE;
    if (Current(path->binding)) {
      auto* interface = reinterpret_cast<SQL1_Interface*>(path->binding.object);
      auto create = reinterpret_cast<decltype(&CreateInterfacePath)>(
          interface->descriptor[SQL1_IF_CREATE_PATH]);
      status =
          create(SQL1_HandleWord(path->binding), interface, store->created, 0, user.text,
                 password.text, 0, resource.text, "", notify.empty() ? nullptr : notify.c_str(),
                 &path->requesterInfo, path->pathText, &path->serverInfo, &path->dataManagerPath);
    }
    if (status != 0) {
      ReleaseBinding(path->binding);
      if (qfn::RAS1_Level(trace) & RAS1_ERROR)
        RAS1_Printf(trace, __LINE__, "Create Path Error. status %d path %s", status,
                    qlbcore::MaskPathText(text).c_str());
      freePath();
      return status;
    }
    std::memcpy(path->header.eyeCatcher, "VPTH", 4);
    path->header.owner = store;
    path->header.statusArea = path->statusArea;
    path->header.number = static_cast<int16_t>(NextNumber(store));
    path->header.vector = &SQL1_PathVectorDescriptor;
    path->store = store;
    path->attributeFlags = AttributeFlags(path->requesterInfo, path->serverInfo);
    *handle = SQL1_HANDLE{path->header.number, path->header.version, &path->header};
    {
      std::lock_guard<std::mutex> guard(store->lock);
      path->previous = static_cast<SQL1_Path*>(store->lastPath);
      if (path->previous != nullptr)
        path->previous->next = path;
      else
        store->firstPath = path;
      store->lastPath = path;
      ++store->pathCount;
    }
    if (qfn::RAS1_Level(trace) & RAS1_FLOW)
      RAS1_Printf(trace, __LINE__, "path %.01X logonid %.01X userid %.1s",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(path)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(credentials)), user.text);
    return 0;
  } catch (...) {
    ReleaseBinding(path->binding);
    freePath();
    return SQL1_ABEND;
  }
}

}  // namespace

extern "C" {

int32_t qlbsqcrp(const char* pathText, const SQL1_Credentials* credentials, SQL1_HANDLE* path,
                 uint32_t word, int32_t (*initialise)(SQL1_GlobalStore*),
                 void (*terminate)(SQL1_GlobalStore*)) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (path == nullptr || pathText == nullptr)
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ARGUMENT));
  *path = SQL1_HANDLE{};
  try {
    if (int32_t status = qlbsqini(word, initialise, terminate)) return flow.Exit(__LINE__, status);
    if (flow.Level() & RAS1_FLOW)
      RAS1_Printf(&trace, __LINE__, "Pathname: %s\n", qlbcore::MaskPathText(pathText).c_str());
    const int32_t status = MakePath(&trace, pathText, credentials, path, qlbcore::GlobalStore());
    if (status != 0) qlbcore::ReleaseInitialisation();
    return flow.Exit(__LINE__, status);
  } catch (...) {
    qlbcore::ReleaseInitialisation();
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
  }
}

}  // extern "C"
