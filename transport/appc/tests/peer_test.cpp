// The verb layer over the stand-in itself: a transaction program in a second process, the
// local unit's names, and the listener against partners that misbehave.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "qfn/bytes.h"
#include "qtest/child_process.h"
#include "qtr/qtr.h"
#include "scripted_capture.h"
#include "test_environment.h"
#include "verbs.h"
#include "wappc/wappc.h"

namespace wappc {
std::string SocketPath(const std::string& directory, const std::string& lu,
                       const std::string& tp_name);
}

namespace {

using namespace std::chrono_literals;

// A short private directory in place of one under the test's root whose socket paths
// would not fit a socket address; removed when the process ends.
std::string ShortDirectory() {
  static char made[] = "/tmp/qappc-XXXXXX";
  if (mkdtemp(made) == nullptr) return "";
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
    std::filesystem::remove(std::string(made) + ".units", ignored);
  });
  return made;
}

// A socket directory per case (ctest runs each case as a process of its own), so that
// the case that opens its directory up to another user touches no other case's.
const std::string& Dir() {
  static const std::string dir = [] {
    std::string name = "qappc";
    FILE* file = fopen("/proc/self/cmdline", "r");
    if (file != nullptr) {
      char arguments[4096] = {};
      const size_t got = fread(arguments, 1, sizeof arguments - 1, file);
      fclose(file);
      for (size_t at = 0; at < got; at += strlen(arguments + at) + 1) {
        const std::string argument(arguments + at);
        if (argument.rfind("--gtest_filter=AppcPeer.", 0) == 0)
          name += "-" + argument.substr(24, 24);
      }
    }
    std::string chosen = appc_test::TestRoot() + "/" + name;
    // The stand-in names a program's socket by the directory and 20 characters.
    if (chosen.size() + 20 >= sizeof(sockaddr_un::sun_path)) chosen = ShortDirectory();
    return chosen;
  }();
  return dir;
}

const bool environment_ready = [] {
  appc_test::UseStack(Dir(), "PARENT NETA.LUP\nCHILD NETA.LUC\nPADDED NETA.LUB\n");
  setenv("QAPPC_FRAME_TIMEOUT", "2", 1);
  setenv("QAPPC_MAX_INBOUND", "4", 1);
  return true;
}();

std::vector<uint8_t> Frame(uint8_t type, uint8_t flags, const std::string& payload) {
  std::vector<uint8_t> bytes(6);
  bytes[0] = type;
  bytes[1] = flags;
  qfn::StoreBE32(bytes.data() + 2, static_cast<uint32_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

std::vector<uint8_t> AllocateFrame(const std::string& tp) {
  std::string payload(1, '\1');
  payload += std::string("#ZXMOD  ");
  std::string name = tp;
  name.resize(64, ' ');
  payload += name;
  std::string source = "NETA.LUX";
  source.resize(17, ' ');
  payload += source;
  return Frame(1, 0, payload);
}

// A partner that speaks raw bytes to a listening program's socket.
class RawPartner {
 public:
  // Connects at once, or when Connect is called.
  explicit RawPartner(const std::string& lu, const std::string& tp, bool now = true) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address_.sun_family = AF_UNIX;
    const std::string path = wappc::SocketPath(Dir(), lu, tp);
    if (path.size() >= sizeof address_.sun_path) {
      ADD_FAILURE() << "socket path of " << path.size() << " bytes: " << path;
      return;
    }
    memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    if (now) Connect();
  }
  ~RawPartner() { close(fd_); }
  bool Connect() {
    connected_ = address_.sun_path[0] != '\0' &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0;
    return connected_;
  }
  bool connected() const { return connected_; }
  bool Send(const std::vector<uint8_t>& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The next bytes, or "" at the end of the stream, within the time.
  std::string Read(std::chrono::milliseconds within) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(within.count())) <= 0) return "timeout";
    char buffer[64];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
  }

 private:
  int fd_ = -1;
  sockaddr_un address_{};
  bool connected_ = false;
};

// Until the program's socket takes connections (the probe is dropped at once).
bool WaitForSocket(const std::string& lu, const std::string& tp) {
  for (int i = 0; i < 500; ++i) {
    if (RawPartner(lu, tp).connected()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Until a socket listens at the path, from the kernel's table of Unix sockets.
bool Listening(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, references, protocol, flags, type, state, inode, name;
      fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> name;
      if (name == path && flags == "00010000") return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// What the in-process program saw of its conversations.
struct Seen {
  std::mutex lock;
  std::vector<int> results;
  std::vector<double> seconds;
  std::atomic<int> arrived{0};
};
Seen seen;

void ClaimAndReceive(void*) {
  seen.arrived++;
  uint32_t conversation = 0;
  if (COM1_ReceiveAllocate(0, &conversation) != 0) return;
  const auto start = std::chrono::steady_clock::now();
  char buffer[256];
  uint32_t what, length, status, rts;
  int result;
  do {
    result = COM1_Receive(conversation, buffer, sizeof buffer, &what, &length, &status, &rts);
  } while (result == 0 && status == 0);
  std::lock_guard<std::mutex> hold(seen.lock);
  seen.results.push_back(result);
  seen.seconds.push_back(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

uint32_t Allocate2(uint32_t lu, const char* tp) {
  uint32_t conversation = 0;
  EXPECT_EQ(COM1_CreateConversation(lu, &conversation, 0), 0);
  EXPECT_EQ(COM1_SetPartnerLuName(conversation, "NETA.LUC", 8), 0);
  EXPECT_EQ(COM1_SetModeName(conversation, "#ZXMOD", 6), 0);
  EXPECT_EQ(COM1_SetTpName(conversation, tp, strlen(tp)), 0);
  return conversation;
}

class AppcPeer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(environment_ready);
    ASSERT_NE(QTRAPPC_GetPAB()->status & QTRAPPC_INITIALISED, 0u) << "the stand-in did not start";
    QTRAPPC_GetPAB()->sleep = [](uint32_t) {};
    ASSERT_EQ(COM1_CreateLocalLu(&lu_, "PARENT", 6), 0);
  }

  uint32_t Allocate(const char* tp) {
    uint32_t conversation = 0;
    EXPECT_EQ(COM1_CreateConversation(lu_, &conversation, 0), 0);
    EXPECT_EQ(COM1_SetSyncLevel(conversation, 1), 0);
    EXPECT_EQ(COM1_SetPartnerLuName(conversation, "NETA.LUC", 8), 0);
    EXPECT_EQ(COM1_SetModeName(conversation, "#ZXMOD", 6), 0);
    EXPECT_EQ(COM1_SetTpName(conversation, tp, strlen(tp)), 0);
    EXPECT_EQ(COM1_Allocate(conversation), 0);
    return conversation;
  }

  uint32_t lu_ = 0;
};

TEST_F(AppcPeer, EchoInAnotherProcess) {
  qtest::ChildProcess child({QTRAPPC_ECHO_TP, "echo", "CHILD", "T1"});
  ASSERT_EQ(child.ReadLine(), "ready");
  ASSERT_TRUE(WaitForSocket("NETA.LUC", "T1"));
  const uint32_t conversation = Allocate("T1");
  uint32_t rts = 0;
  ASSERT_EQ(COM1_SendData(conversation, "hello", 5, &rts), 0);
  ASSERT_EQ(COM1_SendData(conversation, " world", 6, &rts), 0);
  ASSERT_EQ(COM1_PrepareToReceive(conversation), 0);
  char buffer[64] = {};
  uint32_t what = 0, length = 0, status = 0;
  ASSERT_EQ(COM1_Receive(conversation, buffer, sizeof buffer, &what, &length, &status, &rts), 0);
  EXPECT_EQ(std::string(buffer, length), "hello world");
  EXPECT_EQ(what, 2u);
  EXPECT_EQ(status, 3u) << "the turn comes with a confirmation request at sync level 1";
  ASSERT_EQ(COM1_Confirmed(conversation), 0);
  ASSERT_EQ(COM1_SendData(conversation, "bye", 3, &rts), 0);
  ASSERT_EQ(COM1_Deallocate(conversation), 0);
  EXPECT_EQ(child.ReadLine(), "status 4 after 3");
}

TEST_F(AppcPeer, SessionLimitPerPartnerAndMode) {
  qtest::ChildProcess child({QTRAPPC_ECHO_TP, "echo", "CHILD", "T8"});
  ASSERT_EQ(child.ReadLine(), "ready");
  ASSERT_TRUE(WaitForSocket("NETA.LUC", "T8"));
  ASSERT_EQ(COM1_InitializeSessionLimit(lu_, "NETA.LUC", 8, "#ZXMOD", 6, 1, 1, 1), 0);
  const uint32_t first = Allocate("T8");
  uint32_t second = 0;
  ASSERT_EQ(COM1_CreateConversation(lu_, &second, 0), 0);
  ASSERT_EQ(COM1_SetPartnerLuName(second, "NETA.LUC", 8), 0);
  ASSERT_EQ(COM1_SetModeName(second, "#ZXMOD", 6), 0);
  ASSERT_EQ(COM1_SetTpName(second, "T8", 2), 0);
  EXPECT_EQ(COM1_Allocate(second), COM1_VERBFAILED) << "one session to that partner and mode";
  uint32_t other_mode = 0;
  ASSERT_EQ(COM1_CreateConversation(lu_, &other_mode, 0), 0);
  ASSERT_EQ(COM1_SetPartnerLuName(other_mode, "NETA.LUC", 8), 0);
  ASSERT_EQ(COM1_SetModeName(other_mode, "#BATCH", 6), 0);
  ASSERT_EQ(COM1_SetTpName(other_mode, "T8", 2), 0);
  // The program ending a pipe it was called on resets a pair it never limited.
  ASSERT_EQ(COM1_ResetSessionLimit(lu_, "LUC", 3, "#BATCH", 6, 1), 0);
  EXPECT_EQ(COM1_Allocate(other_mode), 0)
      << "another mode has no limit, and a reset of it sets none";
  ASSERT_EQ(COM1_Deallocate(first), 0);
  ASSERT_EQ(COM1_ResetSessionLimit(lu_, "LUC", 3, "#ZXMOD", 6, 1), 0);
  EXPECT_NE(COM1_Allocate(Allocate2(lu_, "T8")), 0) << "a reset limit admits none";
}

// Clean-up ends every wait of the process: a blocked receive and the listener's wait.
TEST_F(AppcPeer, CleanupEndsEveryWait) {
  ASSERT_EQ(COM1_DefineLocalTp(lu_, "T10", 3, 0, ClaimAndReceive), 0);
  ASSERT_TRUE(WaitForSocket("NETA.LUP", "T10"));
  QTRAPPC_lub_t* lub = nullptr;
  {
    void* object = nullptr;
    ASSERT_EQ(RES1_Use(lu_, QTRAPPC_GetPAB()->lub_class, &object), 0);
    lub = static_cast<QTRAPPC_lub_t*>(object);
  }
  // A partner that allocates and then says nothing: the program's receive waits.
  RawPartner silent("NETA.LUP", "T10");
  ASSERT_TRUE(silent.Send(AllocateFrame("T10")));
  ASSERT_EQ(silent.Read(3s).size(), 6u);
  for (int i = 0; i < 300 && seen.arrived.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_TRUE(seen.results.empty());
  }
  WinAPPCCleanup();
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    {
      std::lock_guard<std::mutex> hold(seen.lock);
      qth::pthread_mutex_lock(&lub->lock);
      ended = !seen.results.empty() && lub->first == nullptr;
      qth::pthread_mutex_unlock(&lub->lock);
    }
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended) << "the receive and the listener thread ended";
  std::lock_guard<std::mutex> hold(seen.lock);
  ASSERT_EQ(seen.results.size(), 1u);
  EXPECT_EQ(seen.results[0], COM1_UNAVAILABLE);
  RES1_Drop(lu_);
}

TEST_F(AppcPeer, ProgramEndingWithoutClaimEndsItsConversation) {
  qtest::ChildProcess child({QTRAPPC_ECHO_TP, "noclaim", "CHILD", "T3"});
  ASSERT_EQ(child.ReadLine(), "ready");
  ASSERT_TRUE(WaitForSocket("NETA.LUC", "T3"));
  const uint32_t conversation = Allocate("T3");
  uint32_t rts = 0;
  ASSERT_EQ(COM1_SendData(conversation, "x", 1, &rts), 0);
  // The partner's end may reach this side before the turn is given (the program returns at
  // once): then the flush of the turn fails, else the receive that waits for the partner.
  const int prepared = COM1_PrepareToReceive(conversation);
  if (prepared == 0) {
    char buffer[16];
    uint32_t what, length, status;
    EXPECT_EQ(COM1_Receive(conversation, buffer, sizeof buffer, &what, &length, &status, &rts),
              COM1_VERBFAILED)
        << "the partner's TP_ENDED ends the receive";
  } else {
    EXPECT_EQ(prepared, COM1_VERBFAILED) << "the partner's TP_ENDED ends the turn's flush";
  }
  EXPECT_NE(COM1_Flush(conversation), 0) << "the conversation is gone";
}

TEST_F(AppcPeer, LocalNamesAndDefinitions) {
  uint32_t padded = 0;
  ASSERT_EQ(COM1_CreateLocalLu(&padded, "PADDED", 6), 0);
  char network[8], name[8];
  uint32_t network_room = 8, name_room = 8;
  ASSERT_EQ(COM1_QueryNetworkInfo(padded, network, &network_room, name, &name_room), 0);
  EXPECT_EQ(std::string(network, network_room), "NETA");
  EXPECT_EQ(std::string(name, name_room), "LUB");
  network_room = 3;
  name_room = 8;
  EXPECT_EQ(COM1_QueryNetworkInfo(padded, network, &network_room, name, &name_room), 1);
  EXPECT_EQ(COM1_QueryNetworkInfo(padded + 999, network, &network_room, name, &name_room), 2);

  EXPECT_EQ(COM1_DefineLocalTp(padded, "T2", 2, 0, ClaimAndReceive), 0);
  EXPECT_EQ(COM1_DefineLocalTp(padded, "T2", 2, 0, ClaimAndReceive), 4);
  EXPECT_EQ(COM1_DefineLocalTp(padded, "", 0, 0, ClaimAndReceive), 1);
  const std::string long_name(65, 'N');
  EXPECT_EQ(COM1_DefineLocalTp(padded, long_name.c_str(), 65, 0, ClaimAndReceive), 1);

  uint32_t eight = 0, nine = 0;
  EXPECT_EQ(COM1_CreateLocalLu(&eight, "ABCDEFGH", 8), COM1_VERBFAILED)
      << "an alias of 8 is taken; the stand-in knows no such unit";
  scripted::CaptureTrace("ERROR");
  EXPECT_EQ(COM1_CreateLocalLu(&nine, "ABCDEFGHI", 9), 1);
  bool traced = false;
  for (const std::string& line : scripted::TraceLines())
    traced |= line.find("Alias name too long: 9") != std::string::npos;
  scripted::StopTrace();
  EXPECT_TRUE(traced);
}

TEST_F(AppcPeer, PartnerStoppingMidFrameEndsTheConversationAtTheDeadline) {
  ASSERT_EQ(COM1_DefineLocalTp(lu_, "T4", 2, 0, ClaimAndReceive), 0);
  ASSERT_TRUE(WaitForSocket("NETA.LUP", "T4"));
  RawPartner partner("NETA.LUP", "T4");
  ASSERT_TRUE(partner.connected());
  ASSERT_TRUE(partner.Send(AllocateFrame("T4")));
  EXPECT_EQ(partner.Read(5s), std::string("\x02\x00\x00\x00\x00\x00", 6)) << "accepted";
  auto data = Frame(4, 1, "0123456789");
  data.resize(9);  // the header and three bytes of ten
  ASSERT_TRUE(partner.Send(data));
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> hold(seen.lock);
      if (!seen.results.empty()) break;
    }
    std::this_thread::sleep_for(100ms);
  }
  std::lock_guard<std::mutex> hold(seen.lock);
  ASSERT_EQ(seen.results.size(), 1u);
  EXPECT_EQ(seen.results[0], COM1_VERBFAILED);
  EXPECT_GE(seen.seconds[0], 1.5);
  EXPECT_LT(seen.seconds[0], 6.0);
  EXPECT_EQ(partner.Read(2s), "") << "the conversation is closed";
}

// The conversation a raw partner allocated, claimed by the program and handed to the test.
std::atomic<uint32_t> claimed{0};
void Claim(void*) {
  uint32_t conversation = 0;
  if (COM1_ReceiveAllocate(0, &conversation) == 0) claimed = conversation;
}

uint32_t ClaimedFrom(RawPartner* partner, const std::string& tp) {
  claimed = 0;
  if (!partner->connected() || !partner->Send(AllocateFrame(tp)) || partner->Read(5s).size() != 6)
    return 0;
  for (int i = 0; i < 500 && claimed == 0; ++i) std::this_thread::sleep_for(10ms);
  return claimed;
}

// The pipe driver's receive on a conversation whose partner stalls ends, both when the
// channel is deleted from another thread and at the frame deadline.
TEST_F(AppcPeer, DriverReceiveOnAStalledPartnerEnds) {
  ASSERT_EQ(COM1_DefineLocalTp(lu_, "T9", 2, 0, Claim), 0);
  ASSERT_TRUE(WaitForSocket("NETA.LUP", "T9"));
  struct Case {
    const char* name;
    bool sends_part_of_a_frame;
    bool deleted;
    double at_least, under;  // seconds the receive takes
  };
  const Case cases[] = {
      {"silent partner, channel deleted from another thread", false, true, 0.2, 1.5},
      {"partner stopping mid-frame, the frame deadline", true, false, 1.5, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPartner partner("NETA.LUP", "T9");
    QTRA_channel_t area{};
    area.conversation = ClaimedFrom(&partner, "T9");
    ASSERT_NE(area.conversation, 0u);
    if (c.sends_part_of_a_frame) {
      auto data = Frame(4, 1, "0123456789");
      data.resize(9);
      ASSERT_TRUE(partner.Send(data));
    }
    QTRP_handle_t channel{};
    channel.channel_area = &area;
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> ended{false};
    QTR1_stc_t status = QTR1_STC_OK;
    std::thread receiver([&] {
      uint8_t buffer[64];
      uint32_t length = 0;
      status = QTRA_Receive(&channel, buffer, sizeof buffer, &length, 0);
      ended = true;
    });
    if (c.deleted) {
      std::this_thread::sleep_for(300ms);
      EXPECT_FALSE(ended) << "the receive waits on the silent partner";
      EXPECT_EQ(QTRA_DeleteChannel(&channel), QTR1_STC_OK);
    }
    for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(100ms);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ended) {
      ADD_FAILURE() << "the receive did not end in 10 s";
      WinAPPCCleanup();  // ends the wait, so that the thread can be joined
    }
    receiver.join();
    EXPECT_EQ(status, QTR1_STC_IOERROR);
    EXPECT_GE(seconds, c.at_least);
    EXPECT_LT(seconds, c.under);
    std::string rest = partner.Read(2s);  // the program's end, when it says it, then the close
    if (rest == std::string("\x07\x00\x00\x00\x00\x00", 6)) rest = partner.Read(2s);
    EXPECT_EQ(rest, "") << "the conversation is closed";
    QTRA_DeleteChannel(&channel);
  }
}

// Records sent one after another without a flush reach the partner as frames of their
// own, never joined.
TEST_F(AppcPeer, RecordsSentWithoutAFlushStayApart) {
  ASSERT_EQ(COM1_DefineLocalTp(lu_, "T11", 3, 0, Claim), 0);
  ASSERT_TRUE(WaitForSocket("NETA.LUP", "T11"));
  RawPartner partner("NETA.LUP", "T11");
  const uint32_t conversation = ClaimedFrom(&partner, "T11");
  ASSERT_NE(conversation, 0u);
  ASSERT_TRUE(partner.Send(Frame(4, 1, "")));  // no data, and the turn to send
  char buffer[16];
  uint32_t what = 0, length = 0, status = 0, rts = 0;
  ASSERT_EQ(COM1_Receive(conversation, buffer, sizeof buffer, &what, &length, &status, &rts), 0);
  ASSERT_EQ(status, 1u) << "the turn to send";
  ASSERT_EQ(COM1_SendData(conversation, "ab", 2, &rts), 0);
  ASSERT_EQ(COM1_SendData(conversation, "cde", 3, &rts), 0);
  ASSERT_EQ(COM1_Flush(conversation), 0);
  const auto first = Frame(4, 0, "ab"), second = Frame(4, 0, "cde");
  std::string expected(first.begin(), first.end());
  expected.append(second.begin(), second.end());
  std::string got;
  while (got.size() < expected.size()) {
    const std::string more = partner.Read(3s);
    if (more.empty() || more == "timeout") break;
    got += more;
  }
  EXPECT_EQ(got, expected);
  COM1_TerminateConversation(conversation);
}

TEST_F(AppcPeer, HostilePartnersOfAListener) {
  ASSERT_EQ(COM1_DefineLocalTp(lu_, "T5", 2, 0, ClaimAndReceive), 0);
  ASSERT_TRUE(WaitForSocket("NETA.LUP", "T5"));
  {
    SCOPED_TRACE("silent: dropped at the frame deadline");
    RawPartner silent("NETA.LUP", "T5");
    ASSERT_TRUE(silent.connected());
    EXPECT_EQ(silent.Read(6s), "");
  }
  {
    SCOPED_TRACE("trickling: one byte a second never completes the allocation in time");
    RawPartner trickle("NETA.LUP", "T5");
    const auto frame = AllocateFrame("T5");
    std::string got = "timeout";
    for (size_t i = 0; i < frame.size() && got == "timeout"; ++i) {
      // A send refused means the stand-in has dropped the connection since the last read
      // timed out: the end of the stream is there to read.
      const bool sent = trickle.Send({frame[i]});
      got = trickle.Read(1s);
      if (!sent) break;
    }
    EXPECT_EQ(got, "");
  }
  {
    SCOPED_TRACE("forged: an allocation naming another program");
    RawPartner forged("NETA.LUP", "T5");
    ASSERT_TRUE(forged.Send(AllocateFrame("T6")));
    EXPECT_EQ(forged.Read(3s), "");
  }
  {
    SCOPED_TRACE("flooding: beyond the cap of waiting connections the stand-in refuses");
    std::vector<std::unique_ptr<RawPartner>> flood;
    for (int i = 0; i < 4; ++i) flood.push_back(std::make_unique<RawPartner>("NETA.LUP", "T5"));
    std::this_thread::sleep_for(200ms);
    RawPartner extra("NETA.LUP", "T5");
    ASSERT_TRUE(extra.connected());
    // The stand-in refuses and closes as soon as it takes the connection, which may be
    // before the frame goes: the send may fail, and the refusal is there to read either way.
    extra.Send(AllocateFrame("T5"));
    EXPECT_EQ(extra.Read(3s), std::string("\x03\x00\x00\x00\x00\x04\x00\x00\x05\x06", 10));
  }
  EXPECT_EQ(seen.arrived.load(), 0) << "no conversation reached the program";
  {
    SCOPED_TRACE("oversized: a data frame beyond the cap ends its conversation only");
    std::this_thread::sleep_for(2500ms);  // the flood has timed out
    RawPartner big("NETA.LUP", "T5");
    ASSERT_TRUE(big.Send(AllocateFrame("T5")));
    ASSERT_EQ(big.Read(3s).size(), 6u);
    auto header = Frame(4, 0, "");
    qfn::StoreBE32(header.data() + 2, 70000);
    ASSERT_TRUE(big.Send(header));
    EXPECT_EQ(big.Read(3s), "");
    for (int i = 0; i < 50; ++i) {
      {
        std::lock_guard<std::mutex> hold(seen.lock);
        if (!seen.results.empty()) break;
      }
      std::this_thread::sleep_for(100ms);
    }
    std::lock_guard<std::mutex> hold(seen.lock);
    ASSERT_EQ(seen.results.size(), 1u);
    EXPECT_EQ(seen.results[0], COM1_VERBFAILED);
  }
}

// The listener of a process out of descriptors: the pending connection cannot be taken,
// and the listener waits before trying again instead of spinning on it; once descriptors
// are free again it is taken.
TEST_F(AppcPeer, AListenerOutOfDescriptorsBacksOff) {
  ASSERT_EQ(COM1_DefineLocalTp(lu_, "T12", 3, 0, Claim), 0);
  // Waited for without a connection: one the listener still held would free a descriptor
  // for the partner below once it closed.
  ASSERT_TRUE(Listening(wappc::SocketPath(Dir(), "NETA.LUP", "T12")));
  RawPartner partner("NETA.LUP", "T12", false);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  const int probe = dup(0);
  ASSERT_GE(probe, 0);
  close(probe);
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(probe) + 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  for (int fd; (fd = dup(0)) >= 0;) filler.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  ASSERT_TRUE(partner.Connect()) << "connected without a descriptor more";
  rusage start{}, end{};
  getrusage(RUSAGE_SELF, &start);
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(5s);
  getrusage(RUSAGE_SELF, &end);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  const double cpu = seconds(end.ru_utime) - seconds(start.ru_utime) + seconds(end.ru_stime) -
                     seconds(start.ru_stime);
  for (int fd : filler) close(fd);
  setrlimit(RLIMIT_NOFILE, &before);
  std::printf("at the descriptor limit: %.3f s of processor time in %.2f s\n", cpu, wall);
  EXPECT_LT(cpu / wall, 0.05);
  EXPECT_NE(ClaimedFrom(&partner, "T12"), 0u) << "taken once descriptors are free";
}

// Another user reaching the socket (its directory and file opened up on purpose) is
// refused by the owner check, not by the file modes.
TEST_F(AppcPeer, AnotherUserIsRefused) {
  ASSERT_EQ(geteuid(), 0u) << "needs root to run a partner as nobody";
  ASSERT_EQ(system("command -v setpriv >/dev/null && test -x /usr/bin/python3"), 0)
      << "setpriv and /usr/bin/python3 are needed";
  ASSERT_EQ(COM1_DefineLocalTp(lu_, "T7", 2, 0, ClaimAndReceive), 0);
  ASSERT_TRUE(WaitForSocket("NETA.LUP", "T7"));
  const std::string path = wappc::SocketPath(Dir(), "NETA.LUP", "T7");
  chmod(Dir().c_str(), 0711);
  chmod(path.c_str(), 0666);
  const std::string script =
      "import socket,struct,sys\n"
      "s=socket.socket(socket.AF_UNIX)\n"
      "s.connect(sys.argv[1])\n"
      "p=b'\\x01'+b'#ZXMOD  '+b'T7'.ljust(64)+b'NETA.LUX'.ljust(17)\n"
      "s.settimeout(5)\n"
      "try:\n"
      "  s.sendall(bytes([1,0])+struct.pack('>I',len(p))+p)\n"
      "  r=s.recv(16)\n"
      "except (ConnectionResetError, BrokenPipeError):\n"
      "  r=b''\n"
      "print('closed' if r==b'' else 'answered')\n";
  qtest::ChildProcess nobody({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                              "/usr/bin/python3", "-c", script, path});
  const std::string answer = nobody.ReadLine();
  chmod(Dir().c_str(), 0700);
  EXPECT_EQ(answer, "closed");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(seen.arrived.load(), 0);
}

}  // namespace
