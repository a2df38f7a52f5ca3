// socat on both ends of the GETMETA exchange: as a raw client of the server, whose answer
// must equal the hand-written fixture, and as a server for the client task, which must
// see "GETMETA <name>" in ASCII and take a UTF-8 answer byte for byte.
#include <fstream>
#include <sstream>

#include "metafile_server_fixture.h"
#include "qtest/child_process.h"
#include "qtest/hex_fixture.h"

namespace {

using namespace metaserver_test;

std::string Fixture(const std::string& name) {
  std::vector<uint8_t> bytes =
      qtest::LoadFixture(std::string(METAFILE_SERVER_FIXTURES) + "/" + name + ".hex");
  return std::string(bytes.begin(), bytes.end());
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MetafileServerSocat : public MetafileClient {};

TEST_F(MetafileServerSocat, RawClientGetsTheFixtureBytes) {
  StartServer();
  struct Case {
    const char* request;
    const char* fixture;
  };
  const Case cases[] = {
      {"GETMETA THREE", "three_line_answer"},
      {"GETMETA ../outside/secret", "unknown_answer"},
      {"GETMETA NOPE", "unknown_answer"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> answer = qtest::RunProgram(
        {"sh", "-c",
         "printf '%s' \"$0\" | socat -t 2 - TCP4:127.0.0.1:" + std::to_string(port_) +
             " | od -An -tx1 | tr -d ' \\n'",
         c.request},
        "", 30);
    ASSERT_TRUE(answer.has_value()) << "socat is needed";
    EXPECT_EQ(*answer, Hex(Fixture(c.fixture))) << c.request;
  }
}

TEST_F(MetafileServerSocat, ClientTaskSpeaksAsciiToSocat) {
  std::string dir = qtest::NamedDirectory("socat", true);
  Write(dir + "/answer.bin", Fixture("utf8_answer"));
  std::string request = dir + "/request.bin";
  std::string expected = Fixture("getmeta_request");
  // socat forks a handler per connection: it keeps the request's bytes and answers with
  // the file. The probe that finds it listening leaves an empty request behind.
  qtest::ChildProcess socat(
      {"socat", "TCP4-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
       "SYSTEM:head -c " + std::to_string(expected.size()) + " > " + request + "; cat " + dir +
           "/answer.bin; sleep 10"});
  ASSERT_TRUE(socat.started()) << "socat is needed";
  ASSERT_TRUE(Within(5000, [&] { return RawClient(port_).connected(); })) << "socat listens";
  ASSERT_TRUE(Within(5000, [&] { return std::filesystem::exists(request); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  StartClient("localhost");
  bool opened = false;
  std::vector<std::string> records = Read("UTF", &opened);
  EXPECT_TRUE(opened);
  EXPECT_EQ(ReadFile(request), expected);
  EXPECT_EQ(records,
            (std::vector<std::string>{"//APPL UTF", "Note gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"}));
  socat.Finish(5, SIGTERM);
}

}  // namespace
