// The host program of the warehouse proxy: loads the proxy library through the module
// loader and calls its one command with the program's own arguments. Installed as
// "qysxprto" (the export server), "QYSXPRTP" (the mailbox client) and "qysxport" (one-shot
// exports); the library reads the name from the first argument.
#include <cctype>
#include <cstdio>
#include <string>

#include "qfn/csv1.h"

namespace {

using ExportCommand = int (*)(int argc, char** argv);

// The library stays loaded until the process ends: a server may end it from inside the
// library, and what the library made at exit still belongs to it.
CSV1_Handle g_module = nullptr;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  if (size_t slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (Upper(name).find("QYSXPRTJ") != std::string::npos) {
    std::fprintf(stderr, "%s: the Java database access (JDBC) is not part of this installation\n",
                 name.c_str());
    return 1;
  }
  if (CSV1_Load(&g_module, "qysware") != 0) {
    std::fprintf(stderr, "%s: cannot load the warehouse proxy library qysware\n", name.c_str());
    return 1;
  }
  void* entry = nullptr;
  if (CSV1_Entry(g_module, "QYS_ExportCommand", &entry) != 0 || entry == nullptr) {
    std::fprintf(stderr, "%s: qysware has no QYS_ExportCommand\n", name.c_str());
    return 1;
  }
  return reinterpret_cast<ExportCommand>(entry)(argc, argv);
}
