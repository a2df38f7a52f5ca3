// Remote paths without a server: the path table, the TERMPATH and PATHTIMEOUT bits, the
// invalidation setting, the invalidation of sibling paths and their re-validation, the
// wire builders, and the cursor handlers on rows a notification left on the client.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "data_server_host.h"
#include "qlbcore/sql1.h"
#include "remote_cursor.h"
#include "remote_path.h"
#include "remote_request.h"
#include "wire_builders.h"

namespace {

using qlbreq::paths::ParseInvalidateSetting;
using qlbreq::paths::TermPathAndTimeout;

TEST(PathTable, SlotsAreTheRequestBaseEntriesAndEmptySlotsAnswer105) {
  ASSERT_EQ(RemotePathTable.count, kPathTableSlots);
  EXPECT_EQ(RemotePathTableDescriptor.vector, &RemotePathTable);
  EXPECT_EQ(RemotePathTable.entries[SQL1_DM_CREATE_PATH], reinterpret_cast<SQL1_Entry>(&vdm1ncp));
  EXPECT_EQ(RemotePathTable.entries[SQL1_DM_DESTROY_PATH], reinterpret_cast<SQL1_Entry>(&vdm1ndp));
  EXPECT_EQ(RemotePathTable.entries[kPathPing - 1], reinterpret_cast<SQL1_Entry>(&vdm1npng));
  EXPECT_EQ(RemotePathTable.entries[SQL1_DM_CREATE_REQUEST],
            reinterpret_cast<SQL1_Entry>(&vdm1ncr));
  for (uint32_t slot : {1u, 3u, 4u, 6u}) {
    auto handler =
        reinterpret_cast<int32_t (*)(uint32_t, void*, int, int)>(RemotePathTable.entries[slot - 1]);
    EXPECT_EQ(handler(7, nullptr, 1, 2), 105) << "slot " << slot;
  }
}

struct TermCase {
  const char* termPath;
  const char* pathTimeout;
  uint32_t options;
  uint32_t flags;
  uint32_t stampStep;
};

TEST(PathCreation, TermPathAndPathTimeoutBits) {
  const TermCase cases[] = {
      {"INVOWNER", " ", 0x81000000, 0x0AA00000, 0},
      {"INVUSER", " ", 0x82000000, 0x09900000, 0},
      {"INVALL", " ", 0x80800000, 0x0CC00000, 0},
      {"INVXY", " ", 0x83000000, 0x0BB00000, 0},
      {"OWNERXYZ", " ", 0x81000000, 0x00A00000, 0},
      {"YES", " ", 0x83000000, 0x00800000, 0},
      {"USERPATH", " ", 0x04000000, 0x00900000, 0},
      {"ALL", " ", 0x88000000, 0x00C00000, 1},
      {" ", "NOWAIT", 0x20000000, 0x00080000, 0},
      {" ", "N", 0, 0, 0},
      {"NO", "YES", 0, 0, 0},
  };
  for (const TermCase& c : cases) {
    const auto bits = TermPathAndTimeout(c.termPath, c.pathTimeout);
    EXPECT_EQ(bits.options, c.options) << c.termPath << "/" << c.pathTimeout;
    EXPECT_EQ(bits.flags, c.flags) << c.termPath << "/" << c.pathTimeout;
    EXPECT_EQ(bits.stampStep, c.stampStep) << c.termPath;
  }
}

TEST(Invalidation, SettingValues) {
  struct Case {
    const char* value;
    uint16_t setting;
    uint16_t limit;
  };
  const Case cases[] = {{"5", 0x83, 5},   {"owner", 0x82, 1},
                        {"UX", 0x81, 1},  {"uo", 0x83, 1},
                        {"Z", 0, 1},      {"", 0x83, 0},
                        {"yes", 0x83, 1}, {"All", 0x84, 1},
                        {nullptr, 0, 0},  {"99999999", 0x83, 0xFFFF}};
  for (const Case& c : cases) {
    const auto parsed = ParseInvalidateSetting(c.value);
    EXPECT_EQ(parsed.setting, c.setting) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(parsed.limit, c.limit) << (c.value ? c.value : "(unset)");
  }
}

TEST(WireBuilders, CountedTexts) {
  CountedText text{};
  SetVarChar(reinterpret_cast<JQDS_Text*>(&text), "abc", 0);
  EXPECT_EQ(text.length, 3);
  EXPECT_EQ(std::memcmp(text.text, "abc", 4), 0);
  std::memset(&text, 'x', sizeof text);
  SetVarChar(reinterpret_cast<JQDS_Text*>(&text), "abc", 3);
  EXPECT_EQ(text.length, 3);
  EXPECT_EQ(text.text[3], '\0');
  SetVarChar(reinterpret_cast<JQDS_Text*>(&text), "abc", 4);
  EXPECT_EQ(text.length, 3);
  SetVarChar(reinterpret_cast<JQDS_Text*>(&text), nullptr, 0);
  EXPECT_EQ(text.length, -1);
  EXPECT_EQ(text.text[0], '\0');
}

TEST(WireBuilders, AttributeListsAndEventRecords) {
  const SQL1_AttributeList empty{0, {}};
  for (const SQL1_AttributeList* list : {&empty, static_cast<const SQL1_AttributeList*>(nullptr)}) {
    JQDS_AttributeList* wire = PackAttributeList(list);
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->lastIndex, -1);
    EXPECT_EQ(wire->capacityIndex, -1);
    EXPECT_EQ(wire->word, 0u);
    UnpackAttributeList(nullptr, wire);
  }
  // Two pairs out; the server answers one: only that one comes back.
  std::vector<uint8_t> storage(sizeof(int32_t) + 2 * sizeof(SQL1_AttributePair));
  auto* list = reinterpret_cast<SQL1_AttributeList*>(storage.data());
  list->count = 2;
  list->pairs[0] = {3, 0};
  list->pairs[1] = {4, 0};
  JQDS_AttributeList* wire = PackAttributeList(list);
  ASSERT_NE(wire, nullptr);
  EXPECT_EQ(wire->lastIndex, 1);
  EXPECT_EQ(wire->word, 2u);
  wire->lastIndex = 0;
  wire->pairs[0].value = 77;
  wire->pairs[1].value = 88;
  UnpackAttributeList(list, wire);
  EXPECT_EQ(list->pairs[0].value, 77);
  EXPECT_EQ(list->pairs[1].value, 0);
  EXPECT_EQ(list->count, 2);

  JQDS_EventRecord record;
  SetEventRecord(nullptr, &record, nullptr, 5, nullptr);
  EXPECT_EQ(record.word, 1u);
  EXPECT_EQ(record.textLength, 32);
  EXPECT_EQ(record.alias, 0u);
  // The caller's routine and parameter bytes (addresses) never leave: a token does.
  JQDS_EventRecord caller{};
  caller.word = 0x1234;
  std::memset(caller.routine, 0xAB, sizeof caller.routine);
  std::memset(caller.parameter, 0xCD, sizeof caller.parameter);
  std::strcpy(caller.text, "OWNER01");
  RemotePath path{};
  std::memcpy(path.eyeCatcher, "RPXP", 4);
  path.aliasNumber = 9;
  const uint8_t token[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetEventRecord(&caller, &record, &path, 0x55, token);
  EXPECT_EQ(record.alias, 0x55u);
  EXPECT_EQ(record.generation, 9);
  EXPECT_EQ(std::memcmp(record.eyeCatcher, "RPXP", 4), 0);
  EXPECT_EQ(record.word, 0x1234u);
  EXPECT_EQ(std::memcmp(record.routine, token, 4), 0);
  EXPECT_EQ(std::memcmp(record.parameter, token + 4, 4), 0);
  for (size_t i = 4; i < 16; ++i) EXPECT_EQ(record.routine[i] | record.parameter[i], 0);
  EXPECT_STREQ(record.text, "OWNER01");
  JQDS_EventRecord other;
  SetEventRecord(&caller, &other, &path, 0x55, nullptr);
  SetEventRecord(&caller, &record, &path, 0x55, nullptr);
  EXPECT_NE(std::memcmp(record.routine, other.routine, 4) |
                std::memcmp(record.parameter, other.parameter, 4),
            0);
  // A random token holds a byte of the caller's routine one time in 256; four of them, hardly ever.
  EXPECT_NE(std::memcmp(record.routine, caller.routine, 4), 0);
}

// Paths taken from the anchor's area, as creation takes them.
RemotePath* AreaPath(RemoteAnchor* anchor, uint32_t flags) {
  void* cell = nullptr;
  if (GMM1_AllocateStorage(anchor->area, sizeof(RemotePath), &cell) != 0) return nullptr;
  auto* path = static_cast<RemotePath*>(cell);
  std::memset(path, 0, sizeof *path);
  std::memcpy(path->eyeCatcher, "RPXP", 4);
  path->area = anchor->area;
  path->ops = &RemotePathTableDescriptor;
  std::strcpy(path->userId, "X");
  std::strcpy(path->ownerId, "OWN1");
  std::strcpy(path->netAddress, "ip:127.0.0.1[4000]");
  path->pathFlags = flags;
  BSS1_InitializeLock(&path->pathLock);
  BSS1_GetLock(&anchor->lock);
  qlbreq::paths::InsertHead(anchor->livePaths, path);
  BSS1_ReleaseLock(&anchor->lock);
  return path;
}

// A context block with the anchor, and paths placed in its list by hand.
class Anchored : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qlbcxini(&previous_), 0);
    ASSERT_EQ(vpa11int(), 0);
    EXPECT_EQ(vpa11int(), 4);
    anchor_ = qlbreq::paths::Anchor();
    ASSERT_NE(anchor_, nullptr);
    EXPECT_EQ(static_cast<void**>(*_ctx1ab)[SQL1_SLOT_DATA_MANAGER], anchor_);
    EXPECT_EQ(anchor_->pathTable, &RemotePathTable);
  }
  void TearDown() override {
    // The hand-made paths leave before the anchor goes.
    for (auto& path : paths_) {
      BSS1_GetLock(&anchor_->lock);
      if (path->next != nullptr || path->prev != nullptr || anchor_->livePaths.first == path.get())
        qlbreq::paths::Unlink(anchor_->livePaths, path.get());
      BSS1_ReleaseLock(&anchor_->lock);
    }
    EXPECT_EQ(vpa11trm(), 0);
    EXPECT_EQ(qlbreq::paths::Anchor(), nullptr);
    qlbcxtrm(previous_);
  }
  RemotePath* Path(const char* user, const char* owner, uint32_t flags,
                   const char* address = "ip:127.0.0.1[4000]") {
    paths_.push_back(std::make_unique<RemotePath>());
    RemotePath* path = paths_.back().get();
    std::memcpy(path->eyeCatcher, "RPXP", 4);
    std::strcpy(path->userId, user);
    std::strcpy(path->ownerId, owner);
    std::strcpy(path->netAddress, address);
    path->pathFlags = flags;
    path->invalidateLimit = 1;
    BSS1_GetLock(&anchor_->lock);
    qlbreq::paths::InsertHead(anchor_->livePaths, path);
    BSS1_ReleaseLock(&anchor_->lock);
    return path;
  }
  static bool Invalid(const RemotePath* path) { return (path->pathFlags & kPathInvalidated) != 0; }
  void* previous_ = nullptr;
  RemoteAnchor* anchor_ = nullptr;
  std::vector<std::unique_ptr<RemotePath>> paths_;
};

TEST_F(Anchored, ACommunicationFailureInvalidatesTheSiblingsOfItsScopeOnly) {
  const uint32_t userOwner = 0x0BB00000 | kPathTerminate;
  RemotePath* first = Path("X", "OWN1", userOwner);
  RemotePath* sibling = Path("X", "OWN1", userOwner);
  RemotePath* otherOwner = Path("X", "OWN2", userOwner);
  RemotePath* otherServer = Path("X", "OWN1", userOwner, "ip:127.0.0.1[4001]");
  RemotePath* noPolicy = Path("X", "OWN1", 0);
  qlbreq::paths::PostCallCheck(first, 160);
  EXPECT_TRUE(Invalid(first));
  EXPECT_TRUE(Invalid(sibling));
  EXPECT_FALSE(Invalid(otherOwner));
  EXPECT_FALSE(Invalid(otherServer));
  EXPECT_FALSE(Invalid(noPolicy));
  // The sibling's own call, in flight meanwhile, answers: it is valid again.
  qlbreq::paths::PostCallCheck(sibling, 0);
  EXPECT_FALSE(Invalid(sibling));
  EXPECT_TRUE(Invalid(first));
  // A failure that is no communication failure re-validates too.
  qlbreq::paths::PostCallCheck(first, 304);
  EXPECT_FALSE(Invalid(first));
}

TEST_F(Anchored, InvalidatedPathsAnswer155WithoutACall) {
  RemotePath* path = Path("X", "OWN1", kPathInvalidated | kPathPolicy | 0x03000000);
  path->binding = nullptr;  // a call would fail otherwise than 155
  uint32_t size = 0;
  EXPECT_EQ(vdm1ngpa(1, path, nullptr, &size, nullptr), 155);
  EXPECT_EQ(vdm1nspa(1, path, nullptr, 0, nullptr), 155);
  EXPECT_EQ(vdm1npng(1, path), 155);
  EXPECT_EQ(vdm1net(1, path, 0, 0, nullptr, "x", nullptr, nullptr, &size, nullptr, nullptr), 155);
}

// Rows a notification left: three buffers.
class LocalRows : public Anchored {
 protected:
  void SetUp() override {
    Anchored::SetUp();
    path_ = Path("X", "OWN1", 0);
    request_.common.owner = path_;
    cursor_.common.owner = &request_;
    const std::vector<std::vector<uint8_t>> buffers = {{1, 1}, {2, 2, 2}, {3}};
    auto word = [&](uint32_t w) {
      const auto* b = reinterpret_cast<const uint8_t*>(&w);
      copy_.insert(copy_.end(), b, b + 4);
    };
    word(3);
    for (const auto& b : buffers) word(static_cast<uint32_t>(b.size()));
    for (const auto& b : buffers) copy_.insert(copy_.end(), b.begin(), b.end());
    record_.information[0] = 41;
    record_.information[1] = 42;
    record_.bufferCount = 3;
    record_.dataCopy = copy_.data();
    record_.dataLength = copy_.size();
    cursor_.retrieval = &record_;
  }
  int32_t Send(std::vector<uint8_t>* out, uint32_t capacity = 16) {
    out->assign(capacity, 0xEE);
    uint32_t length = capacity;
    const int32_t status = vdm1nsb(nullptr, &cursor_, 0, out->data(), &length);
    if (status == 0 || status == kStatusLastBuffer) out->resize(length);
    return status;
  }
  RemotePath* path_ = nullptr;
  RemoteRequest request_{};
  RemoteCursor cursor_{};
  NotifyRetrieval record_{};
  std::vector<uint8_t> copy_;
};

TEST_F(LocalRows, BuffersInOrderThenResetThenTheEnd) {
  std::vector<uint8_t> out;
  EXPECT_EQ(Send(&out), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(Send(&out), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{2, 2, 2}));
  EXPECT_EQ(Send(&out), 510);
  EXPECT_EQ(out, (std::vector<uint8_t>{3}));
  EXPECT_EQ(Send(&out), 514);  // after the last: nothing read past the record
  EXPECT_EQ(vdm1nrc(nullptr, &cursor_), 0);
  EXPECT_EQ(Send(&out), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 1}));
  // A buffer over the caller's room: 216, nothing copied, the position kept.
  EXPECT_EQ(Send(&out, 2), 216);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xEE, 0xEE}));
  EXPECT_EQ(Send(&out), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{2, 2, 2}));
}

TEST_F(LocalRows, LengthsPastTheCopyGive8) {
  uint32_t huge = 1000;
  std::memcpy(copy_.data() + 4, &huge, 4);
  std::vector<uint8_t> out;
  EXPECT_EQ(Send(&out), 8);
}

TEST_F(LocalRows, AttributesThreeAndFourLocally) {
  std::vector<uint8_t> storage(sizeof(int32_t) + 2 * sizeof(SQL1_AttributePair));
  auto* list = reinterpret_cast<SQL1_AttributeList*>(storage.data());
  list->count = 2;
  list->pairs[0] = {3, 0};
  list->pairs[1] = {4, 0};
  uint32_t length = 0;
  EXPECT_EQ(vdm1ngca(nullptr, &cursor_, list, &length, nullptr), 0);
  EXPECT_EQ(list->pairs[0].value, 41);
  EXPECT_EQ(list->pairs[1].value, 42);
  list->pairs[0] = {3, 0};
  list->pairs[1] = {7, 0};
  EXPECT_EQ(vdm1ngca(nullptr, &cursor_, list, &length, nullptr), 304);
  EXPECT_EQ(list->pairs[0].value, 41);
  EXPECT_EQ(list->pairs[1].value, 0);
}

TEST_F(LocalRows, AnInvalidatedPathLeavesTheBufferAlone) {
  path_->pathFlags |= kPathInvalidated;
  std::vector<uint8_t> out(4, 0xEE);
  uint32_t length = 4;
  EXPECT_EQ(vdm1nsb(nullptr, &cursor_, 0, out.data(), &length), 155);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(out, (std::vector<uint8_t>(4, 0xEE)));
  EXPECT_EQ(vdm1nrc(nullptr, &cursor_), 155);
  EXPECT_EQ(vdm1nsr(nullptr, &cursor_, 3), 155);
}

// A reconnect whose creation failed on the way keeps the deactivated paths; one that
// reached the server removes those of the same address and server name.
TEST_F(Anchored, AFailedReconnectKeepsTheDeactivatedPaths) {
  RemotePath* kept = AreaPath(anchor_, 0x8AA00000);
  std::strcpy(kept->serverIdentity.owner, "QLBDOUBLE");
  kept->hostLength = 12;
  BSS1_GetLock(&anchor_->lock);
  qlbreq::paths::Unlink(anchor_->livePaths, kept);
  qlbreq::paths::InsertHead(anchor_->deactivatedPaths, kept);
  anchor_->deactivatedCount = 1;
  BSS1_ReleaseLock(&anchor_->lock);
  RemotePath fresh{};
  std::strcpy(fresh.netAddress, "ip:127.0.0.1[4000]");
  fresh.hostLength = 12;
  EXPECT_EQ(Invalidated_Paths(&fresh), 0);
  EXPECT_TRUE(fresh.pathFlags & kPathReconnect);
  EXPECT_EQ(Remove_Invalidated_Paths(&fresh, 170), 0);
  EXPECT_FALSE(fresh.pathFlags & kPathReconnect);
  EXPECT_EQ(anchor_->deactivatedCount, 1);
  // Another server name at that address: not this path's server, it stays.
  std::strcpy(fresh.serverIdentity.owner, "OTHER");
  EXPECT_EQ(Remove_Invalidated_Paths(&fresh, 0), 0);
  EXPECT_EQ(anchor_->deactivatedCount, 1);
  // The same host, another port, the same server: removed (freed without a call).
  std::strcpy(fresh.netAddress, "ip:127.0.0.1[4999]");
  std::strcpy(fresh.serverIdentity.owner, "QLBDOUBLE");
  EXPECT_EQ(Remove_Invalidated_Paths(&fresh, 0), 0);
  EXPECT_EQ(anchor_->deactivatedCount, 0);
  EXPECT_EQ(anchor_->deactivatedPaths.first, nullptr);
}

// The host's role decides: every role but 2 invalidates all paths to the failing server,
// role 2 (and no host) keeps the per-path policy; a destroyed invalidated policy path is
// deactivated where the policy holds and freed where it does not.
TEST(HostRoles, InvalidationAndDeactivationByRole) {
  struct Case {
    int32_t role;  // -1: no host
    bool plainPathInvalidated;
    bool policyPathDeactivated;
  };
  const Case cases[] = {{-1, false, true}, {1, true, false}, {2, false, true}, {0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("role " + std::to_string(c.role));
    void* previous = nullptr;
    ASSERT_EQ(qlbcxini(&previous), 0);
    std::unique_ptr<dataserverhost::DataServerHost> host;
    if (c.role >= 0) {
      host = std::make_unique<dataserverhost::DataServerHost>();
      host->SetRole(c.role);
      host->SetEnvironment("QLB_INVALIDATE_PATH", "owner");
    }
    ASSERT_EQ(vpa11int(), 0);
    RemoteAnchor* anchor = qlbreq::paths::Anchor();
    ASSERT_NE(anchor, nullptr);
    // The host's environment entry gives the setting; without a host the process has none.
    EXPECT_EQ(anchor->invalidateSetting, c.role >= 0 ? 0x82 : 0);
    RemotePath* policy = AreaPath(anchor, 0x0AA00000);
    RemotePath* plain = AreaPath(anchor, 0);
    qlbreq::paths::PostCallCheck(policy, 160);
    EXPECT_TRUE(policy->pathFlags & kPathInvalidated);
    EXPECT_EQ((plain->pathFlags & kPathInvalidated) != 0, c.plainPathInvalidated);
    EXPECT_EQ(vdm1ndp(policy->aliasNumber, policy), 0);
    EXPECT_EQ(anchor->deactivatedCount, c.policyPathDeactivated ? 1 : 0);
    if (c.policyPathDeactivated) EXPECT_EQ(anchor->deactivatedPaths.first, policy);
    EXPECT_EQ(anchor->livePaths.first, plain);
    // Termination destroys the live one (its server call fails: no binding) and frees it.
    EXPECT_EQ(vpa11trm(), 0);
    host.reset();
    qlbcxtrm(previous);
  }
}

}  // namespace
