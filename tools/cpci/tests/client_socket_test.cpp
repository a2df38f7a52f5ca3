// The client socket against the server double: framing of messages over reads, the
// leftover, and peers that trickle, flood or refuse.
#include "cpci_client/client_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cpci_server_double.h"
#include "qtest/trace_capture.h"

namespace {

using cpci::ClientSocket;
using cpci::SocketLimits;
using cpci_double::ServerDouble;
using gnxhost::StringBuffer;

// At most 1048576 bytes a message and 10000 milliseconds for it.
constexpr SocketLimits kLimits{1 << 20, 10000};

// The server is declared first because the socket's constructor takes its port, and members are
// initialized in declaration order.
struct Connected {
  ServerDouble server;
  ClientSocket socket;
  explicit Connected(SocketLimits limits = kLimits)
      : socket(server.port(), "127.0.0.1", limits, [](int) {}) {}
  // The connect completes in the listening socket's queue, so open can return before accept runs
  // on the same thread.
  bool open() { return server.ok() && socket.open() && server.accept(); }
};

// Gives the message without its line feed, or "<failed>", a text no test sends.
std::string Received(ClientSocket& socket) {
  StringBuffer out(256);
  if (!socket.receive(out)) return "<failed>";
  return std::string(out.getString(), static_cast<size_t>(out.length()));
}

TEST(CpciClientSocket, TwoMessagesInOneReadGiveTheSecondFromTheLeftover) {
  Connected c;
  ASSERT_TRUE(c.open());
  ASSERT_TRUE(c.server.send("<shutdown/>\n<dataRequest id=\"1\"/>\n"));
  EXPECT_EQ(Received(c.socket), "<shutdown/>");
  ASSERT_NE(c.socket.leftover(), nullptr);
  // With the peer gone, only the leftover can give the second message.
  c.server.closeClient();
  EXPECT_EQ(Received(c.socket), "<dataRequest id=\"1\"/>");
  // The leftover is gone once its last message is taken, so the next receive has to read and finds
  // the peer closed.
  EXPECT_EQ(c.socket.leftover(), nullptr);
  EXPECT_EQ(Received(c.socket), "<failed>");
}

// The value a>b holds a ">" with no line feed after it, which must not end the message at any cut.
// One connection serves all the rounds, so a byte left over from one would spoil the next; hence
// the check of the leftover each time.
TEST(CpciClientSocket, AMessageSplitAtEveryOffsetArrivesOnceWhole) {
  const std::string message = "<dataRequest id=\"12\"><attrGroup name=\"a>b\"/></dataRequest>\n";
  Connected c;
  ASSERT_TRUE(c.open());
  for (size_t cut = 1; cut < message.size(); ++cut) {
    std::string got;
    std::thread reader([&] { got = Received(c.socket); });
    ASSERT_TRUE(c.server.sendSplit(message, {cut}, 2));
    reader.join();
    ASSERT_EQ(got, message.substr(0, message.size() - 1)) << "cut at " << cut;
    ASSERT_EQ(c.socket.leftover(), nullptr) << "cut at " << cut;
  }
}

// The second receive has to join three sources: the stored start, the split rest, and a third
// message that follows in the same bytes.
TEST(CpciClientSocket, ALeftoverHoldingPartOfTheNextMessageIsCompletedByLaterReads) {
  Connected c;
  ASSERT_TRUE(c.open());
  ASSERT_TRUE(c.server.send("<a/>\n<b x=\"1\""));
  EXPECT_EQ(Received(c.socket), "<a/>");
  ASSERT_NE(c.socket.leftover(), nullptr);
  EXPECT_STREQ(c.socket.leftover()->getString(), "<b x=\"1\"");
  std::string got;
  std::thread reader([&] { got = Received(c.socket); });
  ASSERT_TRUE(c.server.sendSplit("/>\n<c/>\n", {1, 2}, 20));
  reader.join();
  EXPECT_EQ(got, "<b x=\"1\"/>");
  EXPECT_EQ(Received(c.socket), "<c/>");
}

// A message ends at ">" directly followed by a line feed; the one inside the value comes after "1"
// and stays part of the text.
TEST(CpciClientSocket, ALineFeedWithoutAGreaterThanDoesNotEndAMessage) {
  Connected c;
  ASSERT_TRUE(c.open());
  ASSERT_TRUE(c.server.send("<a v=\"1\n2\"/>\n"));
  EXPECT_EQ(Received(c.socket), "<a v=\"1\n2\"/>");
}

// 25 bytes at 100 ms apart last 2.5 seconds. A timer restarted by each byte would outlast the
// upper bound of 2.0, and one that gave up early would miss the lower bound of 0.8.
TEST(CpciClientSocketHostile, ATricklingMessageEndsAtItsDeadline) {
  Connected c(SocketLimits{1 << 20, 1000});
  ASSERT_TRUE(c.open());
  std::thread trickler([&] {
    for (int i = 0; i < 25; ++i) {
      if (!c.server.send("x")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Received(c.socket), "<failed>");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  trickler.join();
  EXPECT_GT(seconds, 0.8);
  EXPECT_LT(seconds, 2.0);
}

TEST(CpciClientSocketHostile, AMessageWithoutEndPastTheCapFailsWithinTheCap) {
  constexpr int64_t kCap = 64 * 1024;
  Connected c(SocketLimits{kCap, 10000});
  ASSERT_TRUE(c.open());
  std::thread flooder([&] { c.server.send(std::string(4 << 20, 'x')); });
  StringBuffer out(256);
  EXPECT_FALSE(c.socket.receive(out));
  // The flood is 4194304 bytes, yet the buffer may not grow past 65538.
  EXPECT_LE(out.capacity(), kCap + 2);
  // The flooder may be blocked in its send because nobody reads any more; closing first releases
  // it, so the join returns.
  c.socket.close();
  flooder.join();
}

TEST(CpciClientSocketHostile, AMessageOfExactlyTheCapIsTaken) {
  constexpr int64_t kCap = 8192;
  Connected c(SocketLimits{kCap, 10000});
  ASSERT_TRUE(c.open());
  // The markup takes 6 characters before the value and 3 after it, so 8183 letters make 8192. The
  // line feed does not count towards the cap.
  std::string message = "<a v=\"" + std::string(kCap - 9, 'y') + "\"/>";
  ASSERT_EQ(message.size(), static_cast<size_t>(kCap));
  ASSERT_TRUE(c.server.send(message + "\n"));
  EXPECT_EQ(Received(c.socket), message);
}

TEST(CpciClientSocketHostile, ARefusingServerGetsFourConnectsWithDoublingSleeps) {
  // Bound but not listening: every connect is refused.
  qtest::LoopbackSocket bound = qtest::BindLoopback(SOCK_STREAM);
  ASSERT_GE(bound.fd, 0);
  qtest::TraceCapture trace("ERROR");
  std::vector<int> sleeps;
  // The sleeps are recorded instead of slept, which saves the test 30 seconds.
  ClientSocket socket(bound.port, "127.0.0.1", kLimits, [&](int s) { sleeps.push_back(s); });
  EXPECT_FALSE(socket.open());
  EXPECT_EQ(sleeps, (std::vector<int>{2, 4, 8, 16}));
  EXPECT_EQ(trace.Count("Unable to connect to TCP socket for port"), 4);
  EXPECT_TRUE(trace.Has("retry count exceeded"));
  EXPECT_EQ(socket.descriptor(), -1);
  close(bound.fd);
}

TEST(CpciClientSocketHostile, AServerThatStopsReadingFailsTheWriteAtItsDeadline) {
  ServerDouble server;
  ClientSocket socket(server.port(), "127.0.0.1", SocketLimits{1 << 20, 1000}, [](int) {});
  ASSERT_TRUE(socket.open());
  ASSERT_TRUE(server.accept(5000, 4096));
  // 8 MiB is meant to exceed what the socket buffers take, so the write has to wait for a reader
  // that never comes.
  StringBuffer big(8 << 20);
  big.setLength(8 << 20);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.write(big));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 3.0);
}

}  // namespace
