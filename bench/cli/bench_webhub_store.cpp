// setupwebhub changing one data source of 200 in qpsrzd.ini and in the Environment key
// through the driver double, against sed -i replacing one line (not a slot's) of the same file. The
// key holds all 200 values, but its slot list names the first 100 only: a list of 200 names is
// longer than the 1,024 bytes a registry value is read into.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbscore/cry.h"
#include "qreg/registry.h"

namespace {

constexpr int kSlots = 200;
constexpr int kRegistryListed = 100;
constexpr const char* kKey = "SOFTWARE\\Quendal\\QPS\\CINDRAX\\QPSSRV\\Environment";

std::string Encipher(const std::string& text) {
  char* tag = nullptr;
  uint32_t length = 0;
  if (CRY_Encrypt(reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<uint32_t>(text.size()), &tag, &length, "default",
                  "default") != CRY_OK)
    std::abort();
  std::string out(tag, length);
  CRY_Free(tag);
  return out;
}

// The test home: 200 used slots in the file and the key, each its own data source.
struct Home {
  std::string directory;
  std::string ini;
  Home() {
    directory = qbench::ScratchDirectory("bench-webhub-store");
    setenv("PXURTE_DIR", QBS_PXU_RUNTIME_DIR, 0);
    setenv("KEYFILE_DIR", (directory + "/keys").c_str(), 1);
    setenv("QUENDAL_HOME", directory.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (directory + "/registry.db").c_str(), 1);
    if (std::system(("mkdir -p " + directory + "/keys " + directory + "/CINDRAX").c_str()) != 0)
      std::abort();
    const std::string key(32, 'b');
    if (CRY_SetKey("AES256", reinterpret_cast<const unsigned char*>(key.data()), 32) != CRY_OK)
      std::abort();
    std::string list;
    for (int n = 1; n <= kSlots; ++n) list += (n > 1 ? " DSUSER" : "DSUSER") + std::to_string(n);
    QREG_HKEY opened = nullptr;
    if (QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, kKey, &opened) != QREG_SUCCESS) std::abort();
    std::string listed;
    for (int n = 1; n <= kRegistryListed; ++n)
      listed += (n > 1 ? " DSUSER" : "DSUSER") + std::to_string(n);
    QREG_SetValue(opened, "QPS_ODBC_DSN_LIST", QREG_SZ, listed.c_str(),
                  static_cast<uint32_t>(listed.size() + 1));
    ini = directory + "/CINDRAX/qpsrzd.ini";
    std::ofstream out(ini, std::ios::binary);
    out << "QPS_ODBC_DSN_LIST=" << list << "\r\nQPS_LDAP_PORT=1920\r\n";
    for (int n = 1; n <= kSlots; ++n) {
      const std::string slot = "DSUSER" + std::to_string(n);
      const std::string tag = Encipher("DSN=ds" + std::to_string(n) + ";UID=u");
      out << slot << "=" << tag << "\r\n";
      QREG_SetValue(opened, slot.c_str(), QREG_SZ, tag.c_str(),
                    static_cast<uint32_t>(tag.size() + 1));
    }
    QREG_CloseKey(opened);
  }
};

const Home& TheHome() {
  static const Home home;
  return home;
}

void BM_SetupwebhubUpdate(benchmark::State& state) {
  const Home& home = TheHome();
  const std::string command = std::string("OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                              " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_LOGON=0 " + OPSCTL +
                              " setupwebhub -s ds100 -f -p UID=";
  long round = 0;
  for (auto _ : state) {
    const std::string uid = (round++ % 2 == 0) ? "a" : "b";
    if (std::system((command + uid + " >/dev/null 2>&1").c_str()) != 0) {
      state.SkipWithError("setupwebhub failed");
      break;
    }
  }
  (void)home;
}
BENCHMARK(BM_SetupwebhubUpdate)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SedReplaceLine(benchmark::State& state) {
  const std::string command =
      "sed -i 's/^QPS_LDAP_PORT=.*/QPS_LDAP_PORT=1921/' " + TheHome().ini + " 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sed failed");
      break;
    }
  }
}
BENCHMARK(BM_SedReplaceLine)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"time per update of one of 200 data sources: opsctl setupwebhub (file and key) / "
      "sed -i (one line)",
      "BM_SetupwebhubUpdate", "BM_SedReplaceLine"}})
