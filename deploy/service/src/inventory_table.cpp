// QPL.QVRAGT: the products the suite's installer put on this host. Each sample runs the
// installer tools' inventory program and turns each distinct product line of its output
// into one row.
#include <cstring>
#include <string>
#include <vector>

#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qgn/builtin_table.h"
#include "qgn/node.h"
#include "qpl/util.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

constexpr char kInventoryHeader[] =
    "\"ProdCode\",\"Description\",\"Platform\",\"Version\",\"Release\"";
constexpr int kProductFields = 5;

TableManager* g_inventoryManager = nullptr;

// One line's fields: comma-separated, each in double quotes ("" inside is a quote), so a
// comma inside a value keeps its column and an empty value is an empty field.
std::vector<std::string> QuotedFields(const std::string& line) {
  std::vector<std::string> fields;
  if (line.empty()) return fields;
  size_t i = 0;
  for (;;) {
    std::string field;
    while (i < line.size() && line[i] != ',') {
      if (line[i] != '"') {
        field += line[i++];
        continue;
      }
      for (++i; i < line.size(); ++i) {
        if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else if (line[i] == '"') {
          ++i;
          break;
        } else {
          field += line[i];
        }
      }
    }
    fields.push_back(field);
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

}  // namespace

std::vector<InventoryProduct> ReadInventory(const std::string& output) {
  RAS1_DECLARE("QPL");
  std::vector<InventoryProduct> products;
  const size_t header = output.find(kInventoryHeader);
  if (header == std::string::npos) {
    RAS1_TRACE(RAS1_ERROR, "Inventory header string %s, not found", kInventoryHeader);
    return products;
  }
  RAS1_TRACE(RAS1_DETAIL, "Index of inventory header is %d", static_cast<int>(header));
  const size_t newline = output.find('\n', header);
  if (newline == std::string::npos) {
    RAS1_TRACE(RAS1_ERROR, "No newline character '%c' found after Inventory header", '\n');
    return products;
  }
  RAS1_TRACE(RAS1_DETAIL, "Index of newline after inventory header is : %d",
             static_cast<int>(newline));
  std::vector<std::string> keys;
  for (size_t start = newline + 1; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;  // a run of line feeds separates two lines
    if (line.back() == '\r') line.pop_back();
    RAS1_TRACE(RAS1_DETAIL, "Found product line: %s", line.c_str());
    const std::vector<std::string> fields = QuotedFields(line);
    if (static_cast<int>(fields.size()) < kProductFields) {
      RAS1_TRACE(RAS1_ERROR,
                 "Product line has %d fields, expecting %d fields.  Product line is: %s",
                 static_cast<int>(fields.size()), kProductFields, line.c_str());
      continue;
    }
    InventoryProduct p{fields[0], fields[1], fields[2], fields[3], fields[4]};
    if (p.version.size() == 8) p.version = p.version.substr(0, 6) + "0" + p.version.substr(6);
    const std::string key = p.product + p.description + p.platform + p.version + p.release;
    bool seen = false;
    for (const std::string& known : keys) seen = seen || known == key;
    if (seen) {
      RAS1_TRACE(RAS1_DETAIL, "skipping duplicate info in this line");
      continue;
    }
    keys.push_back(key);
    products.push_back(std::move(p));
  }
  return products;
}

namespace {

// QPL.QVRAGT, 9 columns, 747 bytes a row.
constexpr Column kInventoryColumns[] = {{"originnode", "ORIGINNODE", 0, 64, IntfChar},
                                        {"quendalhome", "QUENDALHOME", 64, 512, IntfUtf8},
                                        {"hosttype", "HOSTTYPE", 576, 5, IntfChar},
                                        {"hostpc", "HOSTPC", 581, 10, IntfChar},
                                        {"product", "PRODUCT", 591, 32, IntfChar},
                                        {"version", "VERSION", 623, 12, IntfChar},
                                        {"proddesc", "PRODDESC", 635, 80, IntfChar},
                                        {"release", "RELEASE", 715, 12, IntfChar},
                                        {"platform", "PLATFORM", 727, 20, IntfChar}};
constexpr uint32_t kInventoryRowSize = 747;
// More output than any inventory holds is a broken program, not a larger inventory.
constexpr size_t kInventoryOutputCap = size_t(1) << 20;

void Put(char* row, int index, const std::string& value) {
  const Column& c = kInventoryColumns[index];
  SetValueAndPad(row + c.offset, c.length, value.c_str());
}

class qpl_qvragt : public BuiltinRequest {
 public:
  qpl_qvragt(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "qpl_qvragt_base", kInventoryColumns, 9,
                       kInventoryRowSize, 1) {
    RAS1_DECLARE("QPL");
    RAS1_TRACE(RAS1_FLOW, "TakeSampleConstructor");
  }
  ~qpl_qvragt() override {
    RAS1_DECLARE("QPL");
    RAS1_TRACE(RAS1_FLOW, "TakeSampleDestructor");
  }

  int TakeSample() override {
    RAS1_DECLARE("QPL");
    RAS1_TRACE(RAS1_FLOW, "Entry");
    std::string home =
        InstallationHome() != nullptr ? qfn::NativePath(InstallationHome()) : std::string();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    const std::string program =
        qfn::NativePath(home + "/" + QPL::kInstallerDirectory + "/qvrcinfo");
    const std::string line = qfn::ShellQuote(program) + " -d";
    int exitCode = 0;
    QPL::String out, err;
    const bool ran =
        QPL::Util::runCommandEnv(QPL::String(line.c_str()), nullptr, exitCode, out, err,
                                 QPL::String(), false, nullptr, kInventoryOutputCap);
    if (!ran || exitCode != 0) {
      RAS1_TRACE(RAS1_ERROR,
                 "Inventory program [%s] failed, ended with %d or wrote more than %d bytes",
                 line.c_str(), exitCode, static_cast<int>(kInventoryOutputCap));
      return 0;
    }
    char row[kInventoryRowSize];
    memset(row, 0, sizeof row);
    Put(row, 0, Novem_GetOriginnode());
    Put(row, 1, InstallationHome() != nullptr ? InstallationHome() : "");
    Put(row, 2, "WINNT");
    Put(row, 3, "WINNT");
    for (const InventoryProduct& p : ReadInventory(Narrow(out))) {
      Put(row, 4, p.product);
      Put(row, 5, p.version);
      Put(row, 6, p.description);
      Put(row, 7, p.release);
      Put(row, 8, p.platform);
      AddData(row, 1);
    }
    RAS1_TRACE(RAS1_FLOW, "Exit");
    return 0;
  }
};

}  // namespace

uint32_t registerInventoryTable() {
  return BuiltinRegister<qpl_qvragt>(&g_inventoryManager, "QPL", "QVRAGT");
}

}  // namespace qpl_service
