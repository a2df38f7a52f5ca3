// A test case's own service install: an empty case directory holding the registry
// database, account and logon-right files that the service stand-in uses and the service
// manager's log, the given clock for every service wait, and silent mode.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svccomponents/service_clock.h"

namespace svccomponents_testing {

inline void OpenServiceInstall(const std::filesystem::path& root,
                               svccomponents::ServiceClock* clock) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
  setenv("QSVC_ACCOUNTS", (root / "accounts").c_str(), 1);
  setenv("QSVC_LOGON_RIGHTS", (root / "rights").c_str(), 1);
  ASSERT_TRUE(svcbase::TheServiceLog().Open((root / "svcpanel.log").string()));
  svccomponents::SetServiceClock(clock);
  svcbase::TheConfigApp().silentMode = true;
}

}  // namespace svccomponents_testing
