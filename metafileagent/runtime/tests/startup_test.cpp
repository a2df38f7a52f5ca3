// Start-up: the anchor completed from the settings.
#include "xdpudp/startup.h"

#include <gtest/gtest.h>

#include "qfn/bss1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/shutdown.h"

namespace {

TEST(Startup, TransportTypeOfTheSetting) {
  struct Case {
    const char* text;
    char type;
  };
  const Case cases[] = {{nullptr, 'I'}, {"", 'I'},    {"i", 'I'}, {"I", 'I'},
                        {"r", 'R'},     {"RPC", 'R'}, {"x", 'I'}};
  for (const Case& c : cases)
    EXPECT_EQ(QAVP_ValidateTransportType(c.text), c.type) << (c.text ? c.text : "(null)");
}

TEST(Startup, CommonProviderAnchorWithMetafileDirectory) {
  ASSERT_EQ(BSS1_PutEnv("QAVP_META_PATH=/opt/metafiles"), 0);
  ASSERT_EQ(BSS1_PutEnv("QAVP_BP_APPLNAME_WARNING=n"), 0);
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->CommonProviderMode, 1);
  ASSERT_NE(anchor->MetaPath, nullptr);
  EXPECT_STREQ(anchor->MetaPath, "/opt/metafiles/");
  EXPECT_EQ(anchor->BPApplNameWarning, 0);
  EXPECT_EQ(anchor->CommHandle, nullptr) << "the link publishes it";
  EXPECT_STREQ(anchor->InstanceName, "");
  ASSERT_NE(pFirstDPanchorInfo, nullptr);
  EXPECT_EQ(pFirstDPanchorInfo->pDPAB, anchor);
  QAVP_ReleaseGlobalResources(anchor, 0);
  EXPECT_EQ(pFirstDPanchorInfo, nullptr);
}

TEST(Startup, StartupConfigurationPathOfTheSettings) {
  ASSERT_EQ(BSS1_PutEnv("QAV_WORK_PATH=/var/work/"), 0);
  DP_Anchor* anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  EXPECT_STREQ(anchor->InitConfigPath, "/var/work/QAVPCNFG") << "the work directory";
  QAVP_ReleaseGlobalResources(anchor, 0);
  ASSERT_EQ(BSS1_PutEnv("QAVP_INIT_CONFIG_PATH=/etc/quillax  "), 0);
  anchor = QAVP_StartupInitialization(1);
  ASSERT_NE(anchor, nullptr);
  EXPECT_STREQ(anchor->InitConfigPath, "/etc/quillax/QAVPCNFG") << "the setting's directory";
  EXPECT_GT(anchor->StartTime, 0);
  QAVP_ReleaseGlobalResources(anchor, 0);
  ASSERT_EQ(BSS1_PutEnv("QAVP_INIT_CONFIG_PATH="), 0);
  ASSERT_EQ(BSS1_PutEnv("QAV_WORK_PATH="), 0);
}

TEST(Startup, ProviderThreadRefusesTypesOutsideTheTable) {
  for (int type : {-1, int{QAVP_DP_TYPES}, int{QAVP_DP_SOCK}}) {
    EXPECT_EQ(QAVP_StartDataProvider(&type), nullptr);
    EXPECT_EQ(pFirstDPanchorInfo, nullptr) << "no anchor for type " << type;
  }
}

}  // namespace
