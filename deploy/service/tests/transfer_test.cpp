// The deploy interface's operation in-process: the stub's reading of a request in each
// representation and its refusals, and the file transfers below the depot, accepted and
// refused. Each case runs in a process of its own, so the depot setting is read afresh.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "deploy_interface.h"
#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qgn/caller_check.h"
#include "qpl/deploy_service.h"
#include "qrp/status.h"
#include "qtest/case_directory.h"
#include "service_internal.h"

namespace {

namespace fs = std::filesystem;
using qpl_service::kChunkSize;
using qpl_service::TransferChunk;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A request's data area as a sender writes it, from the layout: two fixed texts, the pad,
// three 32-bit values, the two counts and the chunks. Characters are given as the sender's
// bytes.
struct Area {
  bool big = false;
  std::string name = "bundle";
  std::string destination;
  uint32_t value1 = 7;
  uint32_t first = 1;
  int32_t last = 0;
  std::optional<uint16_t> maximum;  // default: the chunk count
  std::optional<uint16_t> count;    // default: the chunks given
  std::vector<std::string> chunks;
  std::optional<uint32_t> byteCount;  // every chunk's count, when not its data's size

  std::vector<uint8_t> Bytes() const {
    const size_t n = chunks.size();
    std::vector<uint8_t> area(qpl_service::kChunksOffset + n * kChunkSize, 0);
    memcpy(area.data(), name.data(), std::min<size_t>(name.size(), 84));
    memcpy(area.data() + 84, destination.data(), std::min<size_t>(destination.size(), 255));
    qfn::Store32(&area[340], value1, big);
    qfn::Store32(&area[344], first, big);
    qfn::Store32(&area[348], static_cast<uint32_t>(last), big);
    qfn::Store16(&area[352], maximum.value_or(static_cast<uint16_t>(n)), big);
    qfn::Store16(&area[354], count.value_or(static_cast<uint16_t>(n)), big);
    for (size_t k = 0; k < n; ++k) {
      uint8_t* chunk = &area[qpl_service::kChunksOffset + k * kChunkSize];
      qfn::Store32(chunk, byteCount.value_or(static_cast<uint32_t>(chunks[k].size())), big);
      memcpy(chunk + 4, chunks[k].data(), std::min<size_t>(chunks[k].size(), 4096));
    }
    return area;
  }
};

// What the manager was given, for the stub's cases.
struct Seen {
  int calls = 0;
  std::string name, destination;
  uint32_t value1 = 0, first = 0;
  int32_t last = 0;
  uint16_t count = 0;
  std::vector<std::string> chunks;
};
Seen g_seen;

void RecordingManager(handle_t, const char* name, const char* destination, uint32_t value1,
                      uint32_t first, int32_t last, const TransferChunk* chunks, uint16_t count,
                      uint32_t* status) {
  ++g_seen.calls;
  g_seen.name = name;
  g_seen.destination = destination;
  g_seen.value1 = value1;
  g_seen.first = first;
  g_seen.last = last;
  g_seen.count = count;
  for (uint16_t i = 0; i < count; ++i)
    g_seen.chunks.emplace_back(reinterpret_cast<const char*>(chunks[i].data),
                               std::min<uint32_t>(chunks[i].byteCount, 4096));
  *status = 0x11223344;
}
const qpl_service::DeployManagerEpv kRecording = {RecordingManager};

struct Reply {
  uint32_t fault = 0;
  uint32_t status = 0;
  uint32_t length = 0;
};

// One call of the stub (stub) on the area, as the runtime makes it: the area behind an
// 80-byte header, the runtime's reply packet offered.
Reply Call(const std::vector<uint8_t>& area, uint32_t drep, const void* manager,
           decltype(&qpl_service::TransferStub) stub = &qpl_service::TransferStubBody) {
  std::vector<uint8_t> packet(QRP_PACKET_HEADER + area.size());
  if (!area.empty()) memcpy(packet.data() + QRP_PACKET_HEADER, area.data(), area.size());
  uint8_t offered[1024] = {};
  uint8_t* reply = nullptr;
  uint8_t mustFree = 0;
  Reply answer;
  status__t st = 0;
  answer.fault = PFM1_Run([&] {
    stub(nullptr, packet.data(), static_cast<uint32_t>(area.size()), offered, QRP_STUB_REPLY_ROOM,
         drep, manager, &reply, &answer.length, &mustFree, &st);
  });
  if (answer.fault == 0) answer.status = qfn::LoadLE32(reply + QRP_PACKET_HEADER);
  return answer;
}

// ---- The stub ----

TEST(DeployTransferStub, ReadsEachRepresentationIntoTheManagersArguments) {
  struct Case {
    const char* what;
    uint32_t drep;
    bool big;
    std::string destination;  // the sender's bytes
  };
  // "a/b.txt" in ASCII, and as code page 1047 writes it.
  const std::string ebcdic = "\x81\x61\x82\x4B\xA3\xA7\xA3";
  const Case cases[] = {{"little-endian ASCII", 0x00000001, false, "a/b.txt"},
                        {"big-endian ASCII", 0x00000000, true, "a/b.txt"},
                        {"big-endian EBCDIC", 0x00000010, true, ebcdic}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = Seen();
    Area area;
    area.big = c.big;
    area.name = c.drep == 0x10 ? std::string("\x82\xA4\x95\x84\x93\x85") : "bundle";
    area.destination = c.destination;
    area.first = 1;
    area.last = 1;
    area.maximum = 3;
    // Data bytes are never translated, whatever the character set.
    area.chunks = {std::string("\x81\xC1\x00\xFF", 4), "tail"};
    const Reply reply = Call(area.Bytes(), c.drep, &kRecording);
    ASSERT_EQ(reply.fault, 0u);
    EXPECT_EQ(reply.length, 4u);
    EXPECT_EQ(reply.status, 0x11223344u) << "the manager's status, in this host's order";
    ASSERT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.name, "bundle");
    EXPECT_EQ(g_seen.destination, "a/b.txt");
    EXPECT_EQ(g_seen.value1, 7u);
    EXPECT_EQ(g_seen.first, 1u) << "00 00 00 01 from a big-endian sender is 1";
    EXPECT_EQ(g_seen.last, 1);
    EXPECT_EQ(g_seen.count, 2u);
    EXPECT_EQ(g_seen.chunks,
              (std::vector<std::string>{std::string("\x81\xC1\x00\xFF", 4), "tail"}));
  }
}

TEST(DeployTransferStub, FullFieldsAndAnEmptyChunkArray) {
  g_seen = Seen();
  Area area;
  area.name = std::string(84, 'n');
  area.destination = std::string(255, 'p');
  area.last = -1;
  area.maximum = 5;
  const Reply reply = Call(area.Bytes(), 1, &kRecording);
  ASSERT_EQ(reply.fault, 0u);
  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.name, std::string(84, 'n')) << "a text without a zero fills its field";
  EXPECT_EQ(g_seen.destination, std::string(255, 'p'));
  EXPECT_EQ(g_seen.count, 0u);
  EXPECT_EQ(g_seen.last, -1) << "0xFFFFFFFF passes as -1";
}

TEST(DeployTransferStub, BadBoundsAreFaultsAndTheManagerIsNotCalled) {
  struct Case {
    const char* what;
    Area area;
    size_t cut;  // bytes dropped from the end of the area
    uint32_t fault;
  };
  Area above;  // count 3, maximum 2
  above.chunks = {"a", "b", "c"};
  above.maximum = 2;
  Area pastData;  // a count the packet does not hold
  pastData.chunks = {"a", "b"};
  pastData.count = 3;
  pastData.maximum = 0xFFFF;
  Area hugeMaximum;  // a large maximum sizes nothing
  hugeMaximum.chunks = {"a"};
  hugeMaximum.count = 0xFFFF;
  hugeMaximum.maximum = 0xFFFF;
  Area shortChunk;
  shortChunk.chunks = {"a", "b"};
  Area head;
  const Case cases[] = {
      {"count above the maximum", above, 0, QRP1_STC_INVALID_BOUND},
      {"count beyond the data", pastData, 0, QRP1_STC_INVALID_BOUND},
      {"65535 chunks announced, one sent", hugeMaximum, 0, QRP1_STC_INVALID_BOUND},
      {"last chunk cut short", shortChunk, 1, QRP1_STC_INVALID_BOUND},
      {"area ends inside the counts", head, 3, QRP1_STC_BAD_PKT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen = Seen();
    std::vector<uint8_t> bytes = c.area.Bytes();
    bytes.resize(bytes.size() - c.cut);
    EXPECT_EQ(Call(bytes, 1, &kRecording).fault, c.fault);
    EXPECT_EQ(g_seen.calls, 0);
  }
}

TEST(DeployTransferStub, ACallerThatIsNotTheServerIsRefusedBeforeAnythingIsRead) {
  g_seen = Seen();
  Area area;
  area.destination = "x";
  area.chunks = {"x"};
  const Reply reply = Call(area.Bytes(), 1, &kRecording, &qpl_service::TransferStub);
  EXPECT_EQ(reply.fault, kCallerNotAuthorised);
  EXPECT_EQ(g_seen.calls, 0);
}

TEST(DeployTransferStub, TheInterfaceIdentity) {
  char text[QRP_UUID_TEXT];
  uuid__encode(&qpl_service::kDeployInterface.id, text);
  EXPECT_STREQ(text, "b1fb0fb303c4.02.00.00.09.35.18.3d.00");
  EXPECT_EQ(qpl_service::kDeployInterface.version, 1u);
  EXPECT_EQ(qpl_service::kDeployInterface.opcnt, 1u);
  for (uint16_t port : qpl_service::kDeployInterface.port) EXPECT_EQ(port, 0u);
}

// ---- The manager below a depot ----

class DepotTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::NamedDirectory("transfer", true);
    home_ = fs::path(root_) / "home";
    fs::create_directories(home_ / "MUDARN6");
    std::ofstream(home_ / "MUDARN6" / "qplrunner") << "the translator";
    // A long depot, so that a destination file name of 1023 characters fits the
    // 255-character field.
    std::string depot = root_ + "/depot";
    while (depot.size() < 800)
      depot += "/" + std::string(std::min<size_t>(200, 800 - depot.size()), 'd');
    depot_ = depot + "/";
    fs::create_directories(depot_);
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    if (WithDepot()) setenv("MOVANTADEPLOY_AGENTDEPOT", depot.c_str(), 1);
    ASSERT_NE(Initialize_Quendal_Home(), nullptr);
    qpl_service::qpl_task_mgr_init();
    ASSERT_EQ(qpl_service::TaskManagerStarted(), WithDepot());
  }
  virtual bool WithDepot() const { return true; }

  // One call with chunks of the given data; the transfer status.
  uint32_t Send(const std::string& destination, uint32_t first, std::vector<std::string> chunks,
                std::optional<int32_t> last = std::nullopt,
                std::optional<uint32_t> byteCount = std::nullopt) {
    Area area;
    area.destination = destination;
    area.first = first;
    area.chunks = std::move(chunks);
    area.last = last.value_or(static_cast<int32_t>(area.chunks.size()) - 1);
    area.byteCount = byteCount;
    static const qpl_service::DeployManagerEpv manager = {qpl_service::BinaryDataTransfer};
    const Reply reply = Call(area.Bytes(), 1, &manager);
    EXPECT_EQ(reply.fault, 0u);
    return reply.status;
  }

  // Every path below dir, for "nothing was created".
  static std::vector<std::string> Tree(const fs::path& dir) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::string root_, depot_;
  fs::path home_;
};

TEST_F(DepotTransfer, FilesArriveBelowTheDepotCallAfterCall) {
  fs::create_directories(depot_ + "existing/dir");
  const std::string block(4096, 'z');
  const std::string long1023 = std::string(1023 - depot_.size() - 2, 'L');
  struct Step {
    const char* what;
    std::string destination;
    uint32_t first;
    std::vector<std::string> chunks;
    std::optional<int32_t> last;
    uint32_t status;
    std::string file;                     // below the depot
    std::optional<std::string> contents;  // none: the file does not exist
  };
  const Step steps[] = {
      {"first call makes the directories",
       "bundles/pkg/setup.dat",
       1,
       {"0123456789"},
       {},
       0,
       "bundles/pkg/setup.dat",
       "0123456789"},
      {"flag 0 appends",
       "bundles/pkg/setup.dat",
       0,
       {"abcde"},
       {},
       0,
       "bundles/pkg/setup.dat",
       "0123456789abcde"},
      {"flag 2 appends",
       "bundles\\pkg\\setup.dat",
       2,
       {"XY"},
       {},
       0,
       "bundles/pkg/setup.dat",
       "0123456789abcdeXY"},
      {"several chunks in one call",
       "big.bin",
       1,
       {block, block, "end"},
       {},
       0,
       "big.bin",
       block + block + "end"},
      {"a leading slash stays below the depot",
       "/lead/one.txt",
       1,
       {"1"},
       {},
       0,
       "lead/one.txt",
       "1"},
      {"a leading backslash too", "\\back\\two.txt", 1, {"2"}, {}, 0, "back/two.txt", "2"},
      {"byte count 0 writes nothing", "zero.bin", 1, {""}, {}, 0, "zero.bin", ""},
      {"index -1 with flag 1 leaves an empty file",
       "bundles/pkg/setup.dat",
       1,
       {},
       -1,
       0,
       "bundles/pkg/setup.dat",
       ""},
      {"1023 characters", "x/" + long1023, 1, {"ok"}, {}, 0, "x/" + long1023, "ok"},
      {"1024 characters", "y/" + long1023 + "M", 1, {"no"}, {}, 3, "y", std::nullopt},
      {"an existing directory as the file",
       "existing/dir",
       1,
       {"no"},
       {},
       4,
       "existing/dir/no",
       std::nullopt},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(Send(s.destination, s.first, s.chunks, s.last), s.status);
    const fs::path file = depot_ + s.file;
    if (s.contents) {
      EXPECT_EQ(ReadAll(file), *s.contents);
    } else {
      EXPECT_FALSE(fs::exists(file)) << "the 1023-character test comes before any directory";
    }
  }
  struct stat info {};
  ASSERT_EQ(stat((depot_ + "bundles").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u) << "a new directory is its owner's only";
  ASSERT_EQ(stat((depot_ + "bundles/pkg/setup.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "a new file is its owner's only";
}

TEST_F(DepotTransfer, RefusedDestinationsAndBoundsWriteNothing) {
  const fs::path agents = home_ / "MUDARN6";
  fs::create_symlink(agents, depot_ + "agents");
  fs::create_symlink(agents / "qplrunner", depot_ + "runner");
  fs::create_directories(depot_ + "sub");
  fs::create_symlink(agents, depot_ + "sub/deeper");
  const std::vector<std::string> before = Tree(root_);
  struct Case {
    std::string destination;
    uint32_t first;
    std::vector<std::string> chunks;
    std::optional<int32_t> last;
    std::optional<uint32_t> byteCount;
  };
  const Case cases[] = {
      {"../escape.txt", 1, {"x"}, {}, {}},
      {"new/../../escape.txt", 1, {"x"}, {}, {}},
      {"..\\escape.txt", 1, {"x"}, {}, {}},
      {"new\\..", 1, {"x"}, {}, {}},
      {"..", 1, {"x"}, {}, {}},
      {"", 1, {"x"}, {}, {}},
      {"/", 1, {"x"}, {}, {}},
      {"new/a\nb", 1, {"x"}, {}, {}},
      {"agents/qplrunner", 1, {"x"}, {}, {}},
      {"agents/qplrunner", 0, {"x"}, {}, {}},
      {"runner", 1, {"x"}, {}, {}},
      {"runner", 0, {"x"}, {}, {}},
      {"sub/deeper/new/file", 1, {"x"}, {}, {}},
      {"new/file", 1, {"x"}, 1, {}},  // last index at the count
      {"new/file", 1, {"x"}, 5, {}},
      {"new/file", 1, {"x", "y"}, {}, 4097},  // a byte count beyond the chunk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.destination << "] flag " << c.first);
    EXPECT_EQ(Send(c.destination, c.first, c.chunks, c.last, c.byteCount), 2u);
  }
  EXPECT_EQ(Tree(root_), before) << "nothing was created";
  EXPECT_EQ(ReadAll(agents / "qplrunner"), "the translator");
  EXPECT_TRUE(fs::is_symlink(depot_ + "runner"));
}

class NoDepotTransfer : public DepotTransfer {
  bool WithDepot() const override { return false; }
};

TEST_F(NoDepotTransfer, AnswersOneAndTouchesNothing) {
  const std::vector<std::string> before = Tree(root_);
  EXPECT_EQ(Send("bundles/pkg/setup.dat", 1, {"0123456789"}), 1u);
  EXPECT_EQ(Tree(root_), before);
}

}  // namespace
