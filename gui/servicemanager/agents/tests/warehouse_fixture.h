// A case of the stored passwords and warehouse settings: the agents' case with the cipher
// service's key file in the case's own directory and the settings that name it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agents_fixture.h"
#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "qfn/safety.h"
#include "svcagents/agent_object.h"
#include "svccomponents/component_registry.h"

namespace svcagents_testing {

class WarehouseCase : public AgentsCase {
 protected:
  void SetUp() override {
    AgentsCase::SetUp();
    // Batch mode: the message boxes are logged.
    svcbase::SetBatchMode(true);
    std::filesystem::create_directories(root_ / "keyfiles");
    // The cipher service reads its settings through the basic services, once per process.
    ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + (root_ / "keyfiles").string()).c_str()), 0);
    ASSERT_EQ(BSS1_PutEnv(("PXURTE_DIR=" + (root_ / "lib").string()).c_str()), 0);
    unsigned char key[] = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
  }

  void TearDown() override {
    svcbase::SetBatchMode(false);
    AgentsCase::TearDown();
  }

  // A tag of the cipher service's form that does not decipher under the case's key.
  static constexpr char kForeignTag[] = "{AES256:keyfile:a}c2VjcmV0dGV4dA==";

  // The agent object of a descriptor of the warehouse proxy's version key "Ver610".
  std::string Descriptor(const std::string& product = "qys") {
    std::filesystem::path path = root_ / "agents" / (product + "rzd.ini");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "[Identity]\nZelProd=" << product
                        << "\nZelTask=Primary\nZelVers=Ver610\n";
    return path.string();
  }

  // The cipher service's tag of the text, as a peer that reads it with CRY_Decrypt sees it.
  static std::string Tag(const std::string& plain) {
    char* text = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<uint32_t>(plain.size()), &text, &length, "AES256", "keyfile"),
              0);
    std::string tag = text != nullptr ? std::string(text, length) : std::string();
    CRY_Free(text);
    return tag;
  }
  static std::string Plain(const std::string& tag) {
    unsigned char* text = nullptr;
    uint32_t length = 0;
    if (CRY_Decrypt(tag.c_str(), static_cast<uint32_t>(tag.size()), &text, &length) != 0)
      return "(does not decipher)";
    std::string plain(reinterpret_cast<char*>(text), length);
    CRY_Free(text);
    return plain;
  }

  // The raw bytes of a registry value, or "(missing)".
  static std::string Raw(const std::string& key, const std::string& name) {
    QREG_HKEY opened = nullptr;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), QREG_KEY_READ, &opened) != 0)
      return "(missing)";
    char data[4096];
    uint32_t type = 0;
    uint32_t length = sizeof data;
    int32_t rc = QREG_QueryValue(opened, name.c_str(), &type, data, &length);
    QREG_CloseKey(opened);
    return rc == 0 ? std::string(data, length) : "(missing)";
  }

  void SetHome(const std::string& home) {
    SetText(svccomponents::kSystemEnvironmentKey, "QUENDAL_HOME", home);
  }
  static void MakeKey(const std::string& key) {
    QREG_HKEY opened = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), &opened), 0);
    QREG_CloseKey(opened);
  }
};

}  // namespace svcagents_testing
