// The requester's calls to the data-server double captured on loopback and decoded by
// tshark as connectionless DCE/RPC: the interface and its version, the operation numbers,
// the idempotent flag on the operations that carry it, and a long command in fragments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qfn/pfm1.h"
#include "qlbreq/jqdsip.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace {

// In the text form tshark prints, because it is compared as a string with the decoded field.
const std::string kInterface = "684152a8-52f9-0000-02c6-d22dfd000000";

// A request packet as tshark decodes it.
struct Decoded {
  // The members stand in the order of the -e fields in Requests, which fills them by position. A
  // change of order here needs the same change there.
  std::string interface;
  int version = 0;
  int opnum = -1;
  bool idempotent = false;
  bool fragment = false;
  bool lastFragment = false;
  int fragmentLength = 0;
};

// Reads the whole capture file anew on each call, so it can be used while the capture is still
// being written. A tshark run that gives no output counts as no requests, and the caller's loop
// simply tries again.
std::vector<Decoded> Requests(const std::string& file) {
  // The server's port is chosen at run time, so no dissector is tied to it; trying the heuristics
  // first lets tshark recognise DCE/RPC by its contents. Packet type 0 is a request, which leaves
  // replies and acknowledgements out.
  std::vector<std::string> command = {"tshark",
                                      "-r",
                                      file,
                                      "-o",
                                      "udp.try_heuristic_first:TRUE",
                                      "-Y",
                                      "dcerpc.pkt_type == 0",
                                      "-T",
                                      "fields",
                                      "-E",
                                      "separator=,"};
  for (const char* field :
       {"dcerpc.dg_if_id", "dcerpc.dg_if_ver", "dcerpc.opnum", "dcerpc.dg_flags1_idempotent",
        "dcerpc.dg_flags1_frag", "dcerpc.dg_flags1_last_frag", "dcerpc.dg_frag_len"}) {
    command.push_back("-e");
    command.push_back(field);
  }
  const std::optional<std::string> fields = qtest::RunProgram(command, "", 60);
  std::vector<Decoded> requests;
  std::istringstream in(fields.value_or(""));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
    // Reading cells up to a comma gives nothing after a trailing comma, so a packet without a
    // fragment length has six cells and is passed over here. The indexes up to 6 below depend on
    // this test.
    if (f.size() < 7) continue;
    // Depending on its version, tshark prints a boolean as 1 or as True.
    auto flag = [](const std::string& v) { return v == "1" || v == "True"; };
    requests.push_back({f[0], std::atoi(f[1].c_str()), std::atoi(f[2].c_str()), flag(f[3]),
                        flag(f[4]), flag(f[5]), std::atoi(f[6].c_str())});
  }
  return requests;
}

TEST(DataServerCapture, TsharkSeesTheInterfaceTheOperationsTheirFlagsAndFragments) {
  // What the test needs from the machine is asserted, so a missing tool or right makes it fail and
  // not pass unnoticed.
  ASSERT_EQ(0, system("command -v tshark >/dev/null 2>&1")) << "needs tshark";
  ASSERT_EQ(0, access("/usr/bin/dumpcap", X_OK)) << "needs dumpcap";
  ASSERT_EQ(0u, geteuid()) << "needs the right to capture on loopback";
  const std::string directory = qtest::FreshDirectory("dataserver-capture");
  ASSERT_FALSE(directory.empty());
  const std::string db = directory + "/rows.db";
  sqlite3* handle = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &handle));
  // The calls below use rowset 3. Its statement has one column, which is why a single description
  // with the last index 0 is room enough.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(handle,
                                    "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
                                    "INSERT INTO rowsets VALUES(3, 'SELECT 1 AS one');",
                                    nullptr, nullptr, nullptr));
  sqlite3_close(handle);
  qtest::ChildProcess server({QLB_DATASERVER_DOUBLE, "-db", db});
  const std::string ready = server.WaitFor("READY port=", 20);
  ASSERT_FALSE(ready.empty()) << "the double did not start";
  // "READY port=" is 11 characters long; the port number follows it.
  const uint32_t port = static_cast<uint32_t>(std::stoul(ready.substr(11)));

  const std::string file = directory + "/calls.pcap";
  // The filter keeps other loopback traffic out. The duration makes dumpcap end by itself after 90
  // seconds, even if the test never reaches the signal below.
  qtest::ChildProcess capture({"/usr/bin/dumpcap", "-q", "-i", "lo", "-f",
                               "udp port " + std::to_string(port), "-a", "duration:90", "-w",
                               file});
  // Calls made before dumpcap listens would be missing from the file. A file with some bytes in it
  // is taken as the sign that the capture has begun; it is looked for every 100 ms for up to 30
  // seconds.
  bool capturing = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !capturing && std::chrono::steady_clock::now() < until;) {
    struct stat info {};
    capturing = stat(file.c_str(), &info) == 0 && info.st_size > 0;
    if (!capturing) usleep(100000);
  }
  ASSERT_TRUE(capturing) << "dumpcap did not start";

  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, port, address, &length, &st);
  handle_t h = rpc__bind(&uuid__nil, address, length, &st);
  ASSERT_EQ(0u, st);
  uint32_t count = 0, information[5] = {}, size = 0, out = 0, last = 0;
  JQDS_ColumnDescription columns[1] = {};
  EXPECT_EQ(0u, JQDSIP_BeginRetrieval(h, 3, information, &size));
  EXPECT_EQ(0u, JQDSIP_GetColumnCount(h, 3, &count));
  EXPECT_EQ(0u, JQDSIP_GetColumnList(h, 3, &last, columns));
  EXPECT_EQ(0u, JQDSIP_ResetCursor(h, 3));
  EXPECT_EQ(0u, JQDSIP_SkipRows(h, 3, 1));
  EXPECT_EQ(0u, JQDSIP_TimerExpired(h, &out));
  // Room for eight characters behind the structure: capacityIndex 7 is the last usable index and
  // lastIndex -1 means that the text is empty.
  std::vector<char> varyingBytes(sizeof(JQDS_VaryingText) + 8);
  auto* varying = reinterpret_cast<JQDS_VaryingText*>(varyingBytes.data());
  varying->capacityIndex = 7;
  varying->lastIndex = -1;
  // A stub called directly raises its failures, so it runs under PFM1_Run, which turns them into a
  // status.
  EXPECT_EQ(0u, PFM1_Run([&] { JQDS_Op17(h, varying, &out); }));
  // 1000 characters and a terminator; length counts the characters only. The command alone is
  // longer than the 944 bytes expected in the first fragment, so one packet cannot hold it.
  std::vector<char> command(sizeof(JQDS_Text) + 1001);
  auto* text = reinterpret_cast<JQDS_Text*>(command.data());
  text->length = 1000;
  std::memset(text->text, 'c', 1000);
  text->text[1000] = '\0';
  EXPECT_EQ(0u, JQDSIP_ExecuteCommand(h, text, 0, &out));
  // This has to be the last call: its operation number 2 is the mark by which the loop below knows
  // that the earlier requests have reached the file too.
  EXPECT_EQ(0u, JQDSIP_DestroyPath(h, 1));

  std::vector<Decoded> requests;
  // Packets reach the file some time after they are sent, so the file is decoded again until
  // operation 2 is in it. After 30 seconds the loop ends with what there is, and the checks below
  // report what is absent.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
    requests = Requests(file);
    bool destroyed = false;
    for (const Decoded& r : requests) destroyed |= r.opnum == 2;
    if (destroyed || std::chrono::steady_clock::now() > until) break;
    usleep(100000);
  }
  // The capture is stopped only after the file has been read to the last call; stopping it earlier
  // could lose packets.
  capture.Signal(SIGINT);
  capture.Finish(20, SIGINT);
  server.Send("quit");

  // The runtime's own call back to the caller (its conversation interface) is not ours.
  std::map<int, Decoded> byOperation;
  bool commandInFragments = false;
  for (const Decoded& r : requests) {
    if (r.interface != kInterface) continue;
    EXPECT_EQ(121, r.version);
    byOperation[r.opnum] = r;
    // The body's first 944 bytes in the first fragment; more follow.
    if (r.opnum == 18)
      commandInFragments = r.fragment && !r.lastFragment && r.fragmentLength == 944;
  }
  std::set<int> seen;
  for (const auto& [opnum, r] : byOperation) seen.insert(opnum);
  // Equality in both directions: an operation that was not called fails the test just as an absent
  // one does.
  EXPECT_EQ((std::set<int>{2, 11, 12, 13, 15, 16, 17, 18, 19}), seen);
  for (const auto& [opnum, r] : byOperation) {
    // A server may run an idempotent call again when the request is repeated. Resetting the cursor
    // (15) twice changes nothing, but skipping rows (16) twice would move it twice; 2, 11, 16 and
    // 18 must therefore come without the flag.
    const bool idempotent = opnum == 12 || opnum == 13 || opnum == 15 || opnum == 17 || opnum == 19;
    EXPECT_EQ(idempotent, r.idempotent) << opnum;
  }
  EXPECT_TRUE(commandInFragments) << "the 1000-character command was not sent in fragments";
}

}  // namespace
