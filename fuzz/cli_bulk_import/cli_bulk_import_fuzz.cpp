// Bulk import on any file: the first byte chooses a situation or a policy file, plain
// (checked) or as deciphered (not checked), and whether the bytes go through the file
// reader first; the rest is the file. Every object built must have a name the tables
// keep, and every statement of it must fit the hub request's XML body as it stands.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qclbulk/import_file.h"
#include "qclcore/xml_document.h"

namespace {

using namespace qcl::bulk;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// The request as the core sends it: "&QIBUSER" replaced by the user id first.
void CheckStatement(const std::string& statement) {
  std::string body = "<sql>" + statement + "</sql>";
  for (size_t at = body.find(kImportingUser); at != std::string::npos;
       at = body.find(kImportingUser, at))
    body.replace(at, std::strlen(kImportingUser), "sysadmin");
  QOP_XML document;
  if (document.parseMessage(body.c_str(), static_cast<int>(body.size())) != 0)
    Fail("a statement breaks the request body", statement);
}

// One file of this process that the reader is given.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/cli_bulk_import_" +
           std::to_string(getpid()) + ".xml";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ObjectKind kind = (data[0] & 1) != 0 ? ObjectKind::kPolicy : ObjectKind::kSituation;
  const bool checked = (data[0] & 2) == 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 4) != 0) {
    FILE* out = std::fopen(ScratchPath().c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    std::string read;
    const int result = ReadImportFile(ScratchPath(), &read);
    unlink(ScratchPath().c_str());
    if (result != 0) return 0;
    text = std::move(read);
  }
  ImportObject object;
  if (BuildImportObject(kind, text, checked, &object) != 0) return 0;
  const size_t limit = kind == ObjectKind::kSituation ? kSituationNameLength : kPolicyNameLength;
  if (object.name.empty() || object.name.size() > limit) Fail("a name the table cuts", object.name);
  if (object.columns.size() != object.values.size()) Fail("columns and values differ", text);
  for (const auto& record : object.activities)
    if (record.size() != object.activityColumns.size()) Fail("an activity record", text);
  const auto statements = BuildStatements(kind, object);
  if (!statements) return 0;
  for (const auto* list : {&statements->exists, &statements->deletions, &statements->activities,
                           &statements->distribution})
    for (const std::string& statement : *list) CheckStatement(statement);
  CheckStatement(statements->insert);
  return 0;
}
