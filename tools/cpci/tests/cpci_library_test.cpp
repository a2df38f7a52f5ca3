// The cp_* calls against the server double: the registration line, what each request
// message becomes, the messages each answer writes, and the results in every state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cpci_client/cpci.h"
#include "cpci_inspect.h"
#include "cpci_server_double.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/string_buffer.h"
#include "qfn/bss1.h"
#include "qtest/trace_capture.h"

namespace {

using cpci_double::DataRequest;
using cpci_double::Filter;
using cpci_double::ServerDouble;

// The addresses of these two serve as group handles; their values play no part.
int kHandleA = 1;
int kHandleB = 2;

// Gives each test a server double of its own, while the cp_* calls name no connection and so share
// one state across the whole process.
class CpciLibrary : public ::testing::Test {
 protected:
  // Closing is needed after every test, since a connection left open would put the next test's
  // first calls in the wrong state. It also runs where the test closed already or never connected.
  void TearDown() override { cp_CloseConnection(); }

  // Connects with the property lines and registers group A (handle &kHandleA), and B
  // when asked; returns the registration line the double read.
  std::string Register(std::vector<const char*> lines = {}, bool second_group = false) {
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(server_.ok());
    cp_setPort(server_.port());
    // An empty vector passes a count of 0, which stands for no property lines.
    EXPECT_EQ(cp_Connect(lines.data(), static_cast<int>(lines.size())), 0);
    EXPECT_TRUE(server_.accept());
    EXPECT_EQ(cp_RegisterAttrGroup("A", 3, &kHandleA), 0);
    if (second_group) {
      EXPECT_EQ(cp_RegisterAttrGroup("B", 1, &kHandleB), 0);
    }
    EXPECT_EQ(cp_RegistrationComplete(), 0);
    return server_.readLine();
  }

  // The next request after the double sent the bytes.
  cp_Request* Next(const std::string& bytes) {
    // The bytes may hold several messages. The wait returns the first one that becomes a request
    // and passes over those the library skips, so a test can put refused messages ahead of a valid
    // one. The caller has to free the result.
    EXPECT_TRUE(server_.send(bytes));
    cp_Request* request = nullptr;
    EXPECT_EQ(cp_WaitForRequest(&request), 0);
    return request;
  }

  ServerDouble server_;
};

// Lets a unique_ptr release requests through the library, which allocated them.
struct FreeRequest {
  void operator()(cp_Request* r) const { cp_FreeRequest(r); }
};
using Request = std::unique_ptr<cp_Request, FreeRequest>;

// The property's mere presence counts here: "false" still gives threaded="1". The quote in the
// token shows that it is escaped like any other attribute value.
TEST_F(CpciLibrary, RegistrationLineIsByteExactWithThreadedAndToken) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "tok\"en1\n", 8), 8);
  close(pipe_fds[1]);
  std::string assignment = "CP_LAUNCH_TOKEN_FD=" + std::to_string(pipe_fds[0]);
  // Set ahead of Register, as the library takes the token somewhere between connecting and sending
  // the registration line.
  BSS1_PutEnv(assignment.c_str());
  qtest::TraceCapture trace("ALL");
  std::string line = Register({"CP_MULTITHREADED=false", "OTHER=1"});
  EXPECT_EQ(line,
            "<cpciRegister ver=\"5\" threaded=\"1\" token=\"tok&quot;en1\"><attrGroupList>"
            "<attrGroup name=\"A\" ver=\"3\"/></attrGroupList></cpciRegister>\n");
  EXPECT_FALSE(trace.Has("tok\"en1"));
  // The tail is looked for as well, because the escaped form tok&quot;en1 would slip past a search
  // for the raw token.
  EXPECT_FALSE(trace.Has("en1"));
  // The descriptor was read once and now gives nothing.
  char c;
  // A result of 0 is end of file, which /dev/null gives at once.
  EXPECT_EQ(read(pipe_fds[0], &c, 1), 0);
  close(pipe_fds[0]);
  // Closing wipes the token: a second connection registers without it.
  cp_CloseConnection();
  ASSERT_EQ(cp_Connect(), 0);
  ASSERT_TRUE(server_.accept());
  ASSERT_EQ(cp_RegistrationComplete(), 0);
  // The group list is empty again after the close, while threaded stays although this connect got
  // no property lines.
  EXPECT_EQ(
      server_.readLine(),
      "<cpciRegister ver=\"5\" threaded=\"1\"><attrGroupList></attrGroupList></cpciRegister>\n");
}

TEST(CpciConfigurationProperties, AreTheProcessMapsOwnTexts) {
  gnxhost::ConfigMap& map = gnxhost::ConfigMap::instance();
  map.setConfigurationProperty("CPCI_TEST_PROPERTY", "one");
  const char* value = cp_GetConfigurationProperty("CPCI_TEST_PROPERTY");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "one");
  // Compares the two pointers and not the characters, so a call that returned a fresh copy would
  // fail.
  EXPECT_EQ(value, cp_GetConfigurationProperty("CPCI_TEST_PROPERTY")) << "not copied";
  EXPECT_EQ(cp_GetConfigurationProperty("CPCI_NO_SUCH_PROPERTY"), nullptr);
  EXPECT_EQ(cp_GetSubnodeConfigurationProperty("CPCI_NO_SUCH_PROPERTY", "T", "k"), nullptr);
}

// The order of the groups is left open: each is searched for by itself, and only the start and the
// end of the line are fixed.
TEST_F(CpciLibrary, RegistrationWithoutPropertiesNamesEveryGroupOnce) {
  std::string line = Register({}, true);
  EXPECT_EQ(line.rfind("<cpciRegister ver=\"5\"><attrGroupList>", 0), 0u) << line;
  EXPECT_NE(line.find("<attrGroup name=\"A\" ver=\"3\"/>"), std::string::npos);
  EXPECT_NE(line.find("<attrGroup name=\"B\" ver=\"1\"/>"), std::string::npos);
  // The closing text is 16 + 15 characters and a line feed, 32 in all, so this holds only when it
  // stands at the very end.
  EXPECT_EQ(line.size() - line.rfind("</attrGroupList></cpciRegister>\n"), 32u);
  // The list is closed once the registration has been sent.
  EXPECT_EQ(cp_RegisterAttrGroup("C", 1, &kHandleA), CP_WRONG_STATE);
}

// Both sources go through the same check: 0, a negative number, 65536 (one above the highest port)
// and digits followed by letters are all refused. The trace texts are matched literally, so a
// change of wording in the library has to be made here too.
TEST_F(CpciLibrary, PortComesFromTheEnvironmentOrAPropertyLineAndMustBeAPort) {
  struct Case {
    const char* env;
    const char* line;
    int result;
    const char* trace;
  } cases[] = {
      {nullptr, nullptr, CP_NO_PORT, "CP_PORT not found in the environment"},
      {nullptr, "X=1", CP_NO_PORT, "CP_PORT not found in the proerties list"},
      {"0", nullptr, CP_NO_PORT, "is not a port"},
      {"65536", nullptr, CP_NO_PORT, "is not a port"},
      {"12ab", nullptr, CP_NO_PORT, "is not a port"},
      {nullptr, "CP_PORT=-3", CP_NO_PORT, "is not a port"},
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ERROR");
    // Drops the port an earlier test set, so that the environment or the property line decides.
    cp_setPort(-1);
    if (c.env)
      setenv("CP_PORT", c.env, 1);
    else
      unsetenv("CP_PORT");
    // With a null line the array goes unused and the call without arguments is made.
    const char* lines[] = {c.line};
    int got = c.line ? cp_Connect(lines, 1) : cp_Connect();
    EXPECT_EQ(got, c.result) << (c.env ? c.env : "") << (c.line ? c.line : "");
    EXPECT_TRUE(trace.Has(c.trace)) << c.trace;
  }
}

TEST_F(CpciLibrary, PortOfAPropertyLineConnects) {
  ASSERT_TRUE(server_.ok());
  cp_setPort(-1);
  unsetenv("CP_PORT");
  // A named string, because the array below keeps a pointer into it during the call.
  std::string line = "CP_PORT=" + std::to_string(server_.port());
  const char* lines[] = {"AGENT_BIN_DIR=/x", line.c_str()};
  EXPECT_EQ(cp_Connect(lines, 2), 0);
  EXPECT_TRUE(server_.accept());
  // Connecting alone does not reach the registered state; that takes the registration line.
  EXPECT_EQ(cpci::ConnectionState(), OPEN_SOCKET_STATE);
}

// Two of the four filters are dropped, one for its empty name and one for its empty value. The
// list therefore links FAMUUID directly to B and ends there.
TEST_F(CpciLibrary, DataRequestBecomesAPendingRequestWithItsFilters) {
  Register();
  Request r(Next(DataRequest(
      "41", "A", "9", {{"FAMUUID", "f1", "EQ"}, {"", "no name"}, {"no value", ""}, {"B", "2"}},
      "node:1")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, CP_COLLECTDATA);
  EXPECT_EQ(r->handle, &kHandleA);
  EXPECT_STREQ(r->id, "41");
  EXPECT_STREQ(r->requestStartedID, "9");
  EXPECT_STREQ(r->subnode, "node:1");
  ASSERT_NE(r->requestInfo, nullptr);
  EXPECT_STREQ(r->requestInfo->name, "FAMUUID");
  EXPECT_STREQ(r->requestInfo->value, "f1");
  EXPECT_STREQ(r->requestInfo->op, "EQ");
  // The request names no logical operator, and its absence shows as null, not as an empty text.
  EXPECT_EQ(r->requestInfo->logOp, nullptr);
  ASSERT_NE(r->requestInfo->next, nullptr);
  EXPECT_STREQ(r->requestInfo->next->name, "B");
  EXPECT_EQ(r->requestInfo->next->next, nullptr);
}

// Seven messages that must be skipped come before task 5, all in one send, and the single wait has
// to pass over them. The line feed inside "<broken" does not end that message, so its two lines
// are taken as one.
TEST_F(CpciLibrary, UnregisteredGroupsAndUnknownMessagesAreSkipped) {
  Register();
  qtest::TraceCapture trace("ALL");
  Request r(Next(DataRequest("1", "Nope", "7", {{"F1", "1"}}) +
                 cpci_double::StopRequestInfo("Nope", "3", "true") +
                 cpci_double::StartRequestInfo("Nope", "4", {{"F2", "2"}}) +
                 "<whatever><requestInfo name=\"F3\" value=\"3\"/></whatever>\n" + "<broken\n>\n" +
                 "<dataRequest requestStartedID=\"1\"><attrGroup name=\"A\"/></dataRequest>\n" +
                 "<taskRequest><task command=\"c\"/></taskRequest>\n" +
                 cpci_double::TaskRequest("5", "go")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, CP_EXECUTETASK);
  EXPECT_STREQ(r->id, "5");
  EXPECT_EQ(r->requestInfo, nullptr) << "the filters of skipped messages are dropped with them";
  EXPECT_TRUE(trace.Has("Requested attribute group was not registered for!!!"));
  // The two are the stop and the start notice; the data request for the same group has the text
  // checked above.
  EXPECT_EQ(trace.Count("Requested attribute group <Nope> was not registered!!!"), 2);
  EXPECT_TRUE(trace.Has("Unrecognized request type"));
  EXPECT_TRUE(trace.Has("Data request without id ignored"));
  EXPECT_TRUE(trace.Has("Task request without id ignored"));
  // A request for an unregistered group never becomes pending, so it cannot be answered.
  EXPECT_EQ(cp_SendData("1"), CP_NOT_PENDING);
}

// A multithreaded client's worker adds rows to request 7 while the server names 7 again:
// the repeat is refused and the rows the worker adds all reach the one response.
TEST_F(CpciLibrary, ARepeatedPendingIdIsRefusedWhileItsWorkerAddsRows) {
  Register({"CP_MULTITHREADED=1"});
  Request first(Next(DataRequest("7", "A")));
  ASSERT_EQ(first->type, CP_COLLECTDATA);
  constexpr int kRows = 3000;
  std::atomic<int> added{0};
  std::thread worker([&] {
    std::string value(300, 'w');
    const char* row[] = {value.c_str()};
    // Counts the rows that were accepted, so a single refusal shows in the total.
    for (int i = 0; i < kRows; ++i)
      if (cp_SetAttributeValues(row, 1, "7") == 0) ++added;
  });
  qtest::TraceCapture trace("ERROR");
  // Both requests go in one send while the worker is likely still adding. The wait returns 8 only
  // because the repeated 7 is passed over.
  Request next(Next(DataRequest("7", "A", "9") + DataRequest("8", "A")));
  worker.join();
  ASSERT_TRUE(next);
  EXPECT_STREQ(next->id, "8") << "the repeat of 7 is not handed out";
  EXPECT_TRUE(trace.Has("Request 7 is pending already: the repeat is ignored"));
  EXPECT_EQ(added.load(), kRows);
  EXPECT_EQ(cp_SendData("7"), 0);
  // A row takes 327 characters with its markup, so the line is near a megabyte and gets a longer
  // wait.
  std::string line = server_.readLine(10000);
  size_t rows = 0;
  for (size_t at = line.find("<in>"); at != std::string::npos; at = line.find("<in>", at + 1))
    ++rows;
  // Had the repeat replaced the pending response, the rows added before it would be missing here.
  EXPECT_EQ(rows, static_cast<size_t>(kRows));
  EXPECT_EQ(line.rfind("<dataResponse id=\"7\">", 0), 0u);
  EXPECT_EQ(cp_SendData("7"), CP_NOT_PENDING) << "answered once";
  EXPECT_EQ(cp_SendData("8"), 0);
}

// Data request 1 and task 2 fill the cap of two together, so 3 and 4 are refused whichever kind
// they are, while start notice 5 passes.
TEST_F(CpciLibrary, RequestsBeyondThePendingCapAreRefusedUntilOneIsAnswered) {
  BSS1_PutEnv("GNX_CPCI_MAX_PENDING=2");
  Register();
  qtest::TraceCapture trace("ERROR");
  Request one(Next(DataRequest("1", "A")));
  Request two(Next(cpci_double::TaskRequest("2", "go")));
  Request after(Next(DataRequest("3", "A") + cpci_double::TaskRequest("4", "go") +
                     cpci_double::StartRequestInfo("A", "5")));
  EXPECT_EQ(after->type, CP_STARTREQUESTINFO) << "notices are not pending requests";
  EXPECT_TRUE(trace.Has("2 requests are pending (GNX_CPCI_MAX_PENDING): request 3 is ignored"));
  EXPECT_TRUE(trace.Has("request 4 is ignored"));
  EXPECT_EQ(cp_SendData("3"), CP_NOT_PENDING);
  // Answering the task frees a place that a data request can take.
  EXPECT_EQ(cp_SendTaskRC(0, "2"), 0);
  // A refused request is not kept for later: 3 becomes pending only because the server sends it
  // again.
  Request again(Next(DataRequest("3", "A")));
  EXPECT_STREQ(again->id, "3");
  EXPECT_EQ(cp_SendData("1"), 0);
  EXPECT_EQ(cp_SendData("3"), 0);
}

// Any text other than "true" reads as 0, the empty one included.
TEST_F(CpciLibrary, StopNoticeReadsShuttingDownOnlyFromTrueInAnyCase) {
  Register();
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{"TRUE", 1}, {"true", 1}, {"tRuE", 1}, {"false", 0}, {"", 0}, {"yes", 0}};
  for (const Case& c : cases) {
    Request r(Next(cpci_double::StopRequestInfo("A", "8", c.value)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, CP_STOPREQUESTINFO) << c.value;
    EXPECT_EQ(r->handle, &kHandleA);
    EXPECT_STREQ(r->requestStartedID, "8");
    EXPECT_EQ(r->shuttingDown, c.expected) << c.value;
  }
  Request start(Next(cpci_double::StartRequestInfo("A", "8", {{"CONCAT", "c"}})));
  EXPECT_EQ(start->type, CP_STARTREQUESTINFO);
  EXPECT_STREQ(start->requestInfo->value, "c");
  Request end(Next(cpci_double::Shutdown()));
  EXPECT_EQ(end->type, CP_SHUTDOWN);
  server_.closeClient();
  // Nothing is sent this time. The closed connection itself is reported as a shutdown with result
  // 0, so a client's loop ends the same way as after the server's own message.
  Request lost(Next(""));
  EXPECT_EQ(lost->type, CP_SHUTDOWN);
}

// A null value becomes an empty one and keeps its place in the row. The rows may differ in length,
// here three values and two, and the line feed goes out as a reference, so the response stays on
// one line.
TEST_F(CpciLibrary, DataResponsesCarryEscapedRowsAndEndTheRequest) {
  Register();
  Request r(Next(DataRequest("7", "A")));
  const char* row1[] = {"plain", nullptr, "a\nb"};
  const char* row2[] = {"\"\"\"", "<&'>"};
  EXPECT_EQ(cp_SetAttributeValues(row1, 3, "7"), 0);
  EXPECT_EQ(cp_SetAttributeValues(row2, 2, "7"), 0);
  EXPECT_EQ(cp_SendData("7"), 0);
  EXPECT_EQ(server_.readLine(),
            "<dataResponse id=\"7\"><attrGroup name=\"A\">"
            "<in><al><a v=\"plain\"/><a v=\"\"/><a v=\"a&#10;b\"/></al></in>"
            "<in><al><a v=\"&quot;&quot;&quot;\"/><a v=\"&lt;&amp;&apos;&gt;\"/></al></in>"
            "</attrGroup></dataResponse>\n");
  EXPECT_EQ(cp_SendData("7"), CP_NOT_PENDING);
  // Sending ends the request for every later call, so rows for an answered id are refused too.
  EXPECT_EQ(cp_SetAttributeValues(row1, 3, "7"), CP_NOT_PENDING);
}

TEST_F(CpciLibrary, EmptyResponsesErrorsEventsAndTaskResults) {
  Register();
  Request a(Next(DataRequest("1", "A")));
  EXPECT_EQ(cp_SendData("1"), 0);
  // A response without rows still names its group.
  EXPECT_EQ(server_.readLine(),
            "<dataResponse id=\"1\"><attrGroup name=\"A\"></attrGroup></dataResponse>\n");
  Request b(Next(DataRequest("2", "A")));
  const char* row[] = {"dropped"};
  EXPECT_EQ(cp_SetAttributeValues(row, 1, "2"), 0);
  // An error discards the rows added so far: "dropped" does not appear in the line below.
  EXPECT_EQ(cp_SendError(6, "2"), 0);
  EXPECT_EQ(server_.readLine(),
            "<dataResponse id=\"2\"><attrGroup name=\"A\"><error "
            "rc=\"6\"/></attrGroup></dataResponse>\n");
  EXPECT_EQ(cp_SendError(6, "2"), CP_NOT_PENDING);

  const char* event[] = {"e&1"};
  // Events belong to no request. The group is found by its handle alone, which is why B, not
  // registered in this test, is refused further down.
  EXPECT_EQ(cp_SendEventData(event, 1, &kHandleA), 0);
  EXPECT_EQ(server_.readLine(),
            "<pureEvent><attrGroup name=\"A\"><in><al><a "
            "v=\"e&amp;1\"/></al></in></attrGroup></pureEvent>\n");
  EXPECT_EQ(cp_SendEventData(event, 1, &kHandleA, "s\"1"), 0);
  EXPECT_EQ(server_.readLine(),
            "<pureEvent subnode=\"s&quot;1\"><attrGroup name=\"A\"><in><al><a "
            "v=\"e&amp;1\"/></al></in></attrGroup></pureEvent>\n");
  EXPECT_EQ(cp_SendEventError(3, &kHandleA), 0);
  EXPECT_EQ(server_.readLine(),
            "<pureEvent><attrGroup name=\"A\"><error rc=\"3\"/></attrGroup></pureEvent>\n");
  EXPECT_EQ(cp_SendEventError(3, &kHandleA, "n"), 0);
  EXPECT_EQ(
      server_.readLine(),
      "<pureEvent subnode=\"n\"><attrGroup name=\"A\"><error rc=\"3\"/></attrGroup></pureEvent>\n");
  EXPECT_EQ(cp_SendEventData(event, 1, &kHandleB), CP_UNKNOWN_HANDLE);
  EXPECT_EQ(cp_SendEventError(3, &kHandleB), CP_UNKNOWN_HANDLE);

  Request t(Next(cpci_double::TaskRequest("t1", "restart <x>", "ann")));
  EXPECT_EQ(t->type, CP_EXECUTETASK);
  EXPECT_STREQ(t->command, "restart <x>");
  EXPECT_STREQ(t->user, "ann");
  // Outputs and instances are paired by position. A null instance leaves out the inst attribute,
  // while a null output still writes value="".
  const char* instances[] = {"i1", nullptr};
  const char* outputs[] = {"out\"1", nullptr};
  EXPECT_EQ(cp_SendTaskRC(4, "t1", instances, 2, outputs, 2), 0);
  EXPECT_EQ(server_.readLine(),
            "<taskResponse id=\"t1\" rc=\"4\"><output value=\"out&quot;1\" inst=\"i1\"/>"
            "<output value=\"\"/></taskResponse>\n");
  EXPECT_EQ(cp_SendTaskRC(0, "t1"), CP_NOT_PENDING);
  Request t2(Next(cpci_double::TaskRequest("t2", "x")));
  EXPECT_EQ(cp_SendTaskRC(0, "t2"), 0);
  // Without outputs the element closes itself.
  EXPECT_EQ(server_.readLine(), "<taskResponse id=\"t2\" rc=\"0\"/>\n");
}

// 5000 quotes become 30000 characters, while AppendRow asks for only 640 + 5000 + 18 = 5658 beyond
// what the buffer holds. The buffer therefore has to grow during the append without losing text.
TEST_F(CpciLibrary, ValuesOfOnlyQuotesAreEscapedSixCharactersPerQuote) {
  Register();
  Request r(Next(DataRequest("3", "A")));
  std::string quotes(5000, '"');
  const char* row[] = {quotes.c_str()};
  EXPECT_EQ(cp_SetAttributeValues(row, 1, "3"), 0);
  EXPECT_EQ(cp_SendData("3"), 0);
  std::string line = server_.readLine();
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "&quot;";
  EXPECT_NE(line.find("<a v=\"" + expected + "\"/>"), std::string::npos);
}

// Walks the library from closed through open to registered and compares the results of the calls
// in each state.
TEST_F(CpciLibrary, ResultsInEveryWrongState) {
  const char* row[] = {"v"};
  // Leaves out the two registering calls, which would succeed on an open connection and move it on
  // before the others ran.
  auto serving = [&]() {
    return std::vector<int>{cp_SetAttributeValues(row, 1, "1"),
                            cp_SendData("1"),
                            cp_SendError(1, "1"),
                            cp_SendEventData(row, 1, &kHandleA),
                            cp_SendEventError(1, &kHandleA),
                            cp_SendTaskRC(0, "1")};
  };
  auto calls = [&]() {
    // A braced list is evaluated from left to right, so the registration is complete before the
    // six serving calls run. The order of the entries matters.
    return std::vector<int>{cp_RegisterAttrGroup("Z", 1, &kHandleA),
                            cp_RegistrationComplete(),
                            cp_SetAttributeValues(row, 1, "1"),
                            cp_SendData("1"),
                            cp_SendError(1, "1"),
                            cp_SendEventData(row, 1, &kHandleA),
                            cp_SendEventError(1, &kHandleA),
                            cp_SendTaskRC(0, "1")};
  };
  constexpr int W = CP_WRONG_STATE;
  EXPECT_EQ(calls(), (std::vector<int>{W, W, W, W, W, W, W, W})) << "closed";
  cp_Request* request = nullptr;
  EXPECT_EQ(cp_WaitForRequest(&request), W);
  // A request is handed out even with the wrong-state result, and it has to be freed like any
  // other.
  ASSERT_NE(request, nullptr);
  cp_FreeRequest(request);

  ASSERT_TRUE(server_.ok());
  cp_setPort(server_.port());
  ASSERT_EQ(cp_Connect(), 0);
  ASSERT_TRUE(server_.accept());
  EXPECT_EQ(cp_WaitForRequest(&request), W);
  cp_FreeRequest(request);
  EXPECT_EQ(serving(), (std::vector<int>{W, W, W, W, W, W})) << "open";
  std::vector<int> open = calls();  // registers Z and sends the registration first
  // Z was registered under &kHandleA, so the two event calls succeed; the four calls that name an
  // id find nothing pending.
  EXPECT_EQ(open, (std::vector<int>{0, 0, CP_NOT_PENDING, CP_NOT_PENDING, CP_NOT_PENDING, 0, 0,
                                    CP_NOT_PENDING}));
  EXPECT_EQ(cp_SetAttributeValues(row, 1, "1"), CP_NOT_PENDING);
  // On the second run only the two registering calls are in the wrong state.
  EXPECT_EQ(calls(), (std::vector<int>{W, W, CP_NOT_PENDING, CP_NOT_PENDING, CP_NOT_PENDING, 0, 0,
                                       CP_NOT_PENDING}))
      << "registered";
}

// 10 and -5 are raised to the floor, 1000 is in range and kept, and "junk" is no number, so the
// default 4096 applies.
TEST_F(CpciLibrary, InitialSizeBelowTheFloorGivesCapacity256) {
  struct Case {
    const char* value;
    int32_t capacity;
  } cases[] = {{"10", 256}, {"-5", 256}, {"1000", 1000}, {"junk", 4096}};
  for (const Case& c : cases) {
    // Each round has its own server and connection, so the new value meets a freshly built
    // response.
    ServerDouble server;
    BSS1_PutEnv((std::string("GNX_CPCI_INITIAL_SIZE=") + c.value).c_str());
    cp_setPort(server.port());
    ASSERT_EQ(cp_Connect(), 0);
    ASSERT_TRUE(server.accept());
    ASSERT_EQ(cp_RegisterAttrGroup("A", 1, &kHandleA), 0);
    ASSERT_EQ(cp_RegistrationComplete(), 0);
    ASSERT_TRUE(server.send(DataRequest("5", "A")));
    cp_Request* request = nullptr;
    ASSERT_EQ(cp_WaitForRequest(&request), 0);
    // Freeing the request does not end it: its response stays pending under the id, and the next
    // line can still measure it.
    cp_FreeRequest(request);
    EXPECT_EQ(cpci::PendingResponseCapacity("5"), c.capacity) << c.value;
    cp_CloseConnection();
  }
}

// Each event carries 1 MiB that nobody reads. Once the socket buffers are full, a write runs into
// its one-second limit, and the loop stops at that first failure or after 64 events.
TEST_F(CpciLibrary, AServerThatStopsReadingGivesMinusFive) {
  BSS1_PutEnv("GNX_CPCI_MESSAGE_TIMEOUT=1");
  ASSERT_TRUE(server_.ok());
  cp_setPort(server_.port());
  ASSERT_EQ(cp_Connect(), 0);
  ASSERT_TRUE(server_.accept(5000, 4096));
  ASSERT_EQ(cp_RegisterAttrGroup("A", 1, &kHandleA), 0);
  ASSERT_EQ(cp_RegistrationComplete(), 0);
  std::string big(1 << 20, 'v');
  const char* row[] = {big.c_str()};
  int rc = 0;
  for (int i = 0; i < 64 && rc == 0; ++i) rc = cp_SendEventData(row, 1, &kHandleA);
  EXPECT_EQ(rc, CP_WRITE_FAILED);
}

// Each thread fills and sends its own response on the shared connection. Any mixing of two
// responses would show as a line that differs from the expected text.
TEST_F(CpciLibrary, EightThreadsAnsweringAtOnceWriteOnlyWholeResponses) {
  Register({"CP_MULTITHREADED=1"});
  constexpr int kThreads = 8;
  constexpr int kRows = 200;
  std::string requests;
  for (int i = 0; i < kThreads; ++i) requests += DataRequest(std::to_string(100 + i), "A");
  ASSERT_TRUE(server_.send(requests));
  std::vector<std::string> ids;
  for (int i = 0; i < kThreads; ++i) {
    cp_Request* request = nullptr;
    ASSERT_EQ(cp_WaitForRequest(&request), 0);
    // Copied into a string because the id belongs to the request freed on the next line.
    ids.push_back(request->id);
    cp_FreeRequest(request);
  }
  std::vector<std::thread> threads;
  for (const std::string& id : ids)
    threads.emplace_back([id] {
      // Ids 100 to 107 give the letters w, x, y, z, a, b, c and d (100 % 26 is 22), so a row that
      // strayed into another response can be recognized.
      std::string value(300, 'a' + static_cast<char>(std::stoi(id) % 26));
      const char* row[] = {id.c_str(), value.c_str()};
      for (int r = 0; r < kRows; ++r) cp_SetAttributeValues(row, 2, id.c_str());
      cp_SendData(id.c_str());
    });
  std::vector<std::string> lines;
  // The lines are read before the join, since a thread whose write waits for the reader could not
  // finish otherwise.
  for (int i = 0; i < kThreads; ++i) lines.push_back(server_.readLine(10000));
  for (std::thread& t : threads) t.join();
  // The responses arrive in whatever order the threads finish. All ids have three digits, so
  // sorting as text puts them in numeric order.
  std::sort(lines.begin(), lines.end());
  for (int i = 0; i < kThreads; ++i) {
    std::string id = std::to_string(100 + i);
    std::string value(300, 'a' + static_cast<char>((100 + i) % 26));
    std::string expected = "<dataResponse id=\"" + id + "\"><attrGroup name=\"A\">";
    for (int r = 0; r < kRows; ++r)
      expected += "<in><al><a v=\"" + id + "\"/><a v=\"" + value + "\"/></al></in>";
    expected += "</attrGroup></dataResponse>\n";
    EXPECT_EQ(lines[i], expected) << "response " << id;
  }
}

// The percentage is added to the capacity asked for: 1000 at 50 gives 1500. A negative one counts
// as 0.
TEST(StringBufferGrowth, EnsureCapacityAddsTheGrowthPercentage) {
  struct Case {
    int32_t percent;
    int32_t capacity;
  } cases[] = {{0, 1000}, {100, 2000}, {50, 1500}, {-20, 1000}};
  for (const Case& c : cases) {
    gnxhost::StringBuffer buffer(10);
    buffer.setGrowthPercentage(c.percent);
    buffer.ensureCapacity(1000);
    EXPECT_EQ(buffer.capacity(), c.capacity) << c.percent;
    // A smaller demand leaves the capacity alone; it neither shrinks the buffer nor adds the
    // percentage again.
    buffer.ensureCapacity(900);
    EXPECT_EQ(buffer.capacity(), c.capacity) << c.percent;
  }
  gnxhost::StringBuffer huge(1);
  huge.setGrowthPercentage(100);
  EXPECT_EQ(huge.growthPercentage(), 100);
}

}  // namespace
