// Query-string requests without a server: the action table (exact names), the parameters
// read into a definition (names in any case, in their order) and their limits, and the
// pages of a refused action or request.
#include "qsoap/query_request.h"

#include <gtest/gtest.h>

#include <string>

#include "qsoap/hub.h"
#include "recording_request.h"

namespace {

// Turns query strings into request definitions and pages without a network. Read builds an
// in-memory GET, parses its query and keeps both the returned status and the filled definition, so
// one object carries a whole case. The tests of refusals go through WSQL_ParseRequest with a hub
// instead, and look at its return value and at what the recording request caught.
struct Read {
  soaptest::RecordingRequest http;
  WSQL_RequestDef def;
  int status;
  explicit Read(const std::string& query) : http("GET", "/soap/", query) {
    http.parseQueryString();
    status = wsql::ReadQueryRequest(&http, &def);
  }
};

TEST(QueryRequest, ParametersIntoTheDefinition) {
  Read read(
      "action=start&TABLE=APP.T&Column=NAME&column=N&filter1=A;EQ;1&AFILTER2=B;GE;2&targets=N1"
      "&parma=X;y&name=SIT&history=yes&results=Parse&thrunode=HUB&sql=SELECT%201&intv=30&type=z");
  ASSERT_EQ(0, read.status);
  const WSQL_SqlRequest& sql = read.def.sql;
  EXPECT_EQ("APP.T", sql.table);
  // Column and column are the same name to the reader, so both values are kept, in query order.
  EXPECT_EQ((std::vector<std::string>{"NAME", "N"}), sql.columns);
  ASSERT_EQ(2u, sql.filters.size());
  EXPECT_EQ(0, sql.filters[0].kind);
  EXPECT_EQ(1, sql.filters[1].kind);
  EXPECT_EQ("GE", sql.filters[1].op);
  // targets, parma and name all land in this one list: targets as NODELIST, name as SITNAME, and
  // parma under the text before its semicolon, so X;y gives X.
  ASSERT_EQ(3u, sql.parameters.size());
  EXPECT_EQ("NODELIST", sql.parameters[0].first);
  EXPECT_EQ("X", sql.parameters[1].first);
  EXPECT_EQ("SITNAME", sql.parameters[2].first);
  EXPECT_TRUE(sql.history);
  EXPECT_TRUE(read.def.parseResults);
  EXPECT_EQ("HUB", sql.thruNode);
  EXPECT_EQ("SELECT 1", sql.sql);
  EXPECT_EQ(30, read.def.interval);
  EXPECT_EQ(0u, sql.method);

  struct Case {
    std::string query;
    int status;
  };
  std::string eleven, twentyOne;
  // Eleven parma entries and the action make 12 parameters, below the cut at 20, so the refusal
  // comes from the number of parma entries.
  for (int i = 0; i < 11; ++i) eleven += "&parma=P" + std::to_string(i) + ";v";
  // Nineteen filters and the action fill 20 places; the cases append Z as the 21st.
  for (int i = 0; i < 19; ++i) twentyOne += "&filter=A;EQ;" + std::to_string(i);
  const Case cases[] = {
      {"action=start&history=no", 0},
      {"action=start" + eleven, 1},
      {"action=start&parma=novalue", 1},
      {"action=start&filter=A;EQ", 1},
      {"action=start" + twentyOne + "&filter=Z;EQ;last", 0},  // the 21st parameter is not seen
  };
  for (const Case& c : cases) {
    Read r(c.query);
    EXPECT_EQ(c.status, r.status) << c.query;
  }
  EXPECT_FALSE(Read("action=start&history=no").def.sql.history);
  // The cut is silent: status stays 0 and the definition holds 19 filters, without Z.
  EXPECT_EQ(19u, Read("action=start" + twentyOne + "&filter=Z;EQ;last").def.sql.filters.size());
}

TEST(QueryRequest, RefusedActionsAndRequests) {
  WSQL_Hub hub("HUB", "soap", "HUB", nullptr);
  // A wrong case, a longer parameter name and an unknown action each return 0 with a 400 page
  // already written.
  for (const char* query : {"action=Start&table=APP.T", "actionx=start", "action=nothing"}) {
    soaptest::RecordingRequest http("GET", "/soap/", query);
    EXPECT_EQ(0, WSQL_ParseRequest(&http, &hub)) << query;
    EXPECT_EQ(QWB1_STC_BADREQUEST, http.status) << query;
    EXPECT_NE(std::string::npos, http.body.find("<H1>Error 400</H1>")) << http.body;
  }
  // The action is known here but the table is absent, so the call returns 1 and the page shows
  // that 1 in a cell.
  soaptest::RecordingRequest noTable("GET", "/soap/", "action=start&column=NAME");
  EXPECT_EQ(1, WSQL_ParseRequest(&noTable, &hub));
  EXPECT_NE(std::string::npos, noTable.body.find("Unable to start request.")) << noTable.body;
  EXPECT_NE(std::string::npos, noTable.body.find("<TD>1</TD>")) << noTable.body;
}

}  // namespace

namespace {

TEST(PageActions, HubListEditsOnlyFromUpdateClientsWithPlainValues) {
  WSQL_Hub hub("HUB", "soap", "HUB", nullptr);
  struct Case {
    const char* query;
    const char* client;
  };
  // The first two rows differ from the rest by their client address. The others come from loopback
  // with one bad value each: a space, a slash, a line feed, ports just outside 1 to 65535, or a
  // missing field. Keep one reason per row, because the page text is the same for all.
  const Case refused[] = {
      {"action=addhub&malvoname=H&servicename=s&aliasname=a", "192.0.2.9:4711"},
      {"action=delhub&DelHubList=%231", "192.0.2.9:4711"},
      {"action=addhub&malvoname=H&servicename=a%20b&aliasname=a", "127.0.0.1:1"},
      {"action=addhub&malvoname=H&servicename=s&aliasname=x/y", "127.0.0.1:1"},
      {"action=addhub&malvoname=H&servicename=s&aliasname=a%0Ab", "127.0.0.1:1"},
      {"action=addhub&malvoname=H&servicename=s&aliasname=a&portno=0", "127.0.0.1:1"},
      {"action=addhub&malvoname=H&servicename=s&aliasname=a&portno=65536", "127.0.0.1:1"},
      {"action=addhub&malvoname=H&servicename=s&aliasname=a&portno=12a", "127.0.0.1:1"},
      {"action=addhub&malvoname=H&servicename=s", "127.0.0.1:1"},
      {"action=delhub&DelHubList=3", "127.0.0.1:1"},
      {"action=delhub", "[::1]:1"},
  };
  for (const Case& c : refused) {
    soaptest::RecordingRequest http("GET", "/soap/hubs.htm", c.query, c.client);
    EXPECT_EQ(1, WSQL_ParseRequest(&http, &hub)) << c.query;
    EXPECT_NE(std::string::npos, http.body.find("Unable to start request.")) << c.query;
  }
}

TEST(PageActions, LoginWithOtherParametersIsNotTried) {
  WSQL_Hub hub("HUB", "soap", "HUB", nullptr);
  // An extra parameter, a missing password and a password of 17 characters.
  for (const char* query : {"action=login&userid=u&password=p&page=x", "action=login&userid=u",
                            "action=login&userid=u&password=01234567890123456"}) {
    soaptest::RecordingRequest http("GET", "/soap/index.htm", query);
    EXPECT_EQ(1, WSQL_ParseRequest(&http, &hub)) << query;
    EXPECT_EQ(0, http.starts) << query;  // nothing written
  }
}

}  // namespace
