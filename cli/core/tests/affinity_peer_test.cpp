// The online product-type translations and the event destinations through the real SOAP
// client against the SOAP-hub double: the bodies it records, the lists filled, failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "qclcore/affinity.h"
#include "qclcore/soap_request.h"
#include "qclcore/text_utilities.h"
#include "soaphub/soaphub_peer.h"

namespace {

using Texts = std::vector<std::string>;
using SoapHub = soaphub::SoapHubPeer;

const std::string kLinux = "8000000000000000000000000000000000000000000";
const std::string kLinuxLog = "%QUENDAL.LINUXLOG       0000000000000000000";

// A connection to the port; the texts it points into live in the object.
struct Connection {
  explicit Connection(std::string port) : port_(std::move(port)) {
    record.protocol = protocol_.data();
    record.host = host_.data();
    record.port = port_.data();
    record.userid = user_.data();
    record.httpOptions.requestTimeout = 20;
  }
  QCL_Connection record{};

 private:
  std::string protocol_ = "http://", host_ = "127.0.0.1", port_, user_ = "sysadmin";
};

TEST(AffinityRequests, TheThreeCallsAgainstTheHub) {
  SoapHub hub;
  ASSERT_FALSE(hub.port().empty()) << "the SOAP-hub double did not start";
  Connection connection(hub.port());

  Texts texts = {"kept"}, affinities;
  EXPECT_EQ(getTextfrmPcode(&connection.record, "LX", &texts, &affinities), 0);
  EXPECT_EQ(hub.body(1), "<JQ_Affinity><product>LX</product></JQ_Affinity>");
  EXPECT_EQ(texts, (Texts{"kept", "Linux OS", "Linux Log Agent"}));  // appended
  EXPECT_EQ(affinities, (Texts{kLinux, kLinuxLog}));                 // DYNAMIC where no STATIC

  Texts names, products;
  EXPECT_EQ(getPcodefrmAff(&connection.record, kLinux.c_str(), &names, &products), 0);
  EXPECT_EQ(hub.body(2), "<JQ_Affinity><id match='subset'>" + kLinux + "</id></JQ_Affinity>");
  EXPECT_EQ(names, Texts{"Linux OS"});
  EXPECT_EQ(products, Texts{"LX"});

  Texts found, codes;
  EXPECT_EQ(getAfffrmText(&connection.record, "UNIX OS", &found, &codes), 0);
  EXPECT_EQ(hub.body(3), "<JQ_Affinity><text>UNIX OS</text></JQ_Affinity>");
  EXPECT_EQ(found, Texts{"4000000000000000000000000000000000000000000"});
  EXPECT_EQ(codes, Texts{"UX"});

  // Either list may be left out.
  Texts only;
  EXPECT_EQ(getAfffrmText(&connection.record, "Linux Log Agent", nullptr, &only), 0);
  EXPECT_EQ(only, Texts{"LX"});
}

TEST(AffinityRequests, AKeyCannotChangeTheRequest) {
  SoapHub hub;
  ASSERT_FALSE(hub.port().empty()) << "the SOAP-hub double did not start";
  Connection connection(hub.port());
  Texts texts, affinities;
  EXPECT_EQ(getTextfrmPcode(&connection.record, "<&", &texts, &affinities), 0);
  EXPECT_EQ(hub.body(1), "<JQ_Affinity><product>&lt;&amp;</product></JQ_Affinity>");
  EXPECT_EQ(texts, Texts{"Odd <&> Agent"});

  Texts none;
  EXPECT_EQ(getTextfrmPcode(&connection.record, "LX</product><text>UNIX OS</text><product>", &none,
                            nullptr),
            1);
  EXPECT_TRUE(none.empty());
}

TEST(AffinityRequests, AnswersWithoutRowsAndFailures) {
  Texts texts = {"before"}, affinities = {"before"};
  {
    SoapHub hub;
    ASSERT_FALSE(hub.port().empty()) << "the SOAP-hub double did not start";
    Connection connection(hub.port());
    EXPECT_EQ(getTextfrmPcode(&connection.record, "ZZ", &texts, &affinities), 1);
  }
  {
    // An answer that is no XML says nothing of the product: a failure, not "none".
    SoapHub hub("badxml");
    ASSERT_FALSE(hub.port().empty()) << "the SOAP-hub double did not start";
    Connection connection(hub.port());
    EXPECT_EQ(getPcodefrmAff(&connection.record, kLinux.c_str(), &texts, &affinities),
              QCL_AFFINITY_HUB_FAILED);
  }
  std::string closedPort;
  {
    SoapHub hub;
    closedPort = hub.port();
  }
  ASSERT_FALSE(closedPort.empty());
  Connection nobody(closedPort);
  EXPECT_NE(getAfffrmText(&nobody.record, "Linux OS", &texts, &affinities), 0);
  EXPECT_EQ(texts, Texts{"before"});
  EXPECT_EQ(affinities, Texts{"before"});
}

}  // namespace

namespace {

TEST(EventDestinations, GetEventIdReadsTheHubsRows) {
  SoapHub hub;
  ASSERT_FALSE(hub.port().empty()) << "the SOAP-hub double did not start";
  Connection connection(hub.port());
  Texts ids = {"kept"};
  EXPECT_EQ(GetEventID(&ids, &connection.record), 0);
  EXPECT_EQ(ids, (Texts{"kept", "1", "10", "2"}));
  EXPECT_NE(hub.body(1).find("SELECT ID FROM Y7SRV.EVNTSERVER"), std::string::npos);

  // Without rows.
  char* answer = nullptr;
  int sent = 0;
  ASSERT_EQ(
      issueSoapRequest(&connection.record, "DELETE FROM Y7SRV.EVNTSERVER", nullptr, &answer, &sent),
      0);
  std::free(answer);
  Texts none;
  EXPECT_EQ(GetEventID(&none, &connection.record), 8);
  EXPECT_TRUE(none.empty());
}

TEST(EventDestinations, AFailedSendGivesEight) {
  std::string closedPort;
  {
    SoapHub hub;
    closedPort = hub.port();
  }
  ASSERT_FALSE(closedPort.empty());
  Connection nobody(closedPort);
  Texts ids;
  EXPECT_EQ(GetEventID(&ids, &nobody.record), 8);
  EXPECT_TRUE(ids.empty());
}

}  // namespace

namespace {

TEST(AffinityRequests, HostileHubsEndTheRequest) {
  // A failed request gives the client's status; a fault that blames the request
  // QCL_HUB_REFUSED with its text; another fault, or an answer that is no XML,
  // QCL_AFFINITY_HUB_FAILED with the hub's reason: never "no such product". Only the
  // engine's own fault for a look-up that finds nothing reads as no row.
  constexpr int kClientStatus = -1;
  struct Case {
    const char* mode;
    int status;
    const char* reason;
  } cases[] = {
      {"silence", kClientStatus, ""},
      {"trickle", kClientStatus, ""},
      {"oversized", kClientStatus, ""},
      {"fault", QCL_HUB_REFUSED, "Invalid Hub Alias."},
      {"failure79", QCL_HUB_REFUSED, "Request Failure"},
      {"http500", QCL_AFFINITY_HUB_FAILED, "not XML"},
      {"badxml", QCL_AFFINITY_HUB_FAILED, "not XML"},
      {"notfound", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SoapHub hub(c.mode);
    ASSERT_FALSE(hub.port().empty()) << "the SOAP-hub double did not start";
    Connection connection(hub.port());
    connection.record.httpOptions.requestTimeout = 2;
    Texts texts = {"before"};
    std::string failure;
    const auto started = std::chrono::steady_clock::now();
    const int status = getTextfrmPcode(&connection.record, "LX", &texts, nullptr, &failure);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 10.0);
    if (c.status == kClientStatus) {
      EXPECT_NE(status, 0);
      EXPECT_NE(status, 1);
      EXPECT_NE(status, QCL_HUB_REFUSED);
      EXPECT_NE(status, QCL_AFFINITY_HUB_FAILED);
    } else {
      EXPECT_EQ(status, c.status);
    }
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    if (c.status == 1) EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(texts, Texts{"before"});
  }
}

}  // namespace
