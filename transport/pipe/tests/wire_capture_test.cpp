// What the pipe looks like on the wire, as tshark captures it on loopback:
// every TCP payload is a run of frames behind two-byte big-endian lengths,
// the first frame of the originator is its identification buffer, and a
// message travels as one frame holding the six-byte packet header.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "own_network.h"
#include "pipe_client.h"
#include "qtest/child_process.h"

// Captures one short conversation with an echo process on loopback and checks its bytes. tshark
// has to be capturing before the pipe is set up, and the capture file is polled until the closing
// message shows up in it; after that tshark is stopped and the file is read once more.
// read_capture() turns the file into TCP payloads, frames() joins those of one direction and cuts
// them at the length fields, and elements() splits an identification frame by tag.
PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;
using qtest::ChildProcess;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kQuit = {'q', 'u', 'i', 't'};

// Takes two digits per byte with no separators, so 000C becomes 0x00, 0x0C. A single digit left at
// the end is dropped.
Bytes from_hex(const std::string& text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

struct Segment {
  int source_port;
  int destination_port;
  Bytes payload;
};

// Runs a second tshark over the file, which may still be growing. The filter drops segments
// without payload, such as bare acknowledgements. If the command cannot be started the result is
// empty, which the polling loop takes as not complete yet.
std::vector<Segment> read_capture(const std::string& file) {
  std::string command = "tshark -r " + file +
                        " -Y 'tcp.len>0' -T fields -e tcp.srcport -e tcp.dstport -e tcp.payload 2>/dev/null";
  std::vector<Segment> segments;
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return segments;
  // A line has room for both ports and the 65535 hex digits that sscanf accepts at most, and `hex`
  // for those digits and the terminating zero.
  std::vector<char> line(70000);
  while (fgets(line.data(), line.size(), output)) {
    Segment s{};
    std::vector<char> hex(65600);
    if (sscanf(line.data(), "%d %d %65535s", &s.source_port, &s.destination_port, hex.data()) ==
        3) {
      s.payload = from_hex(hex.data());
      segments.push_back(s);
    }
  }
  pclose(output);
  return segments;
}

// The frames of one direction of a connection.
std::vector<Bytes> frames(const std::vector<Segment>& segments, int source_port, int destination_port) {
  // Segment borders mean nothing to the pipe: a frame may span two segments or share one, so the
  // payloads are joined in capture order before they are cut.
  Bytes stream;
  for (const Segment& s : segments)
    if (s.source_port == source_port && s.destination_port == destination_port)
      stream.insert(stream.end(), s.payload.begin(), s.payload.end());
  std::vector<Bytes> result;
  size_t at = 0;
  while (at + 2 <= stream.size()) {
    size_t length = stream[at] << 8 | stream[at + 1];
    // The length includes its own two bytes, so 00 0C covers 12 bytes in all. A value below 2
    // would not move `at` past the length field; stopping here leaves `at` short of the end, and
    // the check after the loop reports it.
    if (length < 2 || at + length > stream.size()) break;
    result.emplace_back(stream.begin() + at, stream.begin() + at + length);
    at += length;
  }
  EXPECT_EQ(at, stream.size()) << "the stream is made of whole frames";
  return result;
}

// Starts behind the two length bytes that frames() leaves in place. The bytes 04 FE 17 7E give tag
// 0xFE the value 17 7E; if a tag occurs twice, the later value stays.
std::map<uint8_t, Bytes> elements(const Bytes& frame) {
  std::map<uint8_t, Bytes> values;
  size_t at = 2;
  while (at < frame.size()) {
    uint8_t length = frame[at];
    EXPECT_GE(length, 2);
    if (length < 2 || at + length > frame.size()) break;
    values[frame[at + 1]] = Bytes(frame.begin() + at + 2, frame.begin() + at + length);
    at += length;
  }
  return values;
}

TEST(PipeWire, FramesIdentificationAndPacketsAsSpecified) {
  REQUIRE_OWN_NETWORK();
  const char* root = getenv("QUENDAL_TEST_ROOT");
  std::string directory = root ? root : "/tmp";
  system(("mkdir -p " + directory).c_str());
  std::string file = directory + "/pipe_wire.pcapng";
  // exec replaces the shell, so the SIGINT sent later reaches tshark itself. tshark announces the
  // start of the capture on stderr, hence the redirection into the output that is read here.
  ChildProcess capture({"/bin/sh", "-c", "exec tshark -i lo -w " + file + " -f tcp 2>&1"});
  std::string line;
  do line = capture.ReadLine();
  while (!line.empty() && line.find("Capturing") == std::string::npos);
  ASSERT_FALSE(line.empty()) << "tshark did not start";
  sleep(1);  // the capture runs a moment after tshark reports it
  {
    ChildProcess echo({PIPE_ECHO, "1918", "30"});
    ASSERT_EQ(echo.ReadLine(), "ready 1918");
    auto target = address_of("ip.pipe:#127.0.0.1[1918]");
    QTR1_ccb_t* circuit = nullptr;
    ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
    ASSERT_EQ(QTR1_Send(circuit, "ping", 4), QTR1_STC_OK);
    char buffer[16];
    uint32_t length = sizeof buffer;
    QTR1_stc_t status = QTR1_STC_NOTREADY;
    for (int i = 0; i < 10 && status == QTR1_STC_NOTREADY; ++i) {
      QTR1_Wait(circuit, 1, 1);
      // The length is the buffer size going in and the message size coming out, so it is set anew
      // for each try.
      length = sizeof buffer;
      status = QTR1_ReceiveOn(circuit, buffer, &length);
    }
    ASSERT_EQ(status, QTR1_STC_OK);
    QTR1_Send(circuit, "quit", 4);
    echo.Finish();
    QTR1_Drop(circuit);
  }
  // dumpcap writes the packets to the file as it reads them, in order: once
  // the last message ("quit") is there, so is everything before it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool complete = false;
  while (!complete && std::chrono::steady_clock::now() < until) {
    // Every pass reads the file from its beginning. Only payloads sent to port 1918 count.
    for (const Segment& s : read_capture(file))
      complete = complete || (s.destination_port == 1918 && std::search(s.payload.begin(), s.payload.end(),
                                                                         kQuit.begin(), kQuit.end()) != s.payload.end());
    if (!complete) usleep(100000);
  }
  EXPECT_TRUE(complete) << "the capture did not get the last message";
  capture.Signal(SIGINT);
  // Waiting for tshark to end makes sure that the file is closed before it is read for the checks.
  capture.Finish();

  std::vector<Segment> segments = read_capture(file);
  ASSERT_FALSE(segments.empty());
  // The caller's port is not known beforehand; it is taken from the traffic towards 1918.
  int client_port = 0;
  for (const Segment& s : segments)
    if (s.destination_port == 1918) client_port = s.source_port;
  ASSERT_NE(client_port, 0);
  std::vector<Bytes> out = frames(segments, client_port, 1918);
  std::vector<Bytes> back = frames(segments, 1918, client_port);
  ASSERT_GE(out.size(), 2u);
  ASSERT_GE(back.size(), 2u);

  // The originator's identification buffer: driver vectors first.
  std::map<uint8_t, Bytes> request = elements(out[0]);
  EXPECT_EQ(out[0][2], 0x04) << "first element: the endpoint base in two bytes";
  EXPECT_EQ(out[0][3], 0xFE);
  EXPECT_EQ(request[0xFE], (Bytes{0x17, 0x7E})) << "port 6014";
  EXPECT_EQ(request[0x31], (Bytes{0x08}));
  EXPECT_EQ(request[0x30], (Bytes{0x01}));
  EXPECT_EQ(request[0x03], (Bytes{0x10, 0x00}));
  EXPECT_EQ(request[0xFB], (Bytes{0x00}));
  ASSERT_EQ(request[0xFD].size(), 16u);
  EXPECT_EQ(Bytes(request[0xFD].begin() + 4, request[0xFD].begin() + 8), (Bytes{127, 0, 0, 1}));
  // Also gives the comparison with the answer its meaning: two missing correlators would compare
  // equal.
  EXPECT_EQ(request[0x32].size(), 4u) << "the correlator: a pipe handle";
  std::map<uint8_t, Bytes> answer = elements(back[0]);
  EXPECT_EQ(answer[0x30], (Bytes{0x06}));
  EXPECT_EQ(answer[0x32], request[0x32]) << "the acceptor sends the correlator back";
  EXPECT_EQ(answer[0xFE], (Bytes{0x07, 0x7E})) << "port 1918";

  // The message: one frame of 2 + 6 + 4 bytes.
  const Bytes& ping = out[1];
  ASSERT_EQ(ping.size(), 12u);
  EXPECT_EQ(Bytes(ping.begin(), ping.begin() + 4), (Bytes{0x00, 0x0C, 0x06, 0x00}));
  // Bytes 4 and 5 are left out because the sender's endpoint is not fixed; the echo is checked
  // against them below. Bytes 6 and 7 name the destination, 0x077E = 1918, and the text follows.
  EXPECT_EQ(Bytes(ping.begin() + 6, ping.end()), (Bytes{0x07, 0x7E, 'p', 'i', 'n', 'g'}));
  const Bytes& pong = back[1];
  ASSERT_EQ(pong.size(), 12u);
  EXPECT_EQ(Bytes(pong.begin() + 4, pong.begin() + 6), (Bytes{0x07, 0x7E})) << "the echo comes from endpoint 1918";
  EXPECT_EQ(Bytes(pong.begin() + 6, pong.begin() + 8), Bytes(ping.begin() + 4, ping.begin() + 6))
      << "and goes back to the sender's endpoint";
}

}  // namespace
