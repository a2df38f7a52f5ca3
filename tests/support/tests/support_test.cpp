// The helpers other tests stand on: a fault here would show up as failures or
// hangs in tests that have nothing to do with it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/hex_fixture.h"
#include "qtest/monitor_report.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"
#include "qtest/test_directory.h"

namespace {

TEST(FixtureNotation, ParsesEachForm) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"00 7f\nFF", {0x00, 0x7F, 0xFF}},
      {"ab*3 01", {0xAB, 0xAB, 0xAB, 0x01}},
      {"# a comment 12\n34 # and 56\n", {0x34}},
      {"\"Az\"", {'A', 'z'}},
      {"e\"Az 9\"", {0xC1, 0xA9, 0x40, 0xF9}},
      {"e\"J(),\" \"e\"", {0xD1, 0x4D, 0x5D, 0x6B, 'e'}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(qtest::ParseFixture(c.text), c.bytes) << c.text;
}

TEST(FixtureNotation, MistakesAreRefusedRatherThanSkipped) {
  for (const char* text : {"0", "0g", "12 x4", "12*", "\"open", "e\"{\""})
    EXPECT_THROW(qtest::ParseFixture(text), std::runtime_error) << text;
  EXPECT_THROW(qtest::LoadFixture("/nonexistent/fixture.hex"), std::runtime_error);
}

TEST(ChildProcessRun, BytesInAndOut) {
  // More than a pipe holds in both directions: input and output must flow together.
  std::string big(1 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
  EXPECT_EQ(qtest::RunProgram({"cat"}, big), big);
  EXPECT_EQ(qtest::RunProgram({"tr", "a-z", "A-Z"}, std::string("abc\0d", 5)), std::string("ABC\0D", 5));
  EXPECT_EQ(qtest::RunProgram({"false"}, ""), std::nullopt);
  EXPECT_EQ(qtest::RunProgram({"/nonexistent/program"}, "x"), std::nullopt);
  // A program that ends without reading its input does not end the test with SIGPIPE.
  EXPECT_EQ(qtest::RunProgram({"true"}, big), std::string());
}

TEST(ChildProcessRun, EnvironmentAndDirectoryAreTheChildsOnly) {
  setenv("QTEST_SUPPORT_PROBE", "parent", 1);
  qtest::ChildProcess child({"sh", "-c", "echo \"$QTEST_SUPPORT_PROBE $QTEST_SUPPORT_NEW\"; pwd"},
                            {"QTEST_SUPPORT_PROBE=child", "QTEST_SUPPORT_NEW=added"}, "/");
  EXPECT_EQ(child.ReadLine(), "child added");
  EXPECT_EQ(child.ReadLine(), "/");
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_STREQ(getenv("QTEST_SUPPORT_PROBE"), "parent");
}

TEST(ChildProcessLines, WaitsAreBoundedAndTheChildIsEnded) {
  qtest::ChildProcess child({"sh", "-c", "read line; echo \"got $line\"; echo other; echo DONE 7; sleep 30"});
  child.Send("ping");
  EXPECT_EQ(child.WaitFor("DONE"), "DONE 7");
  EXPECT_EQ(child.seen(), "got ping\nother\nDONE 7\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(child.ReadLine(1), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Still sleeping: it is killed with what it started, and that is not an exit code.
  EXPECT_EQ(child.Finish(0), -1);

  qtest::ChildProcess exits({"sh", "-c", "read line; exit 3"});
  EXPECT_EQ(exits.Finish(), 3);  // the end of its input lets it go
}

TEST(ChildProcessLines, SignalReachesTheChildWhichEndsByItself) {
  qtest::ChildProcess child(
      {"sh", "-c", "trap 'echo got USR1; exit 5' USR1; echo ready; while :; do sleep 0.1; done"});
  ASSERT_EQ(child.ReadLine(), "ready");
  child.Signal(SIGUSR1);
  EXPECT_EQ(child.ReadLine(), "got USR1");
  EXPECT_EQ(child.Finish(), 5);  // its own exit code: the signal did not end it
}

// The state letter of a process in /proc: "T" stopped, "Z" ended and not yet reaped.
std::string ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  stat >> id >> name >> state;
  return state;
}

// Stop returns once the child is stopped: it writes nothing more until it is continued.
// A child that ended before is reaped there, and Finish still gives its exit code.
TEST(ChildProcessLines, StopWaitsUntilTheChildHasStopped) {
  qtest::ChildProcess ticking({"sh", "-c", "while :; do echo tick; sleep 0.05; done"});
  ASSERT_EQ(ticking.ReadLine(), "tick");
  ASSERT_TRUE(ticking.Stop());
  EXPECT_EQ(ProcessState(ticking.pid()), "T");
  while (!ticking.ReadLine(1).empty()) {  // what it wrote before it stopped
  }
  ticking.Signal(SIGCONT);
  EXPECT_EQ(ticking.ReadLine(), "tick") << "it goes on once continued";

  qtest::ChildProcess ended({"sh", "-c", "exit 4"});
  for (int i = 0; i < 500 && ProcessState(ended.pid()) != "Z"; ++i) usleep(10000);
  ASSERT_EQ(ProcessState(ended.pid()), "Z");
  EXPECT_FALSE(ended.Stop()) << "an ended child does not stop";
  EXPECT_EQ(ended.Finish(), 4);
}

// Lines awaited in whatever order they come: the first of each prefix, "" for one that
// never came, and no longer than the one deadline, also while the output stays open.
TEST(ChildProcessLines, WaitForEachTakesTheLinesInAnyOrderWithinOneDeadline) {
  struct Case {
    const char* what;
    const char* script;
    std::vector<std::string> prefixes;
    std::vector<std::string> found;
  } cases[] = {
      {"in order", "echo 'a 1'; echo 'b 2'; exec cat", {"a", "b"}, {"a 1", "b 2"}},
      {"reversed, with others",
       "echo 'b 1'; echo x; echo; echo 'a 2'; echo 'a 3'; exec cat",
       {"a", "b"},
       {"a 2", "b 1"}},
      {"one never comes", "echo 'b 1'; exec cat", {"a", "b"}, {"", "b 1"}},
      {"the output ends", "echo 'a 1'", {"a", "b"}, {"a 1", ""}},
  };
  for (const Case& c : cases) {
    qtest::ChildProcess child({"/bin/sh", "-c", c.script});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child.WaitForEach(c.prefixes, 2), c.found) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500)) << c.what;
  }
}

// A start that fails on its ports gets a new set of distinct free ports, five sets in all.
TEST(FreePorts, StartOnFreePortsTriesOtherSetsAfterAFailedStart) {
  std::vector<std::vector<uint16_t>> sets;
  auto never = qtest::StartOnFreePorts(3, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
    sets.push_back(ports);
    return std::unique_ptr<qtest::ChildProcess>();
  });
  EXPECT_EQ(never, nullptr);
  ASSERT_EQ(sets.size(), 5u);
  for (const std::vector<uint16_t>& ports : sets) {
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_TRUE(ports[0] != ports[1] && ports[0] != ports[2] && ports[1] != ports[2]);
    for (uint16_t port : ports)
      EXPECT_TRUE(qtest::free_port_detail::Binds(SOCK_STREAM, AF_INET, port));
  }
  EXPECT_NE(sets[0], sets[1]) << "another set after a failure";

  int starts = 0;
  auto second = qtest::StartOnFreePorts(1, SOCK_DGRAM, [&](const std::vector<uint16_t>&) {
    return ++starts < 2 ? nullptr
                        : std::make_unique<qtest::ChildProcess>(
                              std::vector<std::string>{"sh", "-c", "echo up"});
  });
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(second->ReadLine(), "up");
}

// A peer with a site port in its environment that fails to get ready is started again on
// a new port and a new site, both passed on, and distinct.
TEST(FreePorts, StartOnFreeUdpPortAndSiteTriesBothPortsAgain) {
  std::string dir = qtest::FreshDirectory("port_and_site");
  ASSERT_FALSE(dir.empty());
  // The first start ends at once; later ones say which port and site they were given.
  const std::string script =
      "echo run >> starts; [ $(wc -l < starts) -gt 1 ] || exit 1; echo READY $2 $SITE; cat";
  std::vector<uint16_t> sites;
  std::string port, ready;
  uint16_t site = 0;
  auto peer = qtest::StartOnFreeUdpPortAndSite(
      {"/bin/sh", "-c", script, "sh"},
      [&](uint16_t drawn) {
        sites.push_back(drawn);
        return std::vector<std::string>{"SITE=" + std::to_string(drawn)};
      },
      dir, &port, &site, &ready);
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(site, sites[1]);
  EXPECT_NE(std::to_string(site), port);
  EXPECT_EQ(ready, "READY " + port + " " + std::to_string(site));
}

// A peer counts as serving on a port only while a socket of its own (or of a process it
// started) is bound there; a socket of another process on the port, as when another test
// took it first, does not count, and a peer that ended is not waited for.
TEST(FreePorts, OnlyThePeersOwnSocketCountsAsServing) {
  ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "needs /usr/bin/python3";
  // Binds the port given as its argument and prints "up", then waits for its input to end.
  const std::string bind =
      "import socket,sys\n"
      "kind = socket.SOCK_STREAM if sys.argv[1] == 'tcp' else socket.SOCK_DGRAM\n"
      "s = socket.socket(socket.AF_INET, kind)\n"
      "s.bind(('127.0.0.1', int(sys.argv[2])))\n"
      "if kind == socket.SOCK_STREAM: s.listen()\n"
      "print('up', flush=True)\n"
      "sys.stdin.read()\n";
  struct Case {
    const char* what;
    int type;
    bool in_a_grandchild;  // the socket is held by a process the child started
  } cases[] = {
      {"stream", SOCK_STREAM, false},
      {"datagram", SOCK_DGRAM, false},
      {"stream of a grandchild", SOCK_STREAM, true},
  };
  for (const Case& c : cases) {
    uint16_t port = qtest::FreeLoopbackPort(c.type);
    ASSERT_NE(port, 0) << c.what;
    std::vector<std::string> program{"/usr/bin/python3", "-c", bind,
                                     c.type == SOCK_STREAM ? "tcp" : "udp", std::to_string(port)};
    // sh runs it as a child of its own (it has more to do after it).
    if (c.in_a_grandchild) program.insert(program.begin(), {"/bin/sh", "-c", "\"$@\"; :", "sh"});
    qtest::ChildProcess peer(program);
    ASSERT_EQ(peer.ReadLine(), "up") << c.what;
    EXPECT_TRUE(qtest::WaitUntilHolds(peer, c.type, port, 5)) << c.what;
    EXPECT_FALSE(qtest::GroupHoldsPort(peer.pid(), c.type, static_cast<uint16_t>(port + 1)))
        << c.what << ": another port";
    EXPECT_FALSE(
        qtest::GroupHoldsPort(peer.pid(), c.type == SOCK_STREAM ? SOCK_DGRAM : SOCK_STREAM, port))
        << c.what << ": the other type";

    // A bystander while the peer holds the port, and a peer that finds it taken.
    qtest::ChildProcess bystander({"/bin/sh", "-c", "exec cat"});
    EXPECT_FALSE(qtest::GroupHoldsPort(bystander.pid(), c.type, port)) << c.what;
    qtest::ChildProcess refused({"/usr/bin/python3", "-c", bind,
                                 c.type == SOCK_STREAM ? "tcp" : "udp", std::to_string(port)});
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(qtest::WaitUntilHolds(refused, c.type, port, 20)) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15))
        << c.what << ": a peer that ended is not waited for";
    EXPECT_NE(refused.Finish(), 0) << c.what;
  }
}

// The look at the peer's sockets reads every process's files under /proc; processes that
// end while they are read (a shell starting short commands) neither make it throw nor
// keep the wait from finding the peer.
TEST(FreePorts, PeersAreFoundWhileOtherProcessesComeAndGo) {
  // The peer's port is one the system chooses, and it says which.
  qtest::ChildProcess peer({"/usr/bin/python3", "-c",
                            "import socket,sys\n"
                            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                            "s.bind(('127.0.0.1', 0))\n"
                            "print(s.getsockname()[1], flush=True)\n"
                            "sys.stdin.read()\n"});
  const uint16_t port = static_cast<uint16_t>(std::atoi(peer.ReadLine().c_str()));
  ASSERT_NE(port, 0);
  qtest::ChildProcess churn({"/bin/sh", "-c", "while :; do /bin/true; done"});
  int found = 0;
  for (int look = 0; look < 300; ++look) {
    EXPECT_NO_THROW(found += qtest::WaitUntilHolds(peer, SOCK_DGRAM, port, 5) ? 1 : 0);
  }
  EXPECT_EQ(found, 300);
  // A read that fails, as one of an ended process's file does: nothing, and no throw.
  std::string text = "unread";
  EXPECT_NO_THROW(text = qtest::peer_port_detail::ProcFile("/proc/self"));
  EXPECT_EQ(text, "");
}

// A double's transcript after a report command: the report's rows are those of the sample
// with its own proxy, in whatever order its STARTED line and other samples come.
TEST(MonitorReport, RowsAreThoseOfTheReportsOwnSample) {
  struct Case {
    const char* what;
    const char* transcript;  // what the double prints once the report is sent
    std::vector<std::string> rows;
    std::vector<std::string> others;  // rows of the other request's sample
  } cases[] = {
      {"started first",
       "STARTED node=\"N\" proxy=1006 agent=7 status=0x00000000\n"
       "SAMPLE node=\"N\" proxy=1006 agent=7 rowsize=6 rows=2 blocks=1 received_us=1\n"
       "ROW 0 aa\nROW 1 bb\n",
       {"ROW 0 aa", "ROW 1 bb"},
       {}},
      {"its sample and another's before its STARTED line",
       "SAMPLE node=\"N\" proxy=1005 agent=6 rowsize=6 rows=1 blocks=1 received_us=1\n"
       "DECODED 0 T Name=other\n"
       "SAMPLE node=\"N\" proxy=1006 agent=7 rowsize=6 rows=2 blocks=1 received_us=2\n"
       "DECODED 0 T Name=a\nDECODED 1 T Name=b\n"
       "HEARTBEAT node=\"N\" proxy=1001 agent=1 rowsize=6 rows=1 blocks=1 received_us=3\n"
       "ROW 0 cc\n"
       "STARTED node=\"N\" proxy=1006 agent=7 status=0x00000000\n",
       {"DECODED 0 T Name=a", "DECODED 1 T Name=b"},
       {"DECODED 0 T Name=other"}},
      {"a later sample of the other request between",
       "STARTED node=\"N\" proxy=1006 agent=7 status=0x00000000\n"
       "SAMPLE node=\"N\" proxy=1005 agent=6 rowsize=6 rows=1 blocks=1 received_us=1\n"
       "ROW 0 dd\n"
       "SAMPLE node=\"N\" proxy=1006 agent=7 rowsize=6 rows=0 blocks=0 received_us=2\n",
       {},
       {"ROW 0 dd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A situation's STARTED line follows: the report must leave it to StartSituation.
    qtest::ChildProcess hub({"sh", "-c",
                             "read line; printf '%s' \"$1\"; read line; "
                             "echo 'STARTED node=\"N\" proxy=1007 agent=8 status=0x00000000'; "
                             "sleep 30",
                             "double", c.transcript});
    qtest::ReportRows report = qtest::SendReport(hub, "report N KXDAGENT T -", 10);
    EXPECT_TRUE(report.complete) << hub.seen();
    EXPECT_EQ("1006", report.proxy());
    EXPECT_EQ("1006", qtest::Field(report.sample, "proxy"));
    EXPECT_EQ(c.rows, report.rows);
    EXPECT_EQ(c.others, report.others["1005"]);
    EXPECT_EQ(0u, report.others.count("1001")) << "a heartbeat's rows are no sample's";
    EXPECT_EQ("1007",
              qtest::Field(qtest::StartSituation(hub, "start N S KXDAGENT T 1000 -", 10), "proxy"))
        << hub.seen();
  }
}

TEST(MonitorReport, AFailedStartEndsTheWaitAndASilentDoubleTheDeadline) {
  qtest::ChildProcess refused(
      {"sh", "-c",
       "read line; echo 'STARTED node=\"N\" proxy=1002 agent=0 status=0x1c010018'; sleep 30"});
  auto begin = std::chrono::steady_clock::now();
  qtest::ReportRows report = qtest::SendReport(refused, "report N KXDAGENT T -", 20);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_FALSE(report.complete);
  EXPECT_EQ("0x1c010018", report.status());
  EXPECT_TRUE(report.rows.empty());

  // Lines keep coming, none of them the report's: the wait ends at its total deadline.
  qtest::ChildProcess chatty(
      {"sh", "-c",
       "read line; while :; do echo 'HEARTBEAT node=\"N\" proxy=1001 agent=1 rows=0'; "
       "sleep 0.2; done"});
  begin = std::chrono::steady_clock::now();
  report = qtest::SendReport(chatty, "report N KXDAGENT T -", 2);
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_FALSE(report.complete);
  EXPECT_EQ("", report.started);
}

TEST(LoopbackSockets, BoundListeningAndFree) {
  qtest::LoopbackSocket listener = qtest::BindLoopback(SOCK_STREAM, 1);
  ASSERT_GE(listener.fd, 0);
  ASSERT_NE(listener.port, 0);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&listener.address), sizeof listener.address), 0);
  close(client);
  close(listener.fd);
  for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
    uint16_t port = qtest::FreeLoopbackPort(type);
    ASSERT_NE(port, 0);
    qtest::LoopbackSocket again = qtest::BindLoopback(type);
    EXPECT_GE(again.fd, 0);
    close(again.fd);
  }
}

TEST(LoopbackSockets, FreePortOfEachFamilyCanBeBoundThere) {
  struct Case {
    int family;
    int type;
  } cases[] = {{AF_INET, SOCK_STREAM}, {AF_INET, SOCK_DGRAM}, {AF_INET6, SOCK_STREAM}, {AF_INET6, SOCK_DGRAM}};
  for (const Case& c : cases) {
    uint16_t port = qtest::FreeLoopbackPort(c.type, c.family);
    ASSERT_NE(port, 0) << c.family << " " << c.type;
    sockaddr_storage address{};
    socklen_t length;
    if (c.family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a->sin_port = htons(port);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      a->sin6_port = htons(port);
      length = sizeof *a;
    }
    int fd = socket(c.family, c.type, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << c.family << " " << c.type;
    close(fd);
  }
}

TEST(TestDirectories, EachCallGetsANewEmptyOne) {
  std::string first = qtest::FreshDirectory("probe");
  std::string second = qtest::FreshDirectory("probe");
  ASSERT_NE(first, "");
  ASSERT_NE(second, "");
  EXPECT_NE(first, second);
  const char* root = getenv("QUENDAL_TEST_ROOT");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(first.rfind(root, 0), 0u) << first;
  std::ofstream(second + "/left") << "x";
  EXPECT_TRUE(std::filesystem::is_empty(first));
  EXPECT_FALSE(std::filesystem::is_empty(second));
}

}  // namespace

// Free ports are drawn outside the kernel's own range, where no outgoing connection of a
// test running beside can be given them, for each type and family; and they can be bound.
TEST(FreePorts, OutsideTheEphemeralRangeAndBindable) {
  int low = 0;
  int high = 0;
  qtest::free_port_detail::EphemeralRange(low, high);
  for (int family : {AF_INET, AF_INET6})
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
      uint16_t port = qtest::FreeLoopbackPort(type, family);
      ASSERT_NE(port, 0) << family << " " << type;
      EXPECT_TRUE(port < low || port > high) << port << " is the kernel's to hand out";
      EXPECT_TRUE(qtest::free_port_detail::Binds(type, family, port)) << port;
    }
}
