// One statement to the SOAP-hub double and its rows parsed, for 1, 100 and 10000 rows,
// against curl posting the same body into xmllint; and the document model's parse of an
// answer against a plain expat loop over the same text.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "qbench/peer_ratio.h"
#include "qclcore/soap_request.h"
#include "qclcore/soap_response.h"
#include "qclcore/xml_document.h"
#include "soaphub/soaphub_peer.h"

namespace {

// The benchmarks run for 1, 100 and 10000 rows and compare the rows they got with that number, so
// a short answer ends them with an error instead of a timing. BM_SoapQuery and BM_CurlXmllint send
// the statement to the one shared double in each iteration, which puts the exchange and the parse
// into their time. BM_ModelParse and BM_ExpatLoop take their text from Answer() before the loop
// starts, so they time the parse alone.
soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub;
  return hub;
}

std::string Statement(int64_t rows) {
  // The statement travels as XML text: its "<" as a reference.
  return "SELECT SITNAME,NODE FROM Y7SRV.BENCHROWS WHERE ID &lt;= " + std::to_string(rows);
}

// The answer text for rows, fetched once.
std::string Answer(int64_t rows) {
  // The connection is given pointers into these strings, so they have to stay alive until the
  // request is done.
  std::string protocol = "http://", host = "127.0.0.1", port = TheHub().port(), user = "BENCH";
  QCL_Connection connection{protocol.data(), port.data(), host.data(),
                            user.data(),     nullptr,     QOP_HTTPOptions{0}};
  char* response = nullptr;
  int sent = 0;
  issueSoapRequest(&connection, Statement(rows).c_str(), nullptr, &response, &sent);
  // Without a response the text is empty, which both parse benchmarks then report as a failure.
  std::string text = response != nullptr ? response : "";
  std::free(response);
  return text;
}

void BM_SoapQuery(benchmark::State& state) {
  std::string protocol = "http://", host = "127.0.0.1", port = TheHub().port(), user = "BENCH";
  QCL_Connection connection{protocol.data(), port.data(), host.data(),
                            user.data(),     nullptr,     QOP_HTTPOptions{0}};
  const std::string sql = Statement(state.range(0));
  for (auto _ : state) {
    char* response = nullptr;
    int sent = 0;
    if (issueSoapRequest(&connection, sql.c_str(), nullptr, &response, &sent) != 0) {
      state.SkipWithError("request failed");
      break;
    }
    int count = 0;
    char** rows = nullptr;
    // The statement selects two columns, so the array holds count * 2 strings, 200 for 100 rows.
    // Each string is freed on its own, then the array.
    if (parseSoapResponseIntoArray(response, &count, 2, &rows) == 0) {
      for (int i = 0; i < count * 2; ++i) std::free(rows[i]);
      std::free(rows);
    }
    std::free(response);
    if (count != state.range(0)) {
      state.SkipWithError("wrong row count");
      break;
    }
  }
}
BENCHMARK(BM_SoapQuery)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();

void BM_CurlXmllint(benchmark::State& state) {
  const std::string body = TheHub().record() + "/curl-body-" + std::to_string(state.range(0));
  std::ofstream(body) << "<JQ_Export><filename>a</filename><request><JQ_Get><userid>BENCH"
                         "</userid><password></password><table>Y7SRV.UTCTIME</table><sql>"
                      << Statement(state.range(0)) << "</sql></JQ_Get></request></JQ_Export>";
  // local-name() matches ROW whatever its namespace. The pipeline's status is that of xmllint, not
  // of curl, so a failed fetch shows through the printed count.
  const std::string command = "curl -s -X POST -H 'Content-Type: text/xml' --data-binary @" + body +
                              " '" + TheHub().url() +
                              "' | xmllint --xpath \"count(//*[local-name()='ROW'])\" -";
  for (auto _ : state) {
    // pclose waits for the shell to end, and the pointer calls it as each iteration closes, so the
    // whole pipeline falls inside the measured time. It is not called for a null pipe.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char count[32] = {};
    if (pipe == nullptr || std::fgets(count, sizeof count, pipe.get()) == nullptr ||
        std::atoll(count) != state.range(0)) {
      state.SkipWithError("curl or xmllint failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlXmllint)->Arg(1)->Arg(100)->Arg(10000)->UseRealTime();

void BM_ModelParse(benchmark::State& state) {
  const std::string answer = Answer(state.range(0));
  for (auto _ : state) {
    QOP_XML document;
    int32_t count = 0;
    if (document.parseMessage(answer.c_str(), static_cast<int>(answer.size())) != 0 ||
        document.getArray("ROW", &count) != 0 || count != state.range(0)) {
      state.SkipWithError("parse failed");
      break;
    }
  }
}
// The parse runs wholly in this process, so CPU time measures it; the runs that wait for the
// double or a child process need real time.
BENCHMARK(BM_ModelParse)->Arg(1)->Arg(100)->Arg(10000);

// A plain expat loop that counts the rows and collects each element's text.
void BM_ExpatLoop(benchmark::State& state) {
  const std::string answer = Answer(state.range(0));
  struct Count {
    int64_t rows = 0;
    std::string text;
  };
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    Count count;
    XML_SetUserData(parser, &count);
    // Lambdas without captures convert to the plain function pointers expat takes, so the counter
    // reaches them through the user data pointer.
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* tag, const XML_Char**) {
          if (std::string(tag) == "ROW") ++static_cast<Count*>(data)->rows;
        },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
      static_cast<Count*>(data)->text.append(text, static_cast<size_t>(length));
    });
    // The last argument, 1, says that no more text follows, so a document cut short counts as an
    // error. The parser is freed before the result is looked at, which covers the failing path
    // too.
    bool parsed =
        XML_Parse(parser, answer.c_str(), static_cast<int>(answer.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!parsed || count.rows != state.range(0)) {
      state.SkipWithError("parse failed");
      break;
    }
  }
}
BENCHMARK(BM_ExpatLoop)->Arg(1)->Arg(100)->Arg(10000);

}  // namespace

QBENCH_MAIN({{"time per query and parse: issueSoapRequest / curl | xmllint", "BM_SoapQuery",
              "BM_CurlXmllint"},
             {"time per parse: document model / expat loop", "BM_ModelParse", "BM_ExpatLoop"}})
