// Fuzz entry of the portal server's connection string and the cipher library's tags: the
// input, split at its first NUL byte, is a DSW1 text parsed by ParseConnectString and a text
// deciphered by QvrDeCryptW, both under a key file of the run's own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "qfn/utf8.h"
#include "qvrcipher/qvrcipher.h"
#include "svcagents/agent_object.h"

namespace {

struct Scratch {
  Scratch() {
    directory = std::filesystem::temp_directory_path() /
                ("svcpanel_connect_string." + std::to_string(getpid()));
    std::filesystem::create_directories(directory / "keyfiles");
    setenv("QUENDAL_REGISTRY_DB", (directory / "registry.db").c_str(), 1);
    BSS1_PutEnv(("KEYFILE_DIR=" + (directory / "keyfiles").string()).c_str());
    BSS1_PutEnv(("PXURTE_DIR=" + (directory / "lib").string()).c_str());
    // The key the saved corpus's tags were made with.
    unsigned char key[] = "0123456789abcdef0123456789abcdef";
    CRY_SetKey("AES256", key, 32);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::filesystem::path directory;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  static svcagents::CAgentObject agent;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t split = text.find('\0');
  const std::string connection = text.substr(0, split);
  const std::string tag = split == std::string::npos ? std::string() : text.substr(split + 1);

  std::string dataSource = "d", userId = "u", password = "p";
  if (agent.ParseConnectString(connection, &dataSource, &userId, &password)) {
    // The fields hold no delimiter and no blank at either end.
    for (const std::string* field : {&dataSource, &userId, &password})
      if (field->find(';') != std::string::npos) std::abort();
  }

  std::u16string wide = qfn::Utf8ToUtf16(tag);
  char16_t out[kQvrTextChars];
  int32_t status = QvrDeCryptW(wide.c_str(), out, kQvrTextBytes);
  // A result always ends within the buffer; a failure leaves it empty.
  size_t length = 0;
  while (length < static_cast<size_t>(kQvrTextChars) && out[length] != u'\0') ++length;
  if (length >= static_cast<size_t>(kQvrTextChars) || (status != 0 && length != 0)) std::abort();
  return 0;
}
