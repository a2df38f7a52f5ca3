// Dialogs 170, 163 and 169 without widgets: tables of typed texts and what OK makes of
// them, the settings the event server dialog leaves in the map, the interface dialog's
// SSL forms and address uniqueness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svcsrvdialogs/event_server_model.h"
#include "svcsrvdialogs/orbitane_agent_model.h"
#include "svcsrvdialogs/portava_interface_model.h"

namespace {

using svcsrvdialogs::CEventServerModel;
using svcsrvdialogs::COrbitaneAgentModel;
using svcsrvdialogs::CPortavaInterfaceModel;

TEST(EventServerModelTest, StartsFromTheMapAndLeavesEveryExchangeInIt) {
  svcbase::CMalvoConfigSettings settings;
  // Setting 47 holds the location and 48 the port.
  settings.SetValue(47, "evantra_serverhost");
  settings.SetValue(48, "5529");
  CEventServerModel model(settings);
  EXPECT_EQ(model.location, "evantra_serverhost");
  EXPECT_EQ(model.port, "5529");
  EXPECT_TRUE(model.OkEnabled());
  model.location = "events.example.com";
  model.port = "";
  // Either text being empty is enough to disable OK; the other half is checked at the end of this
  // test.
  EXPECT_FALSE(model.OkEnabled());
  // The exchange writes both texts to the map although OK is disabled at this point, the empty
  // port included.
  model.Exchanged();
  EXPECT_EQ(settings.GetValue(47), "events.example.com");
  EXPECT_EQ(settings.GetValue(48), "");
  model.location = "";
  model.port = "5529";
  EXPECT_FALSE(model.OkEnabled());
}

TEST(EventServerModelTest, PortChecks) {
  struct Case {
    const char* port;
    CEventServerModel::Outcome outcome;
  };
  using O = CEventServerModel::Outcome;
  // Accepted are 0 and 1025 to 65535, with blanks around the number allowed. The digits are
  // checked first, so -1 counts as not digits rather than out of range. The number of twenty
  // digits does not fit 64 bits and must still come out as out of range instead of wrapping round
  // to some valid port.
  const Case cases[] = {
      {"0", O::kAccepted},       {"1025", O::kAccepted},
      {" 5529 ", O::kAccepted},  {"65535", O::kAccepted},
      {"1024", O::kOutOfRange},  {"1", O::kOutOfRange},
      {"65536", O::kOutOfRange}, {"99999999999999999999", O::kOutOfRange},
      {"12a", O::kNotDigits},    {"-1", O::kNotDigits},
      {"   ", O::kNotDigits},
  };
  for (const Case& c : cases) {
    svcbase::CMalvoConfigSettings settings;
    CEventServerModel model(settings);
    model.location = "  host1 ";
    model.port = c.port;
    EXPECT_EQ(model.Ok(), c.outcome) << '"' << c.port << '"';
    // Holds for the refused ports too: the location is trimmed whatever the outcome.
    EXPECT_EQ(model.location, "host1");
  }
  EXPECT_EQ(CEventServerModel::Message(O::kNotDigits),
            "Port numbers must be positive integers less than 65535.");
  EXPECT_EQ(CEventServerModel::Message(O::kOutOfRange),
            "Port Number must be 0 or between the numbers 1025 and 65535.");
}

TEST(OrbitaneAgentModelTest, ChecksInTheirOrder) {
  using O = COrbitaneAgentModel::Outcome;
  struct Case {
    const char* agentId;
    const char* port;
    O outcome;
  };
  // The ID is judged before the port: "primary" with an empty port reports the ID. Reserved words
  // are refused only as the whole ID, since "primary1" gets as far as the missing port. The port
  // is not trimmed here, so "80 " fails on its blank, and a number of thirty digits is out of
  // range rather than an overflow.
  const Case cases[] = {
      {"", "", O::kNoAgentId},
      {"primary", "", O::kIllegalAgentId},
      {"Template", "1", O::kIllegalAgentId},
      {"my.agent", "1", O::kIllegalAgentId},
      {"my agent", "1", O::kIllegalAgentId},
      {"primary1", "", O::kNoPort},
      {"agent1", "65535", O::kAccepted},
      {"agent1", "0", O::kAccepted},
      {"agent1", "65536", O::kPortOutOfRange},
      {"agent1", "123456789012345678901234567890", O::kPortOutOfRange},
      {"agent1", "-1", O::kPortNotDigits},
      {"agent1", "80 ", O::kPortNotDigits},
  };
  for (const Case& c : cases) {
    COrbitaneAgentModel model;
    // Blank and full stop, the characters that refuse "my agent" and "my.agent" below.
    model.forbidden = " .";
    model.agentId = c.agentId;
    model.port = c.port;
    EXPECT_EQ(model.Ok(), c.outcome) << c.agentId << " / " << c.port;
  }
  // Nothing is set as forbidden here, and the port is left at its initial 65535, so OK passes with
  // just an ID filled in.
  COrbitaneAgentModel open;
  EXPECT_EQ(open.port, "65535");
  open.agentId = "my.agent";
  EXPECT_EQ(open.Ok(), O::kAccepted) << "the full stop is forbidden only when the caller says so";
  EXPECT_EQ(COrbitaneAgentModel::Message(O::kPortOutOfRange),
            "The JVMProfilingPort must be a positive integer between 0 and 65535.");
  EXPECT_EQ(COrbitaneAgentModel::Message(O::kPortNotDigits),
            "The JVMProfilingPort must be a positive integer less than 65535.");
  // Each refusal leads to the field it is about, which the dialog uses to place the focus.
  EXPECT_EQ(COrbitaneAgentModel::FieldOf(O::kIllegalAgentId), COrbitaneAgentModel::Field::kAgentId);
  EXPECT_EQ(COrbitaneAgentModel::FieldOf(O::kNoPort), COrbitaneAgentModel::Field::kPort);
}

TEST(PortavaInterfaceModelTest, SslFormsAndTheDefaultInterface) {
  svcsrvdialogs::InterfaceAddressMap addresses;
  CPortavaInterfaceModel model(addresses);
  EXPECT_EQ(model.sslText, "No");
  EXPECT_EQ(model.sslFlag, "N");
  // TakeSslText derives the flag from the text and returns the state for the check box; SetSsl
  // goes the other way and sets text and flag together.
  EXPECT_FALSE(model.TakeSslText());
  model.sslText = "Yes";
  EXPECT_TRUE(model.TakeSslText());
  EXPECT_EQ(model.sslFlag, "Y");
  model.SetSsl(false);
  EXPECT_EQ(model.sslText, "No");
  EXPECT_EQ(model.sslFlag, "N");
  model.SetSsl(true);
  EXPECT_EQ(model.sslText, "Yes");
  EXPECT_EQ(model.sslFlag, "Y");
  // The default interface is recognised by its whole name: "cindrax" is locked, while "Cindrax2"
  // can be renamed.
  model.name = "cindrax";
  EXPECT_FALSE(model.NameEditable());
  model.name = "Cindrax2";
  EXPECT_TRUE(model.NameEditable());
  // The view sizes its help list for exactly two lines.
  EXPECT_EQ(CPortavaInterfaceModel::HelpLines().size(), 2u);
}

TEST(PortavaInterfaceModelTest, OkChecks) {
  // The key is the address and the value is the name of the interface that owns it.
  const svcsrvdialogs::InterfaceAddressMap addresses = {{"HOST1:15001", "cindrax"},
                                                        {"10.0.0.7:1920", "Extranet"}};
  // Blanks at the ends are dropped and the host is put in upper case, so different spellings of
  // one address give the same key.
  EXPECT_EQ(CPortavaInterfaceModel::AddressKey("host1  ", "15001 "), "HOST1:15001");
  using O = CPortavaInterfaceModel::Outcome;
  struct Case {
    const char *name, *host, *port, *proxyPort;
    O outcome;
  };
  // "Host1 " with 15001 becomes HOST1:15001, which belongs to cindrax, so intranet may not have
  // it, while port 15002 is free. An address found under the interface's own name is no clash, and
  // that name is compared without case. A port of blanks counts as empty.
  const Case cases[] = {
      {"  ", "h", "1", "", O::kNoName},
      {"my if", "h", "1", "", O::kBlankOrComma},
      {"a,b", "h", "1", "", O::kBlankOrComma},
      {"intranet", "Host1 ", "15001", "", O::kAddressTaken},
      {"extranet", "10.0.0.7", "1920", "", O::kAccepted},  // its own address, edited
      {" Extranet ", "10.0.0.7", "1920 ", "", O::kAccepted},
      {"intranet", "host1", "15002", "", O::kAccepted},
      {"intranet", "proxyonly", "", "", O::kAccepted},
      {"intranet", "h", "", "8080", O::kProxyWithoutPort},
      {"intranet", "h", "  ", "8080 ", O::kProxyWithoutPort},
      {"intranet", "h", "1", "8080", O::kAccepted},
  };
  for (const Case& c : cases) {
    CPortavaInterfaceModel model(addresses);
    model.name = c.name;
    model.host = c.host;
    model.port = c.port;
    // Set in every case, to show that a proxy host alone does not call for a port: the "proxyonly"
    // row passes with both ports empty, and only a proxy port makes the port necessary.
    model.proxyHost = "proxy.example.com";
    model.proxyPort = c.proxyPort;
    EXPECT_EQ(model.Ok(), c.outcome) << c.name << " " << c.host << ":" << c.port;
  }
  CPortavaInterfaceModel trimmed(addresses);
  trimmed.name = " intranet ";
  trimmed.port = "1";
  EXPECT_EQ(trimmed.Ok(), O::kAccepted);
  // OK writes the trimmed name back to the model, where the caller reads it.
  EXPECT_EQ(trimmed.name, "intranet");
}

}  // namespace
