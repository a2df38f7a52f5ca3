// The request stream against the API server stand-in at a free loopback port: the exact
// bytes of each request, reply parsing, time-outs, and hostile answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api_double.h"
#include "qavclient/qavclient.h"
#include "qtest/network_namespace.h"

namespace {

using qavtest::Answer;
using qavtest::ApiDouble;

// Compares the exact bytes the library sends with expected text and feeds it scripted replies,
// from well-formed to hostile. The fixture gives each test its own ApiDouble and handle: a test
// scripts the answers, makes the calls, then looks at the status and at the requests the double
// recorded. An expected request is the tag, a six-letter call code, the fields and the closing
// marks. Scripts must be set before the call that uses them. The last test leaves the fixture and
// runs in a network namespace with few ports.
const std::string kTag = "QAVPAPI300";
const std::string kEnd = "!!!!!!!!";

// One answer sent once; only the flood below asks for more copies.
Answer reply(std::string text) { return {Answer::Kind::kReply, std::move(text), 1}; }

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QAVP_API_DPAPI_PORT", std::to_string(server.port()).c_str(), 1);
    // The double's port is in the environment before the handle is made.
    handle = dp_AllocateHandle(&status);
    ASSERT_NE(handle, nullptr);
  }
  // Runs after a failed assertion too, and while the double, a member, is still alive.
  void TearDown() override { dp_FreeHandle(handle, nullptr); }

  // Formats the fields of every case into one buffer and sends it.
  void send_fields() {
    char* user = nullptr;
    ASSERT_EQ(dp_AllocateBuffer(handle, &user, 0, &status), 1);
    int minus_five = -5;
    short wide = 300;
    ASSERT_EQ(dp_FormatBufferData(user, "abc", 3, 0, &status), 1);
    ASSERT_EQ(dp_FormatBufferData(user, "de", 2, 0, &status), 1);
    // Kind 1 reads a binary integer of the given size and writes it in decimal: 4 bytes of -5 give
    // "-5", 2 bytes of 300 give "300". Kind 0 copies text.
    ASSERT_EQ(dp_FormatBufferData(user, &minus_five, 4, 1, &status), 1);
    ASSERT_EQ(dp_FormatBufferData(user, &wide, 2, 1, &status), 1);
    // A lone newline gets no delimiters, as the expected "<300>\n" shows.
    ASSERT_EQ(dp_FormatBufferData(user, "\n", 1, 0, &status), 1);
    ASSERT_EQ(dp_InputData(user, &status), 1) << status;
    ASSERT_EQ(dp_FreeBuffer(user, &status), 1);
  }

  ApiDouble server;
  DP_API_Handle* handle = nullptr;
  int status = -1;
};

TEST_F(RequestTest, FieldsCarryTheDelimitersLearnedFromBeginInput) {
  struct Case {
    const char* begin_reply;  // nullptr: no BGNINP, the delimiters of a new handle
    std::string fields;
  };
  const Case cases[] = {
      {nullptr, "abc de -5 300 \n"},      {"0 7", "abcde-5300\n"},  // no data: no delimiters at all
      {"0 7#;", "abc;de;-5;300;\n"},       // one character follows each field
      {"0 7#<>", "<abc><de><-5><300>\n"},  // two: before and after
      {"0 7#xyz", "abc de -5 300 \n"},     // any other length leaves them
  };
  for (const Case& c : cases) {
    // Puts the blanks back, so no case inherits delimiters. Without it the last case, whose reply
    // changes nothing, would still send "<" and ">".
    ASSERT_EQ(dp_ResetHandle(handle, &status), 1);
    std::size_t before = server.requests().size();
    if (c.begin_reply != nullptr) {
      server.script({reply(c.begin_reply)});
      ASSERT_EQ(dp_BeginInput(handle, "app", "grp", &status), 1) << c.begin_reply;
    }
    // An assertion that fails inside the helper only leaves the helper; the count below is still
    // checked.
    send_fields();
    std::vector<std::string> got = server.requests();
    // One request for the data and one more if input was begun, so the reset itself sends nothing.
    ASSERT_EQ(got.size(), before + (c.begin_reply != nullptr ? 2 : 1));
    if (c.begin_reply != nullptr) {
      EXPECT_EQ(got[before], kTag + "BGNINPapp grp " + kEnd);
    }
    EXPECT_EQ(got.back(), kTag + "SNDDTA" + c.fields + kEnd) << c.fields;
  }
  // A successful end of input puts the blanks back.
  server.script({reply("0 7#<>"), reply("0 7")});
  ASSERT_EQ(dp_BeginInputSource(handle, "app", "grp", "src", &status), 1);
  ASSERT_EQ(dp_EndInput(handle, &status), 1);
  send_fields();
  std::vector<std::string> got = server.requests();
  // The last three requests are begin, end and data, so they are counted from the back.
  EXPECT_EQ(got[got.size() - 3], kTag + "BGNINPapp grp src " + kEnd);
  EXPECT_EQ(got[got.size() - 2], kTag + "ENDINP" + kEnd);
  EXPECT_EQ(got.back(), kTag + "SNDDTAabc de -5 300 \n" + kEnd);
}

TEST_F(RequestTest, AFieldThatDoesNotFitIsRefusedWhole) {
  char* user = nullptr;
  ASSERT_EQ(dp_AllocateBuffer(handle, &user, 0, &status), 1);  // capacity 2565
  // 2533 and the blank fill 2534 bytes of the user area, and the 16 bytes of request text before
  // it make 2550. Another 14 with their blank would reach 2565 and are refused; 13 reach 2564 and
  // fit.
  std::string filler(2533, 'f');                               // with its blank: 2550 bytes used
  ASSERT_EQ(dp_FormatBufferData(user, filler.data(), 2533, 0, &status), 1);
  std::string fourteen(14, 'g');
  EXPECT_EQ(dp_FormatBufferData(user, fourteen.data(), 14, 0, &status), 0);
  EXPECT_EQ(status, 47);
  // The first byte after the filler and its blank, where the refused field would have begun.
  EXPECT_EQ(user[2534], '\0') << "nothing written";
  EXPECT_EQ(dp_FormatBufferData(user, fourteen.data(), 13, 0, &status), 1) << "13 still fits";

  const struct {
    const void* data;
    int size;
    char* buffer;
    int expected;
  } refused[] = {{nullptr, 3, user, 45},
                 {"x", 0, user, 46},
                 {"x", -1, user, 46},
                 {"x", 1, nullptr, 40},
                 {"x", 1, user + 1, 42}};
  for (const auto& c : refused) {
    EXPECT_EQ(dp_FormatBufferData(c.buffer, c.data, c.size, 0, &status), 0);
    EXPECT_EQ(status, c.expected);
  }
  ASSERT_EQ(dp_FreeBuffer(user, &status), 1);
  // The pointer is the right one, but a buffer given back no longer counts as allocated.
  EXPECT_EQ(dp_FormatBufferData(user, "x", 1, 0, &status), 0) << "a free buffer";
  EXPECT_EQ(status, 42);
}

TEST_F(RequestTest, RepliesGiveStatusAndData) {
  struct Case {
    std::string text;
    int status;
    std::string data;  // empty: none (80)
  };
  // A reply is the status, a blank, the boot time and, after the first "#", the data. The last
  // case gives its length of 7 explicitly, because the zero byte inside would end the literal
  // early.
  const Case cases[] = {
      {"0 1234", 0, ""},
      {"0 1234#;;", 0, ";;"},
      {"0 1234#", 0, ""},
      {"51 1234#x", 51, "x"},             // the server's status passes through
      {"94", 94, ""},                     // no boot time
      {"-3 1#a#b", -3, "a#b"},            // data runs from the first "#"
      {"99999999999 1", 2147483647, ""},  // saturated, never undefined
      {std::string("0 1#a\0b", 7), 0, std::string("a\0b", 3)},
  };
  char* user = nullptr;
  ASSERT_EQ(dp_AllocateBuffer(handle, &user, 0, &status), 1);
  for (const Case& c : cases) {
    server.script({reply(c.text)});
    // The call succeeds only on status 0, but data that came with another status can still be
    // fetched: "51 1234#x" fails and leaves "x".
    EXPECT_EQ(dp_BeginSample(handle, &status), c.status == 0 ? 1 : 0) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
    int size = -1;
    if (c.data.empty()) {
      EXPECT_EQ(dp_RecvReply(user, &size, &status), 0) << c.text;
      EXPECT_EQ(status, 80);
    } else {
      ASSERT_EQ(dp_RecvReply(user, &size, &status), 1) << c.text;
      // Built from the size, since reading up to a terminator would lose what follows the zero
      // byte in "a\0b".
      EXPECT_EQ(std::string(user, size), c.data);
      EXPECT_EQ(dp_RecvReply(user, &size, &status), 0) << "the data is taken once";
      EXPECT_EQ(status, 80);
    }
  }
  EXPECT_EQ(server.requests().back(), kTag + "BGNROW" + kEnd);
}

TEST_F(RequestTest, HostileServersNeverHoldOrFoolTheClient) {
  char message[200] = {};
  std::string where = "127.0.0.1[" + std::to_string(server.port()) + "]";

  // Silent, and a reply forged from another port: both are time-outs.
  for (Answer answer :
       {Answer{Answer::Kind::kSilence, "", 1}, Answer{Answer::Kind::kFromOtherPort, "0 1", 1}}) {
    server.script({answer});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(dp_EndSample(handle, &status), 0);
    EXPECT_EQ(status, 11);
    // A generous limit: the call has to give up by itself, however slow the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    dp_ShowMessage(11, message, sizeof message);
    EXPECT_EQ(std::string(message),
              "QAVPA11E API request timed out or API DP server inactive at " + where);
  }

  // A flood of one reply: the copies left over are not taken as the next answer.
  server.script({Answer{Answer::Kind::kFlood, "0 1", 50}, reply("51 1")});
  EXPECT_EQ(dp_EndSample(handle, &status), 1);
  // Gives the other copies time to arrive, so they are waiting when the next request goes out. If
  // one were taken as its answer, the status would be 0 and not 51.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(dp_EndSample(handle, &status), 0);
  EXPECT_EQ(status, 51);

  // Oversized: the reply area keeps 511 bytes and its terminator.
  server.script({reply("0 1#" + std::string(3000, 'z'))});
  EXPECT_EQ(dp_EndSample(handle, &status), 1);
  char* user = nullptr;
  ASSERT_EQ(dp_AllocateBuffer(handle, &user, 0, &status), 1);
  int size = 0;
  ASSERT_EQ(dp_RecvReply(user, &size, &status), 1);
  // "0 1#" takes 4 of the 511 bytes kept, which leaves 507 for the data.
  EXPECT_EQ(size, 507);
  EXPECT_EQ(user[507], '\0');
}

TEST_F(RequestTest, ReceiveRequestCopiesTheTextWithinTheCallersBuffer) {
  struct Case {
    int size;
    int received;
    int status;
    std::string buffer;
  };
  // The data "17 hello" is the request's id and its text. The count includes the terminator, so
  // "hello" gives 6, and the rest of a larger buffer is zeroed. With room for 3 the text is cut
  // without a terminator and the status is 83.
  const Case cases[] = {{10, 6, 0, std::string("hello\0\0\0\0\0", 10)},
                        {3, 3, 83, "hel"},
                        {6, 6, 0, std::string("hello\0", 6)}};
  for (const Case& c : cases) {
    server.script({reply("0 9#17 hello")});
    // Filled with x, so a byte the call did not write would show.
    std::vector<char> buffer(c.size, 'x');
    int id = 0;
    int received = 0;
    dp_ReceiveRequest(handle, 0, buffer.data(), c.size, &id, &received, &status);
    EXPECT_EQ(status, c.status) << c.size;
    EXPECT_EQ(id, 17);
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), c.buffer);
  }
  EXPECT_EQ(server.requests().back(), kTag + "RCVREQ" + kEnd);

  // Nothing outstanding, or no answer: a call that does not wait says so.
  char buffer[10];
  int id = 0;
  // Starts at -1, so the zero expected below must have been written by the call.
  int received = -1;
  // Three different answers, a server status of 80, success without data and silence, all end as
  // 82.
  for (Answer answer : {reply("80 9"), reply("0 9"), Answer{Answer::Kind::kSilence, "", 1}}) {
    server.script({answer});
    EXPECT_EQ(dp_ReceiveRequest(handle, 0, buffer, 10, &id, &received, &status), 0);
    EXPECT_EQ(status, 82);
    EXPECT_EQ(received, 0);
  }
  server.script({reply("13 9")});
  EXPECT_EQ(dp_ReceiveRequest(handle, 0, buffer, 10, &id, &received, &status), 0);
  EXPECT_EQ(status, 13) << "a server status ends the call";
  // A null buffer or a null place for the count gives 3, a size below 1 gives 81.
  EXPECT_EQ(dp_ReceiveRequest(handle, 0, nullptr, 10, &id, &received, &status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(dp_ReceiveRequest(handle, 0, buffer, 10, &id, nullptr, &status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(dp_ReceiveRequest(handle, 0, buffer, 0, &id, &received, &status), 0);
  EXPECT_EQ(status, 81);
}

TEST_F(RequestTest, AnswersToRequestsHaveTheirFields) {
  int id = 17;
  // Longer than a result may be: the first 256 characters are still sent, but the call returns 0
  // with status 84.
  std::string result(300, 'r');
  EXPECT_EQ(dp_SendRequestResult(handle, &id, result.data(), 300, &status), 0);
  EXPECT_EQ(status, 84);
  EXPECT_EQ(server.requests().back(), kTag + "RESULT17 " + std::string(256, 'r') + " " + kEnd);
  EXPECT_EQ(dp_SendRequestResult(handle, &id, "ok", 2, &status), 1);
  EXPECT_EQ(server.requests().back(), kTag + "RESULT17 ok " + kEnd);
  EXPECT_EQ(dp_SendRequestResult(handle, &id, "ok", 0, &status), 0);
  EXPECT_EQ(status, 3);

  char* user = nullptr;
  ASSERT_EQ(dp_AllocateBuffer(handle, &user, 0, &status), 1);
  // Written straight into the user area, not through dp_FormatBufferData. The closing ";" does not
  // go out; the blank delimiter ends the field.
  std::strcpy(user, "rows;");
  EXPECT_EQ(dp_ReturnData(handle, &id, user, &status), 1);
  EXPECT_EQ(server.requests().back(), kTag + "RTNDTA17 rows " + kEnd);
  // Holds the same text as the buffer did, so only where it lies can cause the 74.
  char foreign[20] = "rows;";
  EXPECT_EQ(dp_ReturnData(handle, &id, foreign, &status), 0);
  EXPECT_EQ(status, 74);
  // An empty text counts as no data, with the same status 73 that dp_InputData gives for a null
  // buffer.
  user[0] = '\0';
  EXPECT_EQ(dp_ReturnData(handle, &id, user, &status), 0);
  EXPECT_EQ(status, 73);

  EXPECT_EQ(dp_CancelRequest(handle, &id, &status), 1);
  EXPECT_EQ(server.requests().back(), kTag + "CNCREQ17 " + kEnd);
  EXPECT_EQ(dp_ClearPriorData(handle, &status), 1);
  EXPECT_EQ(server.requests().back(), kTag + "CLRPRD" + kEnd);
  EXPECT_EQ(dp_SetSourceName(handle, "src", &status), 1);
  EXPECT_EQ(server.requests().back(), kTag + "SETSRCsrc " + kEnd);
  EXPECT_EQ(dp_SetSourceName(handle, "", &status), 0);
  EXPECT_EQ(status, 38);
  EXPECT_EQ(dp_SetSourceName(nullptr, "other", &status), 1) << "on a handle of its own";
  EXPECT_EQ(server.requests().back(), kTag + "SETSRCother " + kEnd);
}

TEST_F(RequestTest, AcceptRequestSendsEnableAndWait) {
  // Turning requests off sends a wait of 0 whatever was asked, a wait below 1 becomes 60, and an
  // enable value out of range, such as 7, is sent as 1.
  const struct {
    int enable;
    int wait;
    std::string fields;
  } cases[] = {
      {0, 25, "0 0 "}, {1, 25, "1 25 "}, {2, 0, "2 60 "}, {1, -1, "1 60 "}, {7, 5, "1 5 "}};
  for (const auto& c : cases) {
    EXPECT_EQ(dp_AcceptRequest(handle, c.enable, c.wait, &status), 1);
    EXPECT_EQ(server.requests().back(), kTag + "ACCREQ" + c.fields + kEnd);
  }
  // Without a handle every handle accepts, until one fails.
  DP_API_Handle* second = dp_AllocateHandle(&status);
  std::size_t before = server.requests().size();
  EXPECT_EQ(dp_AcceptRequest(nullptr, 1, 10, &status), 1);
  // Two handles are live, the fixture's and second, so one call sends two requests.
  EXPECT_EQ(server.requests().size(), before + 2);
  server.script({reply("13 1")});
  before = server.requests().size();
  EXPECT_EQ(dp_AcceptRequest(nullptr, 1, 10, &status), 0);
  EXPECT_EQ(status, 13);
  // The first refusal ends the round, so the other handle sends nothing.
  EXPECT_EQ(server.requests().size(), before + 1);
  dp_FreeHandle(second, nullptr);
}

TEST_F(RequestTest, ThreadsOnOneHandleTakeTurns) {
  // Each answer names its request, so a reply taken by the wrong thread shows.
  constexpr int kEach = 25;
  // One answer for each of the 50 requests, each with a number of its own as data.
  std::vector<Answer> answers;
  for (int i = 0; i < 2 * kEach; ++i) answers.push_back(reply("0 1#" + std::to_string(i)));
  server.script(answers);
  int failures[2] = {0, 0};
  auto run = [&](int which) {
    for (int i = 0; i < kEach; ++i) {
      // Each thread has its own status; the fixture's would be written by both at once.
      int own = -1;
      if (dp_ClearPriorData(handle, &own) == 0) ++failures[which];
    }
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();
  // The counters are read only after both joins, and each thread wrote just its own element.
  EXPECT_EQ(failures[0] + failures[1], 0);
  EXPECT_EQ(server.requests().size(), 2u * kEach);
}

TEST_F(RequestTest, ASessionGivesTheSameAnswers) {
  ASSERT_EQ(dp_OpenSession(handle, &status), 1);
  server.script({reply("0 7#<>")});
  ASSERT_EQ(dp_BeginInput(handle, "app", "grp", &status), 1);
  // The delimiters learned over the session must be used here, as without one.
  send_fields();
  server.script({reply("0 9#17 hello")});
  char buffer[10];
  int id = 0;
  int received = 0;
  EXPECT_EQ(dp_ReceiveRequest(handle, 0, buffer, 10, &id, &received, &status), 1);
  EXPECT_EQ(id, 17);
  // The text and its terminator take 6 of the 10 bytes, so it can be read as a string.
  EXPECT_EQ(std::string(buffer), "hello");
  std::vector<std::string> got = server.requests();
  // Begin, data and receive: opening the session adds no request of its own.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], kTag + "BGNINPapp grp " + kEnd);
  EXPECT_EQ(got[1], kTag + "SNDDTA<abc><de><-5><300>\n" + kEnd);
  // A silent server ends a session's wait too.
  server.script({Answer{Answer::Kind::kSilence, "", 1}});
  EXPECT_EQ(dp_BeginSample(handle, &status), 0);
  EXPECT_EQ(status, 11);
  // A trickling one: the reply is the one read that arrives, without waiting for more.
  server.script({Answer{Answer::Kind::kTrickle, "51 9", 1}});
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(dp_BeginSample(handle, &status), 0);
  // "51 9" arrives byte by byte, so the single read sees "5" and takes it as the whole status.
  EXPECT_EQ(status, 5) << "the first byte alone";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(RequestTest, HandleAndBufferChecks) {
  char forged[600] = {};
  auto* forged_handle = reinterpret_cast<DP_API_Handle*>(forged);
  int id = 1;
  char text[8] = "x";
  // A forged handle gives 1 throughout, but null depends on the call: 3 for begin sample, 7 for
  // cancel and clear prior. For buffers, sending tells null (73) from foreign (74), while
  // receiving a reply gives 3 and 42.
  const struct {
    const char* name;
    std::function<int(int*)> call;
    int expected;
  } cases[] = {
      {"begin sample, forged", [&](int* s) { return dp_BeginSample(forged_handle, s); }, 1},
      {"begin sample, null", [&](int* s) { return dp_BeginSample(nullptr, s); }, 3},
      {"end sample, forged", [&](int* s) { return dp_EndSample(forged_handle, s); }, 1},
      {"begin input, forged", [&](int* s) { return dp_BeginInput(forged_handle, "a", "g", s); }, 1},
      {"begin input, no group", [&](int* s) { return dp_BeginInput(handle, "a", nullptr, s); }, 50},
      {"end input, forged", [&](int* s) { return dp_EndInput(forged_handle, s); }, 1},
      {"accept, forged", [&](int* s) { return dp_AcceptRequest(forged_handle, 1, 1, s); }, 1},
      {"result, forged",
       [&](int* s) { return dp_SendRequestResult(forged_handle, &id, "x", 1, s); }, 1},
      {"cancel, null", [&](int* s) { return dp_CancelRequest(nullptr, &id, s); }, 7},
      {"clear prior, null", [&](int* s) { return dp_ClearPriorData(nullptr, s); }, 7},
      {"clear prior, forged", [&](int* s) { return dp_ClearPriorData(forged_handle, s); }, 1},
      {"input data, null", [&](int* s) { return dp_InputData(nullptr, s); }, 73},
      {"input data, foreign", [&](int* s) { return dp_InputData(forged + 52, s); }, 74},
      {"return data, foreign", [&](int* s) { return dp_ReturnData(handle, &id, text, s); }, 74},
      {"receive reply, null", [&](int* s) { return dp_RecvReply(nullptr, nullptr, s); }, 3},
      {"receive reply, foreign", [&](int* s) { return dp_RecvReply(forged + 52, nullptr, s); }, 42},
      {"allocate, no pointer place",
       [&](int* s) { return dp_AllocateBuffer(handle, nullptr, 0, s); }, 43},
  };
  // Several cases use the live handle and could reach the server, so the count is taken before
  // them and compared afterwards.
  std::size_t before = server.requests().size();
  for (const auto& c : cases) {
    int got = -1;
    EXPECT_EQ(c.call(&got), 0) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
  }
  EXPECT_EQ(server.requests().size(), before) << "a refused call sends nothing";
}

// The client's datagram sockets take ports of their own. In a namespace with six ports to
// choose from, the server double's own port is one (with address reuse on, as servers set
// it). A client socket given that port too would lose what is sent to it to the double's
// socket, bound to the loopback address: the handle's wake after each request would reach
// the double as a request, and the double would answer it to itself with the replies meant
// for the requests that follow.
TEST(ClientPorts, DatagramSocketsTakeAPortOfTheirOwn) {
  qtest::NetworkNamespace isolated("ports");
  ASSERT_TRUE(isolated.ok()) << isolated.error();
  // The range includes both ends, which makes six ports, and it is set for this namespace only.
  ASSERT_TRUE(isolated.Run("sysctl -qw net.ipv4.ip_local_port_range='40000 40005'"));
  // Must come before the double is made, because a socket belongs to the namespace its thread is
  // in when it is created. Going out of scope in reverse order, the double is gone before the
  // thread leaves.
  qtest::EnterNetworkNamespace inside(isolated);
  ASSERT_TRUE(inside.entered());
  ApiDouble server;
  ::setenv("QAVP_API_DPAPI_PORT", std::to_string(server.port()).c_str(), 1);
  // Each round makes a new handle whose ports are chosen afresh, so twelve rounds over six ports
  // give the double's own port many chances to come up.
  constexpr int kRounds = 12;
  constexpr int kRequests = 3;
  for (int round = 0; round < kRounds; ++round) {
    int status = -1;
    DP_API_Handle* handle = dp_AllocateHandle(&status);
    ASSERT_NE(handle, nullptr);
    // Exactly one reply for each request: a stray datagram answered by the double would use one up
    // and leave a later request without its own.
    server.script({reply("0 7"), reply("0 7"), reply("0 7")});
    for (int request = 0; request < kRequests; ++request) {
      EXPECT_EQ(dp_BeginInput(handle, "app", "grp", &status), 1)
          << "round " << round << ", request " << request << ", status " << status;
    }
    // Gives the ports back; twelve handles kept open could not each have one out of six.
    dp_FreeHandle(handle, nullptr);
  }
  const std::vector<std::string> got = server.requests();
  // 12 rounds of 3 make 36; a wake that reached the double would be recorded as an extra request.
  EXPECT_EQ(got.size(), static_cast<std::size_t>(kRounds * kRequests));
  // Checks each start as well as the count, so a stray datagram in place of a lost request is
  // found too.
  for (const std::string& request : got)
    EXPECT_EQ(request.rfind(kTag + "BGNINPapp", 0), 0u) << request;
}

}  // namespace
