// Prints the brokers' site lists as this process builds them from its settings and site
// files (QRP_GLBSITES, QRP_FILELLB, ...): one line a site, the global list first.
//   GLB ip.pipe 10.0.0.5[1918]
//   LLB ip.pipe 127.0.0.1[1918]
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "brokers.h"

using namespace qrp::lb;

namespace {

std::string FamilyName(const QRPL_server_t* site) {
  char text[64] = {};
  uint32_t length = sizeof text - 1;
  status__t st = 0;
  socket__family_to_name(FamilyOf(site->address), text, &length, &st);
  if (st != 0) return std::to_string(FamilyOf(site->address));
  return std::string(text, length < sizeof text ? length : sizeof text - 1);
}

void Print(const char* kind, const std::vector<QRPL_server_t*>& list) {
  for (const QRPL_server_t* site : list)
    std::printf("%s %s %.*s[%lu]\n", kind, FamilyName(site).c_str(),
                static_cast<int>(site->name_length), site->name,
                static_cast<unsigned long>(site->port));
}

}  // namespace

int main() {
  QRPL_sdb_t sites{};
  BuildLists(&sites);
  Print("GLB", sites.global);
  Print("LLB", sites.local);
  std::fflush(stdout);
  std::set<QRPL_server_t*> all(sites.local.begin(), sites.local.end());
  all.insert(sites.global.begin(), sites.global.end());
  for (QRPL_server_t* site : all) {
    status__t st = 0;
    rpc__free_handle(site->handle, &st);
    delete site;
  }
  return 0;
}
