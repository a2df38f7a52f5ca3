// Dialogs 184 and 186 without widgets: the fields from the caller's map, the type rule,
// what OK writes into the map, and the key buttons by the service's state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svcportalsettings/ldap_model.h"
#include "svcportalsettings/single_sign_on_model.h"

namespace {

using svcagents::EnvVariableMap;
using svcportalsettings::CLdapModel;
using svcportalsettings::CSingleSignOnModel;

// Of these seven variables the LDAP model stores six. QPS_LDAP_ENABLED is the seventh, so the
// comparisons of whole maps below also show that OK leaves a variable it does not handle as it
// was.
const EnvVariableMap kLdapMap = {
    {"QPS_LDAP_SERVER_TYPE", "OTHER"}, {"QPS_LDAP_ROOT", "dc=example,dc=com"},
    {"QPS_LDAP_BIND_DN", "cn=portal"}, {"QPS_LDAP_BIND_PWD", "s3cret pass"},
    {"QPS_LDAP_PORT", "389"},          {"QPS_LDAP_HOST_NAME", "ldap.example.com"},
    {"QPS_LDAP_ENABLED", "YES"}};

TEST(LdapModelTest, TheTypeListAndItsRule) {
  EXPECT_EQ(CLdapModel::TypeNames(),
            (std::vector<std::string>{"AD2000", "AD2003", "DRX6", "OTHER"}));
  // index is the position in TypeNames(), with -1 for a text that selects no item.
  struct Case {
    const char* type;
    bool editsEnabled;
    int index;
  };
  // The two rules differ in how they compare. EditsEnabled wants the exact text, while TypeIndex
  // ignores case: "other" selects item 3 and still leaves the edits enabled. "OTHER " with its
  // trailing blank matches neither way, which gives -1 and enabled edits.
  const Case cases[] = {
      {"OTHER", false, 3}, {"AD2003", true, 1}, {"DRX6", true, 2},    {"AD2000", true, 0},
      {"", true, -1},      {"other", true, 3},  {"NOVELL", true, -1}, {"OTHER ", true, -1},
  };
  EnvVariableMap variables;
  CLdapModel model(variables);
  for (const Case& c : cases) {
    // The rule reads the selected item's text; a stored type in another case selects it.
    EXPECT_EQ(CLdapModel::EditsEnabled(c.type), c.editsEnabled) << '"' << c.type << '"';
    model.type = c.type;
    EXPECT_EQ(model.TypeIndex(), c.index) << '"' << c.type << '"';
  }
}

TEST(LdapModelTest, OpensFromTheMapAndOkWritesAllSixWhateverTheType) {
  // A copy, as the model writes into the map it was given and the constant has to stay the
  // reference for the expected result.
  EnvVariableMap variables = kLdapMap;
  CLdapModel model(variables);
  model.Open();
  EXPECT_EQ(model.type, "OTHER");
  EXPECT_EQ(model.root, "dc=example,dc=com");
  EXPECT_EQ(model.bindDn, "cn=portal");
  EXPECT_EQ(model.bindPassword, "s3cret pass");
  EXPECT_EQ(model.port, "389");
  EXPECT_EQ(model.hostName, "ldap.example.com");
  // With OTHER the five edits are disabled; OK still stores what they hold.
  model.root = "";
  model.port = "not a number";
  model.bindPassword = "new";
  model.Ok();
  // Starting from the opening map names every permitted difference. An emptied field stays in the
  // map as an empty value instead of being removed, and the port is stored as typed, without a
  // check that it is a number.
  EnvVariableMap expected = kLdapMap;
  expected["QPS_LDAP_ROOT"] = "";
  expected["QPS_LDAP_PORT"] = "not a number";
  expected["QPS_LDAP_BIND_PWD"] = "new";
  EXPECT_EQ(variables, expected);
  model.ClearPassword();
  EXPECT_EQ(model.bindPassword, "");
  EXPECT_EQ(variables["QPS_LDAP_BIND_PWD"], "new") << "the caller's map keeps the password";
}

TEST(LdapModelTest, AnEmptyMapGivesEmptyFieldsAndOkAddsAllSix) {
  EnvVariableMap variables;
  CLdapModel model(variables);
  model.Open();
  for (const std::string* field :
       {&model.type, &model.root, &model.bindDn, &model.bindPassword, &model.port, &model.hostName})
    EXPECT_EQ(*field, "");
  // OK adds the variables even when nothing was entered, but does not add QPS_LDAP_ENABLED.
  model.Ok();
  EXPECT_EQ(variables, (EnvVariableMap{{"QPS_LDAP_SERVER_TYPE", ""},
                                       {"QPS_LDAP_ROOT", ""},
                                       {"QPS_LDAP_BIND_DN", ""},
                                       {"QPS_LDAP_BIND_PWD", ""},
                                       {"QPS_LDAP_PORT", ""},
                                       {"QPS_LDAP_HOST_NAME", ""}}));
}

TEST(SingleSignOnModelTest, RealmAndDomainAndTheKeyButtons) {
  for (bool started : {true, false}) {
    EnvVariableMap variables = kLdapMap;
    // Only the realm is set, so the domain covers the case of a variable the map lacks.
    variables["QPS_LDAP_SSO_REALM"] = "EXAMPLE.COM";
    CSingleSignOnModel model(variables, started);
    model.Open();
    EXPECT_EQ(model.realm, "EXAMPLE.COM");
    EXPECT_EQ(model.domain, "") << "a missing variable";
    EXPECT_EQ(model.KeyButtonsEnabled(), started);
    model.domain = "example.com";
    model.Ok();
    // The LDAP variables are expected unchanged: this model shares the map with the LDAP model but
    // writes only its own two variables.
    EnvVariableMap expected = kLdapMap;
    expected["QPS_LDAP_SSO_REALM"] = "EXAMPLE.COM";
    expected["QPS_LDAP_SSO_DOMAIN"] = "example.com";
    EXPECT_EQ(variables, expected);
  }
}

}  // namespace
