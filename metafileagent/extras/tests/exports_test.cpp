// The names libqavengine.so makes visible: C names of the calls other deliverables bind
// (the SNMP provider library, the data-collector client library, the console's users),
// nothing else; and what a program that loads it by name finds there.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "qtest/elf_symbols.h"

namespace {

// The calls the library carries today, each of which must be visible.
const std::set<std::string> kBuilt = {
    // The older build's extras.
    "QAVP_ConsoleService", "QAVP_ProcessStartUpConfig", "QAVP_ConstructDPregisterBuffer",
    "QAVP_GenerateMetaFile", "QAVP_ValidateMetaFile", "QAVP_UnpackMetafileToText",
    "QAVP_GetDPtypeFromMetafile",
    // The model, the runtime and the row path, for the SNMP provider library.
    "QAVP_CheckCopySourceAttributes", "QAVP_CheckSourceState",
    "QAVP_CompleteSummaryTableDefinition", "QAVP_ConstructAttributeOrderLinkList",
    "QAVP_CreateProcess", "QAVP_InitializeProcessEntry", "QAVP_InitializeSourceEntry",
    "QAVP_MoveDataToDCH", "QAVP_QueueAndWaitDCHstatus", "QAVP_ReleaseGlobalResources",
    "QAVP_RegisterRuntimeTable", "QAVP_ReleaseNoDataStatusArray", "QAVP_ReleaseProcessResources",
    "QAVP_SendDPlogMessage", "QAVP_SetDPprogramStart", "QAVP_SetupMainDPanchor",
    "QAVP_StartDataProviderEnvironment", "QAVP_StartupInitialization",
    "QAVP_UpdateSourceEntryState",
    // The engine's SNMP calls.
    "QAVP_FreeSNMPNetworkNameList", "QAVP_FreeSNMPcommunityNameList", "QAVP_LoadSNMPNetworkName",
    "QAVP_LoadSNMPcommunityName", "QAVP_LocateSNMPnetworkSymbolicName",
    "QAVP_LocateSNMPnodeCommunityName", "QAVP_RetrieveOneMIBvariable",
    "QAVP_SNMPconstructPDUbuffer", "QAVP_SNMPretrieveCurrentVarInstance",
    // The SNMP provider library's engine calls.
    "QAVP_AddSNMPManagerActionHooks", "QAVP_AutoStartMIBcollection", "QAVP_CheckManagedNodeFilters",
    "QAVP_DefineSNMPmonitorSpec", "QAVP_EmitSNMPtrap", "QAVP_LocateAttributeByOID",
    "QAVP_ReadSNMPManagedNodeListConfigFile", "QAVP_ShutdownSNMPManagedNodeListTask",
    // The stop of an SNMP provider a host started, run on the provider library's instance.
    "QAVP_ShutdownCleanUp", "QAVP_ForgetHostRoutines"};

// The SNMP provider library's calls that the engine's SNMP room does not carry yet: they
// may become visible, nothing else may.
const std::set<std::string> kComing = {"QAVP_EnqueueNetManageToServer"};

std::string Library() {
  const char* libraries = std::getenv("QUENDAL_BUILD_LIB");
  return libraries == nullptr ? "" : std::string(libraries) + "/libqavengine.so";
}

TEST(QavengineExports, OnlyTheListedCNamesAreVisible) {
  ASSERT_NE(Library(), "")
      << "QUENDAL_BUILD_LIB names the build's library directory (ctest sets it)";
  std::set<std::string> defined = qtest::DefinedCNames(Library());
  ASSERT_FALSE(defined.empty()) << "libqavengine.so not readable as an ELF shared object";
  for (const std::string& name : defined)
    EXPECT_EQ(kBuilt.count(name) + kComing.count(name), 1u) << name << " is visible";
  for (const std::string& name : kBuilt) EXPECT_TRUE(defined.count(name)) << name << " is missing";
}

TEST(QavengineExports, LoadedByNameItBindsTheCallsAndHidesTheRest) {
  ASSERT_NE(Library(), "")
      << "QUENDAL_BUILD_LIB names the build's library directory (ctest sets it)";
  void* library = dlopen(Library().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_NE(dlsym(library, "QAVP_GetDPtypeFromMetafile"), nullptr);
  EXPECT_NE(dlsym(library, "QAVP_ConstructDPregisterBuffer"), nullptr);
  // The newer build's host calls and the utility library's names are not this library's.
  for (const char* hidden : {"QAVP_LoadMetafile", "QAVP_StartCommonProvider",
                             "QAVP_RegisterDataCallback", "QAV0_GetQuendalTime"})
    EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
  // A name the library defines for itself is found in it, not in a library loaded before.
  using TypeCall = int (*)(const char*, char*, int16_t);
  auto detect = reinterpret_cast<TypeCall>(dlsym(library, "QAVP_GetDPtypeFromMetafile"));
  char type[8] = "-";
  ASSERT_NE(detect, nullptr);
  EXPECT_EQ(detect("", type, 1), 0);
  EXPECT_STREQ(type, "-");
  dlclose(library);
}

}  // namespace
