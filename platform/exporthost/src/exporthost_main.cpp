// The host program of the warehouse proxy: loads the proxy library through the module
// loader and calls its one command with the program's own arguments. Installed as
// "qysxprto" (the export server), "QYSXPRTP" (the mailbox client) and "qysxport" (one-shot
// exports); the library reads the name from the first argument.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qfn/csv1.h"
#include "qfn/program_usage.h"

namespace {

using ExportCommand = int (*)(int argc, char** argv);

// The library stays loaded until the process ends: a server may end it from inside the
// library, and what the library made at exit still belongs to it.
CSV1_Handle g_module = nullptr;

constexpr const char* kUsage =
    "usage: qysxprto SERVER                    the export server, until SIGINT or SIGTERM\n"
    "       qysxprto                           install the export server as a service\n"
    "       qysxport MAIL|EXCEL|ODBC KEY=value ...   one export (its keywords: qysxport with\n"
    "                                          no valid keyword shows them)\n"
    "       QYSXPRTP ...                       the mailbox client, with the same keywords\n"
    "The proxy library libqysware.so is loaded from QUENDAL_LIB_DIR, else $QUENDAL_HOME/lib.";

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
  if (argc > 1 && qfn::IsHelpOption(argv[1])) return qfn::PrintUsage(kUsage);
  // The library's keywords never begin with "-": such an argument is a mistaken option.
  if (argc > 1 && argv[1][0] == '-') return qfn::UnknownOption(name, argv[1], kUsage);
  if (CSV1_Load(&g_module, "qysware") != 0) {
    // Where it was looked for, and why it could not be loaded, in one line.
    const std::string path = qfn::ModuleFilePath("qysware");
    struct stat info {};
    const std::string reason = stat(path.c_str(), &info) != 0 ? std::strerror(errno)
                               : S_ISDIR(info.st_mode)        ? "a directory"
                                                       : "not a library this program can load";
    return qfn::Failure(name,
                        "cannot load the warehouse proxy library " + path + ": " + reason +
                            " (the library folder is QUENDAL_LIB_DIR, else $QUENDAL_HOME/lib)");
  }
  void* entry = nullptr;
  if (CSV1_Entry(g_module, "QYS_ExportCommand", &entry) != 0 || entry == nullptr) {
    std::fprintf(stderr, "%s: qysware has no QYS_ExportCommand\n", name.c_str());
    return 1;
  }
  return reinterpret_cast<ExportCommand>(entry)(argc, argv);
}
