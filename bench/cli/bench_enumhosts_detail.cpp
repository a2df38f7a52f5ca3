// enumhosts -d over 5,000 systems of 20 affinities through the driver double and the
// SOAP-hub double, against curl fetching the same selection; and the standard-product
// look-ups of that listing asked once per affinity, as enumhosts asks them, against one
// request per row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qclcore/affinity.h"
#include "qclcore/answers.h"
#include "qclcore/soap_request.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kRows = 5000;
// Must not exceed 26, because product codes take their letter from 'A' + a; 20 gives A to T.
constexpr int kAffinities = 20;
// The six columns match the 6 given to ReadAnswerRows, and their order fixes the indexes used in
// Lookups: row[1] is AFFINITIES, row[2] is PRODUCT.
const char* const kListing =
    "SELECT NODE, AFFINITIES, PRODUCT, VERSION, RESERVED, Y7ONLINE FROM Y7SRV.INODESTS";

// Gives 32 zeros with one digit replaced, different for each a in use: 5 puts a 1 at index 5,
// while 33 would put a 2 at index 1.
std::string Affinity(int a) {
  std::string affinity(32, '0');
  affinity[a % 32] = static_cast<char>('1' + a / 32);
  return affinity;
}

// The fixtures' tables and the listing's systems, each affinity known as a product.
std::string Tables() {
  const std::string path = qbench::ScratchDirectory("bench-enumhosts") + "/tables.sql";
  std::ofstream out(path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/soaphub/hub_tables.sql")
      << "CREATE TABLE Y7SRV.INODESTS (NODE TEXT, AFFINITIES TEXT, PRODUCT TEXT, VERSION TEXT, "
         "RESERVED TEXT, Y7ONLINE TEXT, HOSTADDR TEXT, THRUNODE TEXT);\n";
  // Affinity 3 gets the code QDA. Lookups drops the first letter and compares the remaining DA
  // with the PRODUCT column.
  for (int a = 0; a < kAffinities; ++a)
    out << "INSERT INTO Y7SRV.AFFINITYINFO VALUES ('Product " << a << "', '" << Affinity(a)
        << "', NULL, 'Q" << static_cast<char>('A' + a) << "A');\n";
  // PRODUCT ends in A for every third system and in B for the others: system 3 has DA, which
  // equals its affinity's code, and system 4 has EB, which does not.
  for (int i = 0; i < kRows; ++i)
    out << "INSERT INTO Y7SRV.INODESTS VALUES ('system" << i << "', '" << Affinity(i % kAffinities)
        << "', '" << static_cast<char>('A' + i % kAffinities) << (i % 3 == 0 ? "A" : "B")
        << "', '06.23.00', 'A=05:li6263;C=06230000:li6263;G=06230000:li6263', 'Y', "
           "'ip:#10.0.0.1[1918]<NM>host</NM>', 'HUB');\n";
  return path;
}

// The double starts on the first call and serves all the benchmarks here. Each calls this before
// its loop, so loading the 5,000 systems is not timed.
soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", Tables());
  return hub;
}

// Gives the status from std::system, which is 0 only when the command ran and succeeded. The
// output is thrown away, so callers have nothing else to judge by.
int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

void BM_EnumhostsDetailDriver(benchmark::State& state) {
  // The assignments in front of the program apply to that one command and leave this process's
  // environment alone.
  const std::string command = std::string("OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                              " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
                              " OPSCTL_STEP=kept " + OPSCTL + " enumhosts -d";
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("enumhosts failed");
      break;
    }
  }
}
BENCHMARK(BM_EnumhostsDetailDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlSameSelection(benchmark::State& state) {
  // The body lies in the double's record directory. Its temporary stream closes at the end of the
  // statement, so the file is complete before curl opens it.
  const std::string body = TheHub().record() + "/curl-body";
  std::ofstream(body) << "<JQ_Export><filename>a</filename><request><JQ_Get><userid>BENCH"
                         "</userid><password></password><table>Y7SRV.UTCTIME</table><sql>"
                      << kListing << "</sql></JQ_Get></request></JQ_Export>";
  // With -f curl ends with a nonzero status on an HTTP error, which lets the check in the loop
  // notice a refused request.
  const std::string command = "curl -s -f -X POST -H 'Content-Type: text/xml' --data-binary @" +
                              body + " -o /dev/null '" + TheHub().url() + "'";
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlSameSelection)->UseRealTime()->Unit(benchmark::kMillisecond);

// The listing's rows and their look-ups, once per affinity or once per row.
void Lookups(benchmark::State& state, bool cached) {
  // The connection keeps bare pointers into these strings, so they must outlive it and must not be
  // changed while it is in use.
  std::string protocol = "http://", host = "127.0.0.1", port = TheHub().port(), user = "BENCH";
  QCL_Connection connection{protocol.data(), port.data(), host.data(),
                            user.data(),     nullptr,     QOP_HTTPOptions{0}};
  for (auto _ : state) {
    char* response = nullptr;
    int sent = 0;
    qcl::AnswerRows rows;
    // The row count is checked as well as the return codes, since a short listing would mean fewer
    // look-ups and a time that cannot be compared.
    if (issueSoapRequest(&connection, kListing, nullptr, &response, &sent) != 0 ||
        qcl::ReadAnswerRows(response, 6, &rows) != 0 || rows.size() != kRows) {
      std::free(response);
      state.SkipWithError("the listing failed");
      break;
    }
    std::free(response);
    // Made anew for each listing, so a cached run starts empty and sends 20 look-ups per listing,
    // against 5,000 without the cache.
    std::map<std::string, std::string> codes;
    size_t standard = 0;
    bool answered = true;
    for (const auto& row : rows) {
      const std::string affinity = row[1].substr(0, 32);
      // Without caching the search is skipped and known is end(), which sends each row to the hub
      // even when its code is already in the map.
      auto known = cached ? codes.find(affinity) : codes.end();
      if (known == codes.end()) {
        std::vector<std::string> products;
        answered = getPcodefrmAff(&connection, affinity.c_str(), nullptr, &products) == 0;
        if (!answered) break;
        // An affinity without a product is stored as an empty code, so the cached run does not ask
        // for it again. Uncached runs overwrite the entry on each repeat.
        known =
            codes.insert_or_assign(affinity, products.empty() ? "" : products[0].substr(1)).first;
      }
      if (known->second == row[2]) ++standard;
    }
    // The break above leaves only the loop over the rows; answered carries the failure out here,
    // where the benchmark itself is stopped.
    if (!qbench::Require(state, answered, "a product look-up failed")) break;
    benchmark::DoNotOptimize(standard);
  }
}

// One listing by default: with a request per row it waits on 5,000 answers of the double.
const int kListings = qbench::ShortOrLong(1, 2);

void BM_LookupsPerAffinity(benchmark::State& state) { Lookups(state, true); }
BENCHMARK(BM_LookupsPerAffinity)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kListings);

void BM_LookupsPerRow(benchmark::State& state) { Lookups(state, false); }
// The fixed count stops the library from repeating the listing until its minimum time is reached.
// The cached benchmark uses the same count.
BENCHMARK(BM_LookupsPerRow)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(kListings);

}  // namespace

QBENCH_MAIN({{"time per enumhosts -d of 5,000 systems: opsctl / curl fetching the same selection",
              "BM_EnumhostsDetailDriver", "BM_CurlSameSelection"},
             {"time per listing of 5,000 systems: look-ups per affinity / one per row",
              "BM_LookupsPerAffinity", "BM_LookupsPerRow"}})
