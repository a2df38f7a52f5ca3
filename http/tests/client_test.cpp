// URI interpretation and client options, without a peer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client.h"

namespace {

struct UriCase {
  const char* text;
  QWB1_stc_t status;
  const char* host;
  uint32_t port;
  const char* path;
  uint32_t version;
  uint32_t options;
};

TEST(ClientUri, InterpretationTable) {
  const uint32_t v11 = QWB1_VERSION_11;
  const UriCase cases[] = {
      {"host:8080", QWB1_STC_OK, "host", 8080, "/", v11, 0},
      {"host", QWB1_STC_OK, "host", 80, "/", v11, 0},
      {"http://h/a/b?c", QWB1_STC_OK, "h", 80, "/a/b?c", v11, 0},
      {"HTTP://h:1/", QWB1_STC_OK, "h", 1, "/", v11, 0},
      {"http(=1.0,-CLOSE)://h/p", QWB1_STC_OK, "h", 80, "/p", QWB1_VERSION_10, 0},
      {"http(CLOSE,,+optcntlen)://h/", QWB1_STC_OK, "h", 80, "/", v11,
       QWB1_OPTION_CLOSE | QWB1_OPTION_OPTCNTLEN},
      {"http://[::1]:81/x", QWB1_STC_OK, "[::1]", 81, "/x", v11, 0},
      {"http://[::1]/x", QWB1_STC_OK, "[::1]", 80, "/x", v11, 0},
      {"[::1]", QWB1_STC_OK, "[::1]", 80, "/", v11, 0},
      {"(::1):8081", QWB1_STC_OK, "(::1)", 8081, "/", v11, 0},
      {"http://[::1]:/", QWB1_STC_URIBADENDPOINTVALUE},
      {"/path/only", QWB1_STC_ABSPATHURIDISALLOWED},
      {"http:/x", QWB1_STC_URIAUTHORITYREQUIRED},
      {"http:x/", QWB1_STC_RELPATHURIDISALLOWED},
      {"h:80/", QWB1_STC_RELPATHURIDISALLOWED},
      {"http:/", QWB1_STC_URITOOSHORT},
      {"http(FOO)://h/", QWB1_STC_INVALIDSCHEMEOPTION},
      {"http(=2.0)://h/", QWB1_STC_BADREQUESTVERSION},
      {"httpCLOSE)://h/", QWB1_STC_BADURISCHEME},
      {"ftp://h/", QWB1_STC_BADURISCHEME},
      // No secure transport in this process: none of the https schemes exists.
      {"https://h/", QWB1_STC_BADURISCHEME},
      {"https4://h/", QWB1_STC_BADURISCHEME},
      {"https6://[::1]/", QWB1_STC_BADURISCHEME},
      {"http4://h/", QWB1_STC_OK, "h", 80, "/", v11, 0},
      {"http://h:0/", QWB1_STC_URIBADENDPOINTVALUE},
      {"http://h:8a/", QWB1_STC_URIBADENDPOINTVALUE},
      {"http://h:99999/", QWB1_STC_URIBADENDPOINTVALUE},
      {"http://h:/", QWB1_STC_URIBADENDPOINTVALUE},
      {"http://:80/", QWB1_STC_URIAUTHORITYREQUIRED},
      {"http://h/x\r\nHost: y", QWB1_STC_URICONTAINSBADCHARACTERS},
  };
  for (const UriCase& c : cases) {
    qwb::UriRecord record;
    QWB1_stc_t status = qwb::InterpretURI(&record, c.text, 0, nullptr, 0, false);
    EXPECT_EQ(status, c.status) << c.text;
    if (status != QWB1_STC_OK || c.status != QWB1_STC_OK) continue;
    EXPECT_EQ(record.host, c.host) << c.text;
    EXPECT_EQ(record.port, c.port) << c.text;
    EXPECT_EQ(record.path, c.path) << c.text;
    EXPECT_EQ(record.version, c.version) << c.text;
    EXPECT_EQ(record.options, c.options) << c.text;
  }
}

TEST(ClientUri, ResolvingNamesTheTransportAddress) {
  qwb::UriRecord record;
  ASSERT_EQ(qwb::InterpretURI(&record, "http://localhost:8080/", 0, nullptr, 0, true), QWB1_STC_OK);
  EXPECT_GT(record.address_length, 0u);
  ASSERT_EQ(qwb::InterpretURI(&record, "http://[::1]:8080/", 0, nullptr, 0, true), QWB1_STC_OK);
  EXPECT_EQ(record.protseq & 0x0F, 4);  // the literal chose IPv6
  EXPECT_EQ(qwb::InterpretURI(&record, "http://no-such-host.invalid/", 0, nullptr, 0, true),
            QWB1_STC_URIAUTHORITYUNKNOWN);
}

TEST(ClientOptions, FieldsAsFarAsTheLengthReaches) {
  QWB1_client_t client = nullptr;
  EXPECT_EQ(QWB1_NewClient(&client, 3, nullptr, 0), QWB1_STC_BADVERSION);
  ASSERT_EQ(QWB1_NewClient(&client, QWB1_VERSION_10, nullptr, 0), QWB1_STC_OK);
  QWB1_clientoptions_t record{};
  EXPECT_EQ(QWB1_ClientOptions(client, 0, nullptr, &record), QWB1_STC_BADSTRUCTURELENGTH);
  EXPECT_EQ(QWB1_ClientOptions(client, 401, nullptr, &record), QWB1_STC_BADSTRUCTURELENGTH);

  QWB1_clientoptions_t wanted{};
  wanted.options = QWB1_OPTION_MANUAL;
  wanted.version = 2;
  QWB1_clientoptions_t old;
  memset(&old, 0xEE, sizeof old);
  ASSERT_EQ(QWB1_ClientOptions(client, 4, &wanted, &old), QWB1_STC_OK);
  EXPECT_EQ(old.options, 0u);
  ASSERT_EQ(QWB1_ClientOptions(client, sizeof record, nullptr, &record), QWB1_STC_OK);
  EXPECT_EQ(record.options, QWB1_OPTION_MANUAL);
  EXPECT_EQ(record.version, QWB1_VERSION_10);  // beyond length 4: unchanged
  EXPECT_EQ(record.proxy_length, 0u);
  EXPECT_EQ(std::string(record.agent).rfind("QWB/6100.", 0), 0u);
  EXPECT_EQ(record.timeout, 120u);

  wanted = record;
  wanted.version = 3;
  EXPECT_EQ(QWB1_ClientOptions(client, sizeof wanted, &wanted, nullptr), QWB1_STC_BADVERSION);

  wanted = record;
  const char* proxy = "http://localhost:3128";
  wanted.proxy_length = static_cast<uint32_t>(strlen(proxy));
  memcpy(wanted.proxy, proxy, wanted.proxy_length);
  ASSERT_EQ(QWB1_ClientOptions(client, sizeof wanted, &wanted, nullptr), QWB1_STC_OK);
  ASSERT_EQ(QWB1_ClientOptions(client, sizeof record, nullptr, &record), QWB1_STC_OK);
  EXPECT_EQ(std::string(record.proxy, record.proxy_length).rfind("http://", 0), 0u);
  EXPECT_NE(std::string(record.proxy, record.proxy_length).find(":3128"), std::string::npos);

  const char* with_path = "http://localhost:3128/path";
  wanted.proxy_length = static_cast<uint32_t>(strlen(with_path));
  memcpy(wanted.proxy, with_path, wanted.proxy_length);
  EXPECT_EQ(QWB1_ClientOptions(client, sizeof wanted, &wanted, nullptr), QWB1_STC_PROXYPATHERROR);

  wanted.proxy_length = 0;
  wanted.agent[0] = '\0';
  EXPECT_EQ(QWB1_ClientOptions(client, sizeof wanted, &wanted, nullptr), QWB1_STC_AGENTSTRINGOMITTED);
  memset(wanted.agent, 'a', sizeof wanted.agent);
  EXPECT_EQ(QWB1_ClientOptions(client, sizeof wanted, &wanted, nullptr), QWB1_STC_AGENTSTRINGTOOLONG);
  QWB1_DeleteClient(&client);
  EXPECT_EQ(client, nullptr);

  EXPECT_EQ(QWB1_NewClient(&client, QWB1_VERSION_11, "http://localhost:3128/p", 23), QWB1_STC_PROXYPATHERROR);
  ASSERT_EQ(QWB1_NewClient(&client, QWB1_VERSION_11, "localhost:3128", 14), QWB1_STC_OK);
  QWB1_DeleteClient(&client);
}

}  // namespace
