// Where a CIM-XML query class takes its settings from: an agent configuration property
// set and not empty, else the environment variable set and not empty, else the default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gnxhost_cim/cim_query_class.h"
#include "gnxhost_runtime/configmap.h"

namespace gnxhost {
namespace {

TEST(CIMSettings, ConfigurationThenEnvironmentThenDefault) {
  struct Case {
    const char* name;
    const char* property;     // null: not in the agent configuration
    const char* environment;  // null: not in the environment
    std::string CIMSettings::*field;
    const char* expected;
  };
  const Case cases[] = {
      {"CIM_HOSTNAME", "confighost", "envhost", &CIMSettings::host, "confighost"},
      {"CIM_PORT", "", "5990", &CIMSettings::port, "5990"},  // an empty property is no value
      {"CIM_SSL_PORT", nullptr, "5991", &CIMSettings::ssl_port, "5991"},
      {"CIM_USERID", "configuser", nullptr, &CIMSettings::user, "configuser"},
      {"CIM_AUTH", nullptr, "", &CIMSettings::auth, "LOCAL"},  // an empty variable neither
      {"CIM_SSL", "", "", &CIMSettings::ssl, "NO"},
      {"CIM_PASSWORD", nullptr, nullptr, &CIMSettings::password, ""},
  };
  ConfigMap& map = ConfigMap::instance();
  for (const Case& c : cases) {
    // The map only: the environment keeps its own value.
    if (c.property) map.setConfigurationProperty(c.name, c.property);
    if (c.environment)
      setenv(c.name, c.environment, 1);
    else
      unsetenv(c.name);
  }
  ASSERT_TRUE(map.isInitialized());
  CIMQueryClass query_class("APP", "PROCS", "root/cimv2", "CIM_Process");
  for (const Case& c : cases) EXPECT_EQ(query_class.settings().*c.field, c.expected) << c.name;
}

}  // namespace
}  // namespace gnxhost
