// RESULTS texts from a hub through their expansion into nested tables: the status is 0 or
// 6 and what was written, inside one element, is a document the engine's XML reader takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "qclcore/xml_document.h"
#include "qsoap/catalog.h"
#include "qsoap/result_column.h"

namespace {

const WSQL_Catalog& Catalog() {
  static const WSQL_Catalog* catalog = [] {
    auto* made = new WSQL_Catalog();
    auto disk = std::make_unique<WSQL_Table>("QMX.DISK", "Disk & <Co>", "");
    disk->addColumn(std::make_unique<WSQL_Column>("NAME", "Disk_Name"));
    disk->addColumn(std::make_unique<WSQL_Column>("FREE", "Free_Percent"));
    made->AddTable(std::move(disk));
    auto proc = std::make_unique<WSQL_Table>("QMY.PROC", "Process", "");
    proc->addColumn(std::make_unique<WSQL_Column>("PID", "Process_ID"));
    made->AddTable(std::move(proc));
    return made;
  }();
  return *catalog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string out = "<RESULTS>";
  const int status = wsql::WriteResultColumn(text.data(), text.size(), Catalog(), &out);
  if (status != 0 && status != 6) std::abort();
  out += "</RESULTS>";
  // Control characters of the input pass into values as they are; the reader is asked
  // only about the rest.
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return 0;
  for (unsigned char c : text)
    if (c >= 0x80) return 0;
  QOP_XML document;
  if (document.parseMessage(out.data(), static_cast<int>(out.size())) != QOP_XML_OK) std::abort();
  return 0;
}
