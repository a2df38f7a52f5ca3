// Metafiles of outside bytes through the older build's readers that do not compile: the
// unpacker and both passes of the provider-type detection. The first byte picks how the
// rest is stored: as it stands, or packed after a //QUENDAL or //SNMP marker record (each
// later record scrambled as the engine's writer stores it), and whether the metafile's
// name marks the post application. With the first byte's top bit set the rest is the
// metafile server's traffic instead: a GETMETA request through the server's parsing, and
// the same bytes as an answer stream through the client's, whole and cut at every
// position, which must read alike. With the top two bits set the rest is the metafile
// generator's outside text: lines of a parameter and of dialogue answers through their
// parsing, and of catalog rows (schema, table, type, column names, SQL types and sizes)
// through the type table, the quoting and the record writer.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator_text.h"
#include "qavengine/extras.h"
#include "qavengine/getmeta_protocol.h"
#include "qfn/safety.h"
#include "qfuzz/silent_trace.h"
#include "xdpudp/encodings.h"

namespace {

const std::string& Directory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/metafile_extras_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return directory;
}

std::string Pack(const std::string& body, const char* marker) {
  std::string text = std::string(marker) + "\n";
  size_t sequence = 1;  // the marker is record 0
  for (size_t at = 0; at < body.size(); ++sequence) {
    size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    std::string record = body.substr(at, end - at);
    // The seed of a packed record: its length times its sequence number.
    QAV0_EncipherRecord(record.data(),
                        static_cast<int32_t>(static_cast<uint32_t>(record.size() * sequence)));
    text += record + "\n";
    at = end + 1;
  }
  return text;
}

struct AnswerRead {
  bool complete;
  int status;
  int count;
  std::vector<std::string> records;
  bool operator==(const AnswerRead&) const = default;
};

AnswerRead ReadAnswer(std::string_view first, std::string_view second) {
  qavengine::MetaFileAnswerParser parser;
  parser.Feed(first);
  parser.Feed(second);
  if (parser.records().size() > static_cast<size_t>(std::max(parser.count(), 0))) abort();
  return {parser.complete(), parser.complete() ? parser.status() : -1, parser.count(),
          parser.records()};
}

void MetaServerTraffic(std::string_view bytes) {
  qavengine::GetmetaRequest request =
      qavengine::ParseGetmetaRequest(bytes.substr(0, qavengine::kGetmetaRequestLimit));
  if (request.kind == qavengine::GetmetaRequest::kMetaFile &&
      (request.name.empty() || request.name.find(' ') != std::string::npos))
    abort();
  AnswerRead whole = ReadAnswer(bytes, {});
  // Every cut of a short stream; a long one at a stride, so a run stays quick.
  size_t stride = bytes.size() <= 512 ? 1 : bytes.size() / 512;
  for (size_t cut = 0; cut <= bytes.size(); cut += stride)
    if (!(ReadAnswer(bytes.substr(0, cut), bytes.substr(cut)) == whole)) abort();
}

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= bytes.size() && lines.size() < 64) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    lines.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

void GeneratorTexts(std::string_view bytes) {
  namespace g = qavengine::generator;
  std::vector<std::string> lines = SplitLines(bytes);
  g::Parameter parameter = g::ParseParameter(lines[0]);
  if (parameter.dataSource.size() > 511 || parameter.user.size() > 255 ||
      parameter.password.size() > 255)
    abort();
  if (!parameter.password.empty() && parameter.user.empty()) abort();
  g::Selection selection = g::ParseSelection(lines.size() > 1 ? lines[1] : "", "dsn");
  if (!selection.cancelled && !selection.user && !selection.system && !selection.views) abort();
  // Catalog rows: each line "schema|table|column|sqltype|size".
  g::MetafileContent content;
  content.applicationName = "FUZZ";
  content.dataSource = parameter.dataSource;
  content.parameterText = g::SourceParameterText(parameter.user, parameter.password, "", "");
  content.quote = lines.size() % 2 == 0 ? '"' : ' ';
  for (size_t i = 2; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::string_view line = lines[i];
    for (size_t at = 0; fields.size() < 5;) {
      size_t bar = line.find('|', at);
      fields.emplace_back(line.substr(at, bar == std::string_view::npos ? bar : bar - at));
      if (bar == std::string_view::npos) break;
      at = bar + 1;
    }
    fields.resize(5);
    g::Table table;
    table.schema = fields[0].substr(0, 127);
    table.name = fields[1].substr(0, 127);
    table.quotesRequired = g::IsUpperCase(table.name) == 0;
    g::TypeAndSize typed = g::AttributeTypeAndSize(atoi(fields[3].c_str()), atoi(fields[4].c_str()),
                                                   static_cast<int>(i % 5));
    if (typed.type == 'D' || typed.type == 'N')
      if (typed.size < 4 || typed.size > 256 || typed.size % 4 != 0) abort();
    g::Column column;
    column.type = typed.type;
    column.size = typed.size;
    g::AddColumn(&table, fields[2], column);
    // A quoted name is one identifier: the quote character never ends it early.
    std::optional<std::string> select = g::DescribeStatement(table, '"');
    if (select && std::count(select->begin(), select->end(), '"') % 2 != 0) abort();
    content.tables.push_back(std::move(table));
  }
  int written = 0;
  std::vector<g::Record> records = g::MetafileRecords(content, &written);
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].text.find('\n') != std::string::npos && bytes.find('\n') == std::string::npos)
      abort();
    std::string echo = g::EchoLine(static_cast<int>(i + 1), records[i].echo);
    if (!parameter.password.empty() && parameter.password.find(' ') == std::string::npos &&
        parameter.password != qfn::MaskSecret(parameter.password) &&
        records[i].text.find("pswd=" + parameter.password) != std::string::npos &&
        echo.find("pswd=" + parameter.password) != std::string::npos)
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  if ((mode & 0xC0) == 0xC0) {
    GeneratorTexts(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  if ((mode & 0x80) != 0) {
    MetaServerTraffic(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  // Records of text only: a NUL would end a record early, as it does for any C reader.
  for (char& c : body)
    if (c == '\0') c = ' ';
  std::string text = mode % 3 == 0 ? body : Pack(body, mode % 3 == 1 ? "//QUENDAL" : "//SNMP X");
  std::string metafile = Directory() + ((mode & 4) != 0 ? "/qavpost_fuzz.mdl" : "/fuzz.mdl");
  FILE* file = fopen(metafile.c_str(), "w");
  if (file == nullptr) return 0;
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  char type[8] = {};
  QAVP_GetDPtypeFromMetafile(metafile.c_str(), type, 1);
  // The unpacker prints its messages; the fuzz run has no use for them.
  FILE* quiet = freopen("/dev/null", "w", stdout);
  (void)quiet;
  QAVP_UnpackMetafileToText(metafile.c_str());
  unlink(metafile.c_str());
  unlink((metafile.substr(0, metafile.size() - 4) + ".txt").c_str());
  return 0;
}
