// The API provider end to end: hand-written request fixtures sent by socat over UDP and
// TCP, the test's own sockets (pieces, other senders, hostile partners), and the API
// client library's dp_ calls.
#include "api_server_fixture.h"
#include "qavclient/qavclient.h"

namespace {

using namespace qapi;

TEST_F(ApiServerTest, FixtureRequestsOverUdpAndTcpGetTheirReplyBytes) {
  ASSERT_EQ(qtest::RunProgram({"socat", "-V"}, "", 30).has_value(), true)
      << "socat is needed (scripts/packages.txt)";
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "UDP");
    EXPECT_EQ(Socat("begin_input.req", tcp), "0 " + start_ + "#;");
    EXPECT_EQ(Socat("wrong_tag.req", tcp), "") << "a wrong tag is answered by nothing";
    EXPECT_EQ(Socat("unknown_application.req", tcp), "51 " + start_);
    EXPECT_EQ(Socat("unknown_table.req", tcp), "52 " + start_);
  }
  EXPECT_EQ(Socat("send_data_first.req", false), "13 " + start_) << "no session";
  EXPECT_EQ(Socat("send_data_first.req", true), "13 " + start_);
}

TEST_F(ApiServerTest, UdpPartnerSendsRowsInSamplesAndEndsItsInput) {
  Partner partner(SOCK_DGRAM, "127.0.0.2");
  EXPECT_EQ(partner.Ask(Request("BGNINP", "ORDERS ROWS ")), "0 " + start_ + "#;");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.table == "ROWS" && c.status == 1; }));
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "a;1;\nb;2;\n")), "0 " + start_);
  ASSERT_TRUE(HasRow("b"));
  EXPECT_EQ(partner.Ask(Request("BGNROW", "")), "0 " + start_);
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "c;3;\nd;4;\n")), "0 " + start_);
  EXPECT_EQ(partner.Ask(Request("ENDROW", "")), "0 " + start_);
  ASSERT_TRUE(HasRow("d")) << "the sample's last row goes with its end";
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "!!!!!!!!")), "0 " + start_) << "no row";
  // Inside a sample each row waits for the next: of three lines two go during the request
  // and the third when the sample ends.
  EXPECT_EQ(partner.Ask(Request("BGNROW", "")), "0 " + start_);
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "e;5;\n")), "0 " + start_);
  ASSERT_TRUE(HasRow("e")) << "the sample's first row goes at once";
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "f;6;\ng;7;\nh;8;\n")), "0 " + start_);
  ASSERT_TRUE(HasRow("g"));
  EXPECT_FALSE(HasRow("h", 1)) << "the third row is pending";
  EXPECT_EQ(partner.Ask(Request("ENDROW", "")), "0 " + start_);
  ASSERT_TRUE(HasRow("h"));
  EXPECT_EQ(partner.Ask(Request("RESULT", "4711;text;")), "85 " + start_);
  EXPECT_EQ(partner.Ask(Request("BGNINP", "ORDERS ROWS ")), "13 " + start_);
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_EQ(partner.Ask(Request("ENDINP", ""), 20000), "0 " + start_);
  EXPECT_TRUE(WaitFor([](const Call& c) { return c.table == "ROWS" && c.status == 0; }, 20));
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "z;9;\n")), "13 " + start_)
      << "after its end of input the partner starts again with BGNINP";
}

TEST_F(ApiServerTest, PiecesOfOneSenderJoinAndAnotherSenderStaysApart) {
  Partner a(SOCK_DGRAM, "127.0.0.3");
  Partner b(SOCK_DGRAM, "127.0.0.4");
  ASSERT_EQ(a.Ask(Request("BGNINP", "ORDERS ROWS ")), "0 " + start_ + "#;");
  std::string rows = "QAVPAPI300SNDDTA";
  for (int i = 0; rows.size() < 600; ++i) rows += "p" + std::to_string(i) + ";1;\n";
  a.Send(rows);
  EXPECT_EQ(b.Ask(Request("SNDDTA", "x;1;\n")), "13 " + start_) << "b is a partner of its own";
  EXPECT_EQ(a.Ask("last;9;\n!!!!!!!!"), "0 " + start_) << "a's pieces make one request";
  ASSERT_TRUE(HasRow("last"));
  EXPECT_EQ(RowNames().front(), "p0");
  // A piece never completed is taken as it stands after 3 s.
  a.Send(rows.substr(0, 520) + "\nlone;1;");
  EXPECT_EQ(a.Receive(6000), "0 " + start_);
  EXPECT_TRUE(HasRow("lone"));
}

TEST_F(ApiServerTest, TcpSessionThroughTheClientLibrary) {
  ASSERT_EQ(BSS1_PutEnv("QAVP_API_DPAPI_HOST=127.0.0.1"), 0);
  setenv("QAVP_API_DPAPI_HOST", "127.0.0.1", 1);
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "UDP");
    int status = -1;
    DP_API_Handle* handle = dp_AllocateHandle(&status);
    ASSERT_NE(handle, nullptr);
    if (tcp) ASSERT_EQ(dp_OpenSession(handle, &status), 1) << status;
    ASSERT_EQ(dp_BeginInput(handle, "ORDERS", "ROWS", &status), 1) << status;
    std::string prefix = tcp ? "t" : "u";
    auto row = [&](const std::string& name) {
      char* user = nullptr;
      ASSERT_EQ(dp_AllocateBuffer(handle, &user, 0, &status), 1);
      ASSERT_EQ(dp_FormatBufferData(user, name.data(), static_cast<int>(name.size()), 0, &status),
                1);
      ASSERT_EQ(dp_FormatBufferData(user, "7", 1, 0, &status), 1);
      ASSERT_EQ(dp_InputData(user, &status), 1) << status;
      dp_FreeBuffer(user, &status);
    };
    row(prefix + "1");
    ASSERT_TRUE(HasRow(prefix + "1")) << "the client learned the delimiter ';'";
    ASSERT_EQ(dp_BeginSample(handle, &status), 1) << status;
    row(prefix + "2");
    row(prefix + "3");
    ASSERT_EQ(dp_EndSample(handle, &status), 1) << status;
    ASSERT_TRUE(HasRow(prefix + "3"));
    ASSERT_EQ(dp_EndInput(handle, &status), 1) << status;
    if (tcp) dp_CloseSession(handle, &status);
    dp_FreeHandle(handle, &status);
  }
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"u1", "u2", "u3", "t1", "t2", "t3"}));
}

// The partner's API source with an open TCP session.
SourceEntry* TcpPartnerSource() {
  DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_APIS);
  for (IOEntry* io = anchor->pFirstBaseIO; io != nullptr; io = io->pNextOfType)
    if (io->TCPconnection != 0 && io->FlowEnable != 0 && io->pSSE != nullptr) return io->pSSE;
  return nullptr;
}

TEST_F(ApiServerTest, TcpSessionRequestsAcceptOptionsAndASecondBeginInput) {
  Partner partner(SOCK_STREAM, "127.0.0.11");
  ASSERT_TRUE(partner.connected());
  EXPECT_EQ(partner.Ask(Request("SETSRC", "Feeder ")), "0 " + start_)
      << "a known partner may name its source before its begin input";
  EXPECT_EQ(partner.Ask(Request("BGNINP", "ORDERS ROWS ")), "0 " + start_ + "#;");
  SourceEntry* source = TcpPartnerSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(partner.Ask(Request("SETSRC", "Other ")), "13 " + start_) << "input has begun";
  struct Accept {
    std::string parameters;
    int enable;
    int wait;
  } accepts[] = {{"7;30;", 0, -1}, {"1;0;", 1, 60}, {"2;-5;", 2, -1}, {"1;45;", 1, 45}};
  for (const Accept& a : accepts) {
    EXPECT_EQ(partner.Ask(Request("ACCREQ", a.parameters)), "0 " + start_);
    EXPECT_EQ(source->APIacceptEnabled, a.enable) << a.parameters;
    EXPECT_EQ(source->APIreplyWait, a.wait) << a.parameters;
  }
  EXPECT_EQ(partner.Ask(Request("CNCREQ", "123;")), "85 " + start_);
  EXPECT_EQ(partner.Ask(Request("RTNDTA", "123")), "93 " + start_) << "no row";
  EXPECT_EQ(partner.Ask(Request("CLRPRD", "")), "0 " + start_);
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "k;1;\n")), "0 " + start_);
  ASSERT_TRUE(HasRow("k"));
  EXPECT_EQ(partner.Ask(Request("ENDINP", ""), 20000), "0 " + start_);
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "lost;1;\n")), "13 " + start_) << "Connected again";
  EXPECT_EQ(partner.Ask(Request("BGNINP", "ORDERS ROWS ")), "0 " + start_ + "#;")
      << "the dynamic source was given back and joins the table again";
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "again;1;\n")), "0 " + start_);
  EXPECT_TRUE(HasRow("again"));
}

TEST_F(ApiServerTest, ATcpPartnerWithTooManyWrongTagsIsReset) {
  Partner partner(SOCK_STREAM, "127.0.0.12");
  ASSERT_TRUE(partner.connected());
  // Each request a read of its own: the server answers none of them.
  auto wrongTags = [&](int count) {
    for (int i = 0; i < count; ++i) {
      partner.Send("QAVPAPI999SNDDTA");
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  };
  wrongTags(60);
  EXPECT_FALSE(partner.ClosedWithin(200)) << "60 rejected requests are borne";
  wrongTags(60);
  EXPECT_TRUE(partner.ClosedWithin(5000)) << "beyond 100 the session is closed";
}

TEST_F(ApiServerTest, HostilePartnersHoldNoOne) {
  // Silent: a connection that sends nothing.
  Partner silent(SOCK_STREAM, "127.0.0.5");
  ASSERT_TRUE(silent.connected());
  // Trickling: a TCP request a byte at a time.
  Partner trickle(SOCK_STREAM, "127.0.0.6");
  ASSERT_TRUE(trickle.connected());
  std::string begin = Request("BGNINP", "ORDERS ROWS ");
  for (size_t i = 0; i < 12; ++i) {
    trickle.Send(begin.substr(i, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Flooding: datagrams of garbage and of wrong tags from one sender.
  Partner flood(SOCK_DGRAM, "127.0.0.7");
  for (int i = 0; i < 2000; ++i) flood.Send(i % 2 ? std::string(900, 'f') : "QAVPAPI999BGNINP");
  // Oversized: 300 KB over TCP without an end mark.
  Partner big(SOCK_STREAM, "127.0.0.8");
  ASSERT_TRUE(big.connected());
  std::string huge = "QAVPAPI300SNDDTA" + std::string(300000, 'z');
  big.Send(huge);
  // Forged: another port of a partner's address sends rows for its session.
  Partner owner(SOCK_DGRAM, "127.0.0.9");
  Partner forger(SOCK_DGRAM, "127.0.0.9");
  // The kernel drops datagrams of a full socket buffer: the owner asks again after a
  // silent second, as the client library does after its wait.
  auto begun = Clock::now();
  std::string answer;
  for (int attempt = 0; attempt < 5 && answer.empty(); ++attempt)
    answer = owner.Ask(Request("BGNINP", "ORDERS ROWS "), 1000);
  EXPECT_EQ(answer, "0 " + start_ + "#;");
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(5)) << "served beside the others";
  EXPECT_EQ(forger.Ask(Request("SNDDTA", "forged;1;\n")), "13 " + start_);
  EXPECT_EQ(owner.Ask(Request("SNDDTA", "owned;1;\n")), "0 " + start_);
  ASSERT_TRUE(HasRow("owned"));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"owned"})) << "the forged row went nowhere";
  // Its own open piece joins what it sends next until the piece is due after 3 s.
  answer.clear();
  for (int attempt = 0; attempt < 6 && answer.empty(); ++attempt)
    answer = flood.Ask(Request("BGNINP", "ORDERS ROWS "), 1000);
  EXPECT_EQ(answer, "0 " + start_ + "#;")
      << "the flooding sender itself is served once it speaks the protocol";
}

// An ASFS provider runs the API server beside the socket server (and its file servers).
TEST(AsfsProvider, StartsTheApiAndTheSocketServer) {
  ASSERT_TRUE(qsock::TheSandbox().error.empty()) << qsock::TheSandbox().error;
  QAV0_InitializeProductSpec(nullptr, 1);
  std::string work = qtest::NamedDirectory("work", true);
  ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str()), 0);
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_ASFS), 0);
  const std::string orders =
      "//APPL ORDERS\n//NAME ROWS E 2\n//SOURCE API\n//ATTRIBUTES ';'\nName D 32\n"
      "Value C 999999\n";
  EXPECT_EQ(QAVP_LoadMetafile(handle, orders.c_str(), static_cast<int>(orders.size() + 1)), 0);
  auto listens = [](int port) {
    for (int i = 0; i < 100; ++i) {
      int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  EXPECT_TRUE(listens(7600)) << "the API server";
  EXPECT_TRUE(listens(7500)) << "the socket server";
  Partner partner(SOCK_DGRAM, "127.0.0.2");
  std::string start = std::to_string(QAVP_GetMainDPanchor(QAVP_DP_ASFS)->StartTime);
  EXPECT_EQ(partner.Ask(Request("BGNINP", "ORDERS ROWS ")), "0 " + start + "#;");
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
}

}  // namespace
