// Fuzz entry of the gateway configuration document: the reader over the XML
// file, then the builder that makes a gateway definition of what it kept.
//
// Input: the document. The reader takes a file name, so each input is written
// to a file of this process first. Address texts go to the system resolver,
// which this program answers from numeric texts only
// (fuzz/support/numeric_resolver.cpp).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateway.h"
#include "qfuzz/silent_trace.h"
#include "qtr/qtr.h"

namespace {

void discard_line(void*, const uint8_t*, size_t) {}

const std::string& path() {
  static const std::string name = [] {
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/gateway_config_fuzz." + std::to_string(getpid()) + ".xml";
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    qfuzz::SilenceTrace();
    QTR1_QueryNetwork(0, nullptr);  // the transport's set-up
    return true;
  }();
  (void)once;
  FILE* file = fopen(path().c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(data, 1, size, file);
  fclose(file);
  BSS1_Format* target = nullptr;
  if (BSS1_NewFormat(&target, discard_line, nullptr) != 0) abort();
  QTRBG_document_t* document = nullptr;
  QTR1_stc_t status = QTRBG_ConfigParser(path().c_str(), &document, target);
  if (status == QTR1_STC_OK) {
    if (document == nullptr) abort();
    QTRBG_gdb_t* gateway = nullptr;
    if (QTRBG_CreateGateway(document, &gateway) == QTR1_STC_OK && gateway == nullptr) abort();
    QTRBG_ReleaseGateway(gateway);
    QTRBG_ReleaseHeap(document->heap);
  }
  BSS1_EndFormat(target);
  unlink(path().c_str());
  return 0;
}
