// Cache files into rows, group by group, through setValsFromCache and the client library
// to the server double, which reads the data response the rows make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "cpci_client/cpci.h"
#include "cpci_server_double.h"
#include "qtest/case_directory.h"
#include "qtest/trace_capture.h"
#include "response_rows.h"
#include "trackfeed/vlx_client.h"

namespace {

using trackfeed_test::ParseResponse;
using trackfeed_test::Response;
using vlx_client::kEpoch;
using vlx_client::kEpochAll;
using vlx_client::kPacketReferences;
using Rows = std::vector<std::vector<std::string>>;

char kHandles[3][5] = {"myh2", "myh1", "myh3"};
const char* kNames[] = {"Epoch_All", "Epoch", "Packet_References"};

class TrackfeedCacheRows : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = qtest::NamedDirectory("trackfeed_cache", true) + "/";
    ASSERT_TRUE(server_.ok());
    cp_setPort(server_.port());
    ASSERT_EQ(cp_Connect(), 0);
    ASSERT_TRUE(server_.accept());
    for (int i = 0; i < 3; ++i) cp_RegisterAttrGroup(kNames[i], 1, kHandles[i]);
    ASSERT_EQ(cp_RegistrationComplete(), 0);
    server_.readLine();
  }
  void TearDown() override { cp_CloseConnection(); }

  // The response to one data request of the group whose rows come from the cache file
  // (none: no such file).
  Response Serve(int code, const std::optional<std::string>& cache, bool status_one = false,
                 int* rc_out = nullptr) {
    const std::string id = std::to_string(++id_);
    const std::string name = "cache" + id + ".log";
    if (cache) std::ofstream(home_ + name, std::ios::binary) << *cache;
    EXPECT_TRUE(server_.send(cpci_double::DataRequest(id, kNames[code - 1])));
    cp_Request* request = nullptr;
    EXPECT_EQ(cp_WaitForRequest(&request), 0);
    cp_FreeRequest(request);
    // The double reads while the response is written: a long one fills the socket.
    std::future<std::string> line =
        std::async(std::launch::async, [&] { return server_.readLine(30000, 256 << 20); });
    bool read = false;
    int rc = vlx_client::setValsFromCache(id.c_str(), home_, name, vlx_client::FieldWidths(code),
                                          code, status_one, &read);
    EXPECT_EQ(read, cache.has_value() && !status_one);
    if (rc_out) *rc_out = rc;
    if (rc == 0)
      cp_SendData(id.c_str());
    else
      cp_SendError(rc, id.c_str());
    return ParseResponse(line.get());
  }

  std::vector<std::string> Row(std::vector<std::string> values, size_t count) {
    values.resize(count);
    return values;
  }

  cpci_double::ServerDouble server_;
  std::string home_;
  int id_ = 0;
};

TEST_F(TrackfeedCacheRows, LinesBecomeRowsCutToTheirFieldWidths) {
  struct Case {
    const char* what;
    int code;
    std::string cache;
    Rows rows;
  } cases[] = {
      {"two texts, one semicolon",
       kEpoch,
       "first;second\n",
       {{"first", "", "", "", "", "", "", "", "second"}}},
      {"a 300-character first field",
       kEpoch,
       std::string(300, 'x') + ";y\n",
       {Row({std::string(256, 'x'), "", "", "", "", "", "", "", "y"}, 9)}},
      {"a line without semicolon is skipped",
       kEpoch,
       "plain\nx;y\n",
       {{"x", "", "", "", "", "", "", "", "y"}}},
      {"only lines without semicolon", kEpochAll, "one\ntwo\n\n", {}},
      {"CR LF leave the last field",
       kEpoch,
       "a;b;c;d;e;f;g;h;i\r\n",
       {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}}},
      {"the last field is the rest of the line",
       kEpoch,
       "1;2;3;4;5;6;7;8;9;10\n",
       {{"1", "2", "3", "4", "5", "6", "7", "8", "9;10"}}},
      {"no line feed at the end",
       kEpochAll,
       "a;b;c",
       {{"a", "b", "", "", "", "", "", "", "", "", "", "c"}}},
      {"a packet row gets 1 as its 13th value",
       kPacketReferences,
       "p;q\n",
       {{"p", "", "", "", "", "", "", "", "", "", "", "q", "1"}}},
      {"a carriage return inside a field stays",
       kEpoch,
       "a\rb;c;d;e;f;g;h;i;j\r\n",
       {{"a\rb", "c", "d", "e", "f", "g", "h", "i", "j"}}},
      {"widths of every Epoch_All field",
       kEpochAll,
       "aaa;bbb;1234567890123;1234567890123;123456;123456;123456;x;y;z;w;12\n",
       {{"aaa", "bbb", "123456789012", "123456789012", "12345", "12345", "12345", "x", "y", "z",
         "w", "1"}}},
  };
  for (const Case& c : cases) {
    int rc = -1;
    Response response = Serve(c.code, c.cache, false, &rc);
    EXPECT_EQ(rc, 0) << c.what;
    EXPECT_EQ(response.rc, "") << c.what;
    EXPECT_EQ(response.rows, c.rows) << c.what;
  }
}

TEST_F(TrackfeedCacheRows, MissingCacheAndTheStatusOneRow) {
  int rc = -1;
  EXPECT_EQ(Serve(kEpoch, std::nullopt, false, &rc).rc, "1");
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(Serve(kEpochAll, std::nullopt).rc, "1");
  Response packets = Serve(kPacketReferences, std::nullopt);
  EXPECT_EQ(packets.rows, (Rows{Row({"", "", "", "", "", "", "", "", "", "", "", "", "2"}, 13)}));
  Response status_one = Serve(kEpochAll, std::nullopt, true);
  EXPECT_EQ(status_one.rows, (Rows{Row({"", "", "", "", "", "", "", "", "", "", "", "2"}, 12)}));
}

TEST_F(TrackfeedCacheRows, ALineOf6000CharactersStaysOneRow) {
  std::string line = std::string(2000, 'a') + ";" + std::string(3000, 'b') + ";c;d;e;f;g;h;" +
                     std::string(1000, 'z') + "\n";
  Response response = Serve(kEpoch, line + "next;row\n");
  ASSERT_EQ(response.rows.size(), 2u);
  EXPECT_EQ(response.rows[0],
            (std::vector<std::string>{std::string(256, 'a'), std::string(256, 'b'), "c", "d", "e",
                                      "f", "g", "h", std::string(50, 'z')}));
  EXPECT_EQ(response.rows[1][0], "next");
}

TEST_F(TrackfeedCacheRows, AFileOf100000LinesGivesAsManyRows) {
  std::string cache;
  for (int i = 0; i < 100000; ++i) cache += std::to_string(i) + ";p;3;x;r;1;v;a;b;c;d;e\n";
  Response response = Serve(kPacketReferences, cache);
  ASSERT_EQ(response.rows.size(), 100000u);
  EXPECT_EQ(response.rows[99999][0], "99999");
  EXPECT_EQ(response.rows[99999][12], "1");
}

TEST_F(TrackfeedCacheRows, AFifoOrALinkAtTheCacheNameIsNoCache) {
  // Planted under the names the next two requests read.
  ASSERT_EQ(mkfifo((home_ + "cache1.log").c_str(), 0600), 0);
  std::ofstream(home_ + "elsewhere") << "a;b\n";
  std::filesystem::create_symlink(home_ + "elsewhere", home_ + "cache2.log");
  qtest::TraceCapture trace("ERROR");
  int rc = -1;
  EXPECT_EQ(Serve(kEpoch, std::nullopt, false, &rc).rc, "1");
  EXPECT_EQ(Serve(kEpoch, std::nullopt, false, &rc).rc, "1");
  EXPECT_EQ(trace.Count("not found"), 2);
}

TEST(TrackfeedCacheRowsFailure, ARowRefusedInTheMiddleFailsTheWholeFile) {
  std::string text = "a;1\nb;2\nc;3\n";
  std::FILE* file = fmemopen(text.data(), text.size(), "rb");
  ASSERT_NE(file, nullptr);
  int offered = 0;
  bool read_error = false;
  int rc = vlx_client::RowsFromCache(
      file, vlx_client::FieldWidths(kEpoch), kEpoch,
      [&](const std::vector<std::string>&) { return ++offered != 2; }, &read_error);
  std::fclose(file);
  EXPECT_EQ(offered, 3);
  EXPECT_EQ(rc, vlx_client::kRcEpoch) << "the last line's success does not hide the failure";
  EXPECT_FALSE(read_error);
}

}  // namespace
