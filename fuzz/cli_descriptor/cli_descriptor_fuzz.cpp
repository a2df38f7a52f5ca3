// The system type on any depot content: the input, split at its first two NUL bytes, is
// a deployment descriptor, the texts of its _dd.properties file and a directory name given
// as the version. Only the lookup's own exceptions may come out.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qplcli/resource_type.h"

namespace {

// A depot as the depot home lookup reads it: tables/<server>/depot/PACKAGES below the home.
std::string Depot() {
  static const std::string root = [] {
    const char* tmp = std::getenv("QUENDAL_TEST_ROOT");
    if (!tmp || !*tmp) tmp = std::getenv("TMPDIR");
    std::string home = std::string(tmp && *tmp ? tmp : "/tmp") + "/cli_descriptor_fuzz." +
                       std::to_string(getpid()) + "/";
    std::string packages = home + "tables/HUB/depot/PACKAGES/aix/qx9/";
    std::system(("mkdir -p '" + home + "config/.ConfigData' '" + packages + "1'").c_str());
    std::ofstream(home + "config/.ConfigData/qhbenv") << "HUB|CELLNAME|1\n";
    setenv("QUENDAL_HOME", home.c_str(), 1);
    // The usage catalogue of the startup parameters' texts.
    std::system(("mkdir -p '" + home + "messages/en_US'").c_str());
    std::ofstream(home + "messages/en_US/qclsystemsUsg.xml")
        << "<Messages><Message ID=\"QCLSYS013U\"><MsgText>user</MsgText></Message></Messages>\n";
    setenv("QCLFILEPATH", (home + "messages").c_str(), 1);
    return packages;
  }();
  return root;
}

std::string Piece(const std::string& input, size_t* at) {
  size_t end = input.find('\0', *at);
  if (end == std::string::npos) end = input.size();
  std::string piece = input.substr(*at, end - *at);
  *at = end < input.size() ? end + 1 : end;
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string packages = Depot();
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  const std::string descriptor = Piece(input, &at);
  const std::string texts = Piece(input, &at);
  const std::string version = Piece(input, &at);
  std::ofstream(packages + "1/x9_dd_1.xml", std::ios::binary | std::ios::trunc) << descriptor;
  std::ofstream(packages + "1/x9_dd.properties", std::ios::binary | std::ios::trunc) << texts;
  for (const char* product : {"x9", "qav"}) {
    try {
      QPL::ResourceType type{QPL::String(product), QPL::String("aix"),
                             QPL::String(version.c_str())};
      QPL::ResourceType copy(type);
      for (int i = 0; i <= copy.getParameterCount(); ++i)
        if ((copy.getParameter(i) == nullptr) != (i == copy.getParameterCount())) std::abort();
    } catch (const QPL::ResourceTypeException&) {
    }
  }
  return 0;
}
