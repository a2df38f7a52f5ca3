// Path creation: the identity query, the credentials in the form the server takes, the
// real creation and the new path linked into the anchor's list.
#include <cstring>
#include <new>
#include <string>

#include "qbscore/cry.h"
#include "qbscore/egg1.h"
#include "qfn/safety.h"
#include "qlbcore/path_spec.h"
#include "qlbcore/qlbds.h"
#include "qrp/qrp.h"
#include "remote_path.h"
#include "settings.h"
#include "wire_builders.h"

namespace qlbreq::paths {

TermPathBits TermPathAndTimeout(const char* termPath, const char* pathTimeout) {
  TermPathBits bits{0, 0, 0};
  auto starts = [&](const char* prefix) {
    return std::strncmp(termPath, prefix, std::strlen(prefix)) == 0;
  };
  if (starts("YES")) bits.options |= 0x83000000, bits.flags |= 0x00800000;
  if (starts("OWNER")) bits.options |= 0x81000000, bits.flags |= 0x00A00000;
  if (starts("INV")) {
    if (starts("INVOWNER"))
      bits.options |= 0x81000000, bits.flags |= 0x0AA00000;
    else if (starts("INVUSER"))
      bits.options |= 0x82000000, bits.flags |= 0x09900000;
    else if (starts("INVALL"))
      bits.options |= 0x80800000, bits.flags |= 0x0CC00000;
    else
      bits.options |= 0x83000000, bits.flags |= 0x00B00000 | 0x0B000000;
  }
  if (starts("USERPATH")) bits.options |= 0x04000000, bits.flags |= 0x00900000;
  if (starts("ALL")) bits.options |= 0x88000000, bits.flags |= 0x00C00000, bits.stampStep = 1;
  if (std::strncmp(pathTimeout, "NO", 2) == 0) bits.options |= 0x20000000, bits.flags |= 0x00080000;
  return bits;
}

}  // namespace qlbreq::paths

using namespace qlbreq::paths;

namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr uint32_t kQueryOptions = 0x10000000;

// Credentials and the other texts of one creation, wiped when it ends.
struct CreationTexts {
  CountedText identity;
  CountedText user;
  CountedText password;
  CountedText third;
  CountedText fourth;
  CountedText socket;
  CountedText server;
  CountedText empty;
  ~CreationTexts() { explicit_bzero(this, sizeof *this); }
};

// The client identity as it is sent: seven words and the owner text.
struct ClientIdentityCopy {
  uint32_t word[7];
  int32_t ownerLength;
  char owner[kOwnerIdWidth + 1];
};
static_assert(offsetof(ClientIdentityCopy, owner) == offsetof(ClientIdentity, owner));

JQDS_Text* AsText(CountedText& text) { return reinterpret_cast<JQDS_Text*>(&text); }

// Puts a caller's text into a counted text; false when it passes the 64 characters.
bool Counted(CountedText& text, const char* source) {
  if (source != nullptr && std::strlen(source) > kCountedTextRoom) return false;
  SetVarChar(AsText(text), source, 0);
  return true;
}

// Copies a fixed field (no terminator, blank or NUL padded) into a terminated text.
std::string Field(const char* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, n);
}

// Encodes one credential in place; 0 on success.
int32_t Encode(CountedText& text, bool cry) {
  if (cry) {
    char* cipher = nullptr;
    uint32_t length = 0;
    int32_t status =
        CRY_Encrypt(reinterpret_cast<const unsigned char*>(text.text),
                    static_cast<uint32_t>(text.length), &cipher, &length, "default", "default");
    if (status == 0 && length > kCountedTextRoom) status = kStatusEncodingFailed;
    if (status == 0) {
      explicit_bzero(text.text, sizeof text.text);
      std::memcpy(text.text, cipher, length);
      text.length = static_cast<int32_t>(length);
    }
    if (cipher != nullptr) CRY_Free(cipher);
    return status;
  }
  return EGG1_Scramble(text.text, static_cast<uint32_t>(text.length), 1);
}

// Encodes user and password for a server of version 140 or more; 0, or 8.
int32_t EncodeCredentials(CreationTexts& texts, ClientIdentityCopy& client,
                          const JQDS_ServerInfo& server, bool detail) {
  const bool cry = qfn::ReadSetting(kUseEgg1Setting) == nullptr && server.version >= 400 &&
                   server.reserved3 >= 5059;
  if (detail)
    RAS1_Printf(
        &trace, __LINE__,
        cry ? "Encrypt userid/password using CRY\n" : "Scramble userid/password using EGG1\n");
  int32_t userStatus = 0;
  int32_t passwordStatus = 0;
  bool encoded = false;
  if (texts.user.length <= 0) {
    if (detail) RAS1_Printf(&trace, __LINE__, "User ID is empty\n");
  } else {
    userStatus = Encode(texts.user, cry);
    encoded = true;
  }
  if (userStatus == 0) {
    if (texts.password.length <= 0) {
      if (detail) RAS1_Printf(&trace, __LINE__, "Password is empty\n");
    } else {
      passwordStatus = Encode(texts.password, cry);
      encoded = true;
      if (passwordStatus != 0 && (qfn::RAS1_Level(&trace) & RAS1_ERROR))
        RAS1_Printf(&trace, __LINE__, "Encryption of password failed. status = %d\n",
                    passwordStatus);
    }
  } else if (qfn::RAS1_Level(&trace) & RAS1_ERROR) {
    RAS1_Printf(&trace, __LINE__, "Encryption of user ID failed. status = %d\n", userStatus);
  }
  if (encoded) {
    client.word[1] = (client.word[1] | kClientEncoded) & ~0xFFu;
    client.word[1] |= cry ? kCipherCry : kCipherEgg1;
    if (detail)
      RAS1_Printf(&trace, __LINE__,
                  cry ? "Encoding CRY cipher type\n" : "Encoding EGG1 cipher type\n");
  }
  if (!cry && (qfn::RAS1_Level(&trace) & RAS1_ERROR))
    RAS1_Printf(&trace, __LINE__,
                "Warning: credentials go scrambled (EGG1) to server version %u build %u\n",
                server.version, server.reserved3);
  return userStatus != 0 || passwordStatus != 0 ? kStatusEncodingFailed : 0;
}

void CopyIdentity(const JQDS_ServerInfo& from, SQL1_InfoBlock* to) {
  to->version = from.version;
  to->hostType = from.type;
  to->hostLevel = from.level;
  to->features = from.reserved1;
  to->extra = from.reserved2;
  to->build = from.reserved3;
  std::memset(to->owner, 0, sizeof to->owner);
  size_t n = from.length >= 0 ? static_cast<size_t>(from.length) + 1 : 0;
  if (n > sizeof to->owner) n = sizeof to->owner;
  std::memcpy(to->owner, from.name, n);
}

uint32_t Capabilities(const JQDS_ServerInfo& server, const ClientIdentityCopy& client) {
  uint32_t bits = 0x4400;
  if (server.reserved1 & 0x10) bits |= 0x2;
  if ((server.reserved1 & 0x110) == 0x110) bits |= 0x1;
  bits |= server.type == 1 || server.type == 3 ? 0x8 : 0x4;
  if (client.word[4] & 0x10) bits |= 0x20000;
  if ((client.word[4] & 0x110) == 0x110) bits |= 0x10000;
  return bits | (client.word[1] & 0x70C00000);
}

struct Failure {
  int32_t status;
};

}  // namespace

extern "C" {

int32_t vdm1ncp(uint32_t handleWord, SQL1_Interface* interface, int64_t created, uint32_t options,
                const char* userId, const char* password, uint32_t, const char* fourth, const char*,
                const char* requestorSocket, void* clientIdentity, const char* pathText,
                void* serverIdentity, SQL1_HANDLE* handle) {
  qfn::TraceFlow flow(&trace, __LINE__);
  const bool detail = (flow.Level() & RAS1_FLOW) != 0;
  RemoteAnchor* anchor = Anchor();
  if (anchor == nullptr || pathText == nullptr || clientIdentity == nullptr || handle == nullptr)
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ARGUMENT));
  if (detail)
    RAS1_Printf(&trace, __LINE__, "Pathname: %s\n", qlbcore::MaskPathText(pathText).c_str());
  CreationTexts texts{};
  if (!Counted(texts.identity, qfn::ReadSetting(kIdentityCredentialSetting)))
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ARGUMENT));
  void* cell = nullptr;
  if (int32_t status = GMM1_AllocateStorage(anchor->area, sizeof(RemotePath), &cell))
    return flow.Exit(__LINE__, status);
  auto* path = static_cast<RemotePath*>(cell);
  std::memset(path, 0, sizeof *path);
  path->store = anchor->store;
  path->area = anchor->area;
  bool reserved = false;
  bool linked = false;
  int32_t inHand = 0;
  try {
    if (int32_t status = ANC1_ReserveAlias(&path->aliasToken, path)) throw Failure{status};
    reserved = true;
    std::memcpy(path->eyeCatcher, "RPXP", 4);
    // Under the lock: two creations at once never share an alias number.
    BSS1_GetLock(&anchor->lock);
    path->aliasNumber = static_cast<uint16_t>(++anchor->pathCounter);
    BSS1_ReleaseLock(&anchor->lock);
    path->ops = &RemotePathTableDescriptor;
    path->self = path;
    path->objectType = kRemoteObjectType;
    path->store = anchor->store;
    path->area = anchor->area;
    path->instanceAlias = handleWord;
    path->instance = interface;
    // Step 3: the path text.
    char socket[QLBPA_SOCKET_WIDTH + 1] = {};
    char user[QLBPA_USERID_WIDTH + 1] = {};
    char server[QLBPA_SERVER_WIDTH + 1] = {};
    char termPath[QLBPA_TERMPATH_WIDTH + 1];
    char pathTimeout[QLBPA_PATHTIMEOUT_WIDTH + 1];
    std::memset(termPath, 0, sizeof termPath);
    std::memset(pathTimeout, 0, sizeof pathTimeout);
    termPath[0] = pathTimeout[0] = ' ';
    if (int32_t status = qlbpappd(pathText, socket, user, server, termPath, pathTimeout)) {
      vdm1em("DSR048 - ParsePathSpec abnormal return");
      throw Failure{status};
    }
    if (detail) RAS1_Printf(&trace, __LINE__, "serverID: %s\n", server);
    // Step 4.
    std::strncpy(path->netAddress, socket, kNetAddressSize - 1);
    const char* bracket = std::strchr(path->netAddress, '[');
    path->hostLength = static_cast<uint16_t>(bracket != nullptr ? bracket - path->netAddress
                                                                : std::strlen(path->netAddress));
    // Step 5.
    const std::string specUser = Field(user, QLBPA_USERID_WIDTH);
    const char* userText = userId != nullptr && userId[0] != '\0' ? userId : specUser.c_str();
    std::strncpy(path->userId, userText, kUserIdWidth);
    if (!Counted(texts.user, userText) || !Counted(texts.password, password) ||
        !Counted(texts.third, nullptr) || !Counted(texts.fourth, fourth) ||
        !Counted(texts.socket, requestorSocket))
      throw Failure{static_cast<int32_t>(SQL1_BAD_ARGUMENT)};
    Counted(texts.server, Field(server, QLBPA_SERVER_WIDTH).c_str());
    Counted(texts.empty, "");
    // Step 6.
    const TermPathBits bits = TermPathAndTimeout(termPath, pathTimeout);
    const uint32_t pathOptions = options | bits.options;
    const uint32_t stamp = static_cast<uint32_t>(created) + bits.stampStep;
    path->pathFlags |= bits.flags;
    if (std::strncmp(termPath, "INV", 3) == 0)
      path->invalidateLimit = anchor->invalidateLimit != 0 ? anchor->invalidateLimit : 1;
    // Step 7.
    const auto* info = static_cast<const SQL1_InfoBlock*>(clientIdentity);
    ClientIdentityCopy client{};
    std::memcpy(client.word, info, sizeof client.word);
    const std::string owner = Field(info->owner, sizeof info->owner);
    client.ownerLength = static_cast<int32_t>(owner.size());
    std::memcpy(client.owner, owner.data(), owner.size());
    // Step 8.
    JQDSIP_SocketName name{};
    name.length = static_cast<uint32_t>(std::strlen(socket));
    if (name.length > sizeof name.text) name.length = sizeof name.text;
    std::memcpy(name.text, socket, name.length);
    if (int32_t status = JQDSIP_BindServer(&name, &path->binding)) throw Failure{status};
    path->creationBinding = path->binding;
    JQDS_ServerInfo serverBlock{};
    serverBlock.capacityIndex = 31;
    serverBlock.length = -1;
    // Step 9: no requestor socket, no call-backs.
    if (texts.socket.length <= 0 && (flow.Level() & RAS1_FLOW))
      RAS1_Printf(&trace, __LINE__, "No requestor socket: the server makes no call-backs\n");
    // Step 10.
    std::strncpy(path->ownerId, owner.c_str(), kOwnerIdWidth);
    // Step 11.
    const uint16_t setting = anchor->invalidateSetting;
    if ((setting & kInvalidatePolicyOn) && (path->pathFlags & kPathTerminate)) {
      if ((setting & kInvalidateAll) == kInvalidateAll)
        path->pathFlags |= 0x0C000000;
      else if ((setting & kInvalidateUserOwner) == kInvalidateUserOwner)
        path->pathFlags |= 0x0B000000;
      else if ((setting & kInvalidateOwner) == kInvalidateOwner)
        path->pathFlags |= 0x0A000000;
      else if ((setting & kInvalidateUser) == kInvalidateUser)
        path->pathFlags |= 0x09000000;
      path->invalidateLimit = anchor->invalidateLimit;
    }
    // Step 12.
    if (anchor->deactivatedCount > 0) Invalidated_Paths(path);
    // Step 13: the identity query.
    int32_t status = 0;
    const bool defaultLogon = (client.word[1] & kClientDefaultLogon) != 0;
    if (!defaultLogon || (path->pathFlags & kPathReconnect)) {
      client.word[1] |= kClientDefaultLogon;
      status = static_cast<int32_t>(JQDSIP_CreatePath(
          path->binding, stamp, kQueryOptions, AsText(texts.identity), AsText(texts.identity),
          AsText(texts.third), AsText(texts.fourth), AsText(texts.socket),
          reinterpret_cast<const ClientIdentity*>(&client), AsText(texts.server),
          AsText(texts.empty), &serverBlock, &path->remotePathId));
      client.word[1] = info->flags;
      PostCallCheck(path, status);
      if (path->pathFlags & kPathReconnect) {
        if (status == 0) CopyIdentity(serverBlock, &path->serverIdentity);
        Remove_Invalidated_Paths(path, status);
      }
      // Step 14.
      if (status == 0) {
        if (detail)
          RAS1_Printf(&trace, __LINE__,
                      "Server Version: %d, Type: %d, Level: %d, Reserved1: %d, Reserved2: %d, "
                      "Reserved3: %d\n",
                      serverBlock.version, serverBlock.type, serverBlock.level,
                      serverBlock.reserved1, serverBlock.reserved2, serverBlock.reserved3);
        if (serverBlock.version < 142) {
          // The close frees the handle it is given: the path keeps its own.
          status__t dup = 0;
          handle_t second = rpc__dup_handle(path->binding, &dup);
          if (dup == 0) JQDSIP_DestroyPath(second, path->remotePathId);
        }
        if (!defaultLogon && serverBlock.version >= 140)
          status = EncodeCredentials(texts, client, serverBlock, detail);
        else if (!defaultLogon && (qfn::RAS1_Level(&trace) & RAS1_ERROR))
          RAS1_Printf(&trace, __LINE__,
                      "Warning: credentials go plain to server version %u build %u\n",
                      serverBlock.version, serverBlock.reserved3);
      }
      // Step 15.
      if (status != 0) {
        JQDSIP_FreeServerHandle(path->binding);
        path->binding = nullptr;
        throw Failure{status};
      }
    }
    // Step 16: the real creation.
    status = static_cast<int32_t>(JQDSIP_CreatePath(
        path->binding, stamp, pathOptions, AsText(texts.user), AsText(texts.password),
        AsText(texts.third), AsText(texts.fourth), AsText(texts.socket),
        reinterpret_cast<const ClientIdentity*>(&client), AsText(texts.server), AsText(texts.empty),
        &serverBlock, &path->remotePathId));
    if (status != 0) {
      JQDSIP_FreeServerHandle(path->binding);
      path->binding = nullptr;
      PostCallCheck(path, status);
      throw Failure{status};
    }
    // Step 17.
    try {
      BSS1_InitializeLock(&path->pathLock);
      path->anchorLock = &anchor->lock;
      BSS1_GetLock(&anchor->lock);
      InsertHead(anchor->livePaths, path);
      linked = true;
      BSS1_ReleaseLock(&anchor->lock);
      *handle = SQL1_HANDLE{static_cast<int16_t>(path->aliasNumber), path->objectType,
                            reinterpret_cast<SQL1_ObjectHeader*>(path)};
      auto* identity = static_cast<SQL1_InfoBlock*>(serverIdentity);
      if (identity != nullptr) CopyIdentity(serverBlock, identity);
      path->invalidateCount = 0;
      CopyIdentity(serverBlock, &path->serverIdentity);
      path->capabilities = Capabilities(serverBlock, client);
    } catch (...) {
      JQDSIP_DestroyPath(path->binding, path->remotePathId);
      path->binding = nullptr;
      throw;
    }
    return flow.Exit(__LINE__, 0);
  } catch (const Failure& failure) {
    inHand = failure.status;
  } catch (...) {
    inHand = 0;
  }
  // A path that was linked leaves the list before its block is given back.
  if (linked) {
    BSS1_GetLock(&anchor->lock);
    Unlink(anchor->livePaths, path);
    BSS1_ReleaseLock(&anchor->lock);
    if (flow.Level() & RAS1_FLOW)
      RAS1_Printf(&trace, __LINE__, "Path %p unlinked after a failure\n", static_cast<void*>(path));
  }
  if (reserved) ANC1_ReleaseAlias(path->aliasToken);
  if (path->binding != nullptr) JQDSIP_FreeServerHandle(path->binding);
  FreePath(path);
  return flow.Exit(__LINE__, inHand != 0 ? inHand : kStatusAbend);
}

}  // extern "C"
