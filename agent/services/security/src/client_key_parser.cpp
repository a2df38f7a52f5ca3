// Reading the client keys of an instruction text.
#include <cstring>

#include "qfn/ras1.h"
#include "qgn/automation_security.h"

int ParseClientKeys(const char* instructions, ClientKeys* keys) {
  RAS1_DECLARE("QGN");
  struct Option {
    const char* keyword;
    std::string* value;
    size_t size;
    const char* error;
  };
  const Option options[] = {
      {"IK1(", &keys->user, 50, "Error, can't retrieve first client security key"},
      {"IK2(", &keys->password, 50, "Error, can't retrieve second client security key"},
      {"EGG1(", &keys->keyType, 5, "Error, can't retrieve third client security key"},
  };
  *keys = ClientKeys{};
  if (instructions == nullptr) instructions = "";
  for (const Option& option : options) {
    const char* at = strstr(instructions, option.keyword);
    if (at == nullptr) continue;
    keys->any = true;
    char buffer[50];
    if (vexo::ExtractOption(at + strlen(option.keyword), buffer, static_cast<int>(option.size),
                            nullptr) != 0) {
      RAS1_TRACE(RAS1_ERROR, "%s", option.error);
      return 1;
    }
    *option.value = buffer;
  }
  if (!keys->any) {
    RAS1_TRACE(RAS1_DETAIL, "No client keys found in instruction string");
    return 2;
  }
  return 0;
}
