#include "qlogfmt/ujx_config.h"

#include <sys/stat.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "format_setting_table.h"
#include "format_store.h"
#include "gnxhost_runtime/trace.h"
#include "qlogfmt/format_settings.h"
#include "qlogfmt/read_fmt.h"
#include "ujx_format_node.h"

namespace gnxhost {

namespace {

constexpr std::string_view kRegexMetacharacters = "*?+[(){}^$|\\./";
constexpr std::string_view kFilterEnd = "),ReplaceFirst(";
// Room reserved per block for the filter text until the first filters show their length.
constexpr size_t kFilterBytesGuess = 160;
// After this share of the blocks (and at least one) the room for the rest is sized from
// the filters written so far, an eighth over, so that the text seldom has to move later.
constexpr size_t kSampleShare = 16;
constexpr size_t kMaxFilterReserve = size_t{8} << 20;  // beyond it the text grows as needed

constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (char c : kRegexMetacharacters) escaped[static_cast<unsigned char>(c)] = true;
  return escaped;
}();

// The text with a backslash before each regular-expression metacharacter.
void appendEscaped(std::string& out, std::string_view text) {
  size_t plain = 0;  // the start of the run not yet written
  for (size_t i = 0; i < text.size(); ++i) {
    if (!kEscaped[static_cast<unsigned char>(text[i])]) continue;
    out.append(text, plain, i - plain).push_back('\\');
    plain = i;
  }
  out.append(text, plain);
}

// The regular expression of a variable part ("%s", "%12s+", "%t", "%n", ...), or nothing
// when the part names no variable this filter knows; the reasons are traced.
std::string_view variablePattern(const UJXFormatNode* block, const char* part) {
  // The part ends in a NUL.
  GNX_TRACE_BLOCK();
  const char* p = part + 1;
  while (*p >= '0' && *p <= '9') ++p;  // a width changes nothing
  auto illegal = [&]() {
    std::string expression = block->getExpressionString();
    GNX_TRACE(trace::kError,
              "Format for class %s contains illegal variable \"%s\" in format expression \"%s\"",
              block->getEvantraClass(), part, expression.c_str());
  };
  switch (*p) {
    case 'n':
      return "\\n";
    case 't':
      return "(\\S+\\s+\\S+\\s+\\S+)";
    case 's':
      if (p[1] == '\0') return "(\\S+)";
      if (p[1] == '*') return "(.*)";
      if (p[1] == '+') return "(\\S+\\s+.*)";
      illegal();
      GNX_TRACE(trace::kError, "Repeat signifier %c not recognized-- only '+' and '*' are allowed",
                p[1]);
      return "";
    default:
      illegal();
      // %.1s writes the character, or nothing for a lone percent sign.
      GNX_TRACE(trace::kError, "Variable of type %.1s not recognized", p);
      return "";
  }
}

// The control text of a PRINTF slot with each "%s" replaced by the next variable's slot
// value.
void appendPrintfText(std::string& out, const UJXFormatNode* block, const UJXSlot* slot) {
  GNX_TRACE_BLOCK();
  std::string_view control = slot->ValueText();
  const std::vector<std::string>& vars = slot->getPrintfVars();
  size_t next = 0;
  for (size_t at = 0;;) {
    size_t control_at = control.find("%s", at);
    out.append(control, at, control_at - at);
    if (control_at == std::string_view::npos) break;
    at = control_at + 2;
    if (next == vars.size()) {
      GNX_TRACE(trace::kError,
                "Invalid PRINTF in format %s, slot %s.  There are not enough variables to "
                "satisfy all the '%%s' controls in the format string",
                block->getEvantraClass(), slot->getName());
      continue;
    }
    const std::string& name = vars[next++];
    const UJXSlot* named = block->getSlot(name);
    if (named == nullptr) {
      GNX_TRACE(trace::kError,
                "WARNING: undefined slot %s in printf, continuing with literal value",
                name.c_str());
      out += name;
    } else {
      out += named->ValueText();
    }
  }
}

// Whether the text holds a backslash followed by an "n": sixteen pairs of neighbours at a
// time, since every filter of a file is searched to its end.
bool hasBackslashN(std::string_view text) {
  const char* bytes = text.data();
  size_t i = 1;
#ifdef __SSE2__
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i letter = _mm_set1_epi8('n');
  for (; i + 16 <= text.size(); i += 16) {
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i - 1));
    __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i pairs = _mm_and_si128(_mm_cmpeq_epi8(before, backslash), _mm_cmpeq_epi8(at, letter));
    if (_mm_movemask_epi8(pairs) != 0) return true;
  }
#endif
  for (; i < text.size(); ++i)
    if (bytes[i - 1] == '\\' && bytes[i] == 'n') return true;
  return false;
}

// One "//SOURCE FILE" statement.
void appendSource(std::string& mdl, std::string_view file, const char* unmatch_log) {
  mdl.append("//SOURCE FILE '").append(file);
  if (unmatch_log != nullptr) mdl.append("' UNMATCHLOG='").append(unmatch_log);
  mdl.append("' TAIL\n");
}

// The length of the file, or 0 when it is no regular file that can be looked at.
size_t FileBytes(const char* file_name) {
  struct stat status;
  if (file_name == nullptr || ::stat(file_name, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<size_t>(status.st_size);
}

}  // namespace

UJXConfig::UJXConfig(FormatSettings* settings, const char* format_file,
                     const char* application_part, const char* table_name,
                     const char* event_log_file)
    : store_(std::make_unique<FormatStore>(FileBytes(format_file))),
      application_part_(application_part ? application_part : ""),
      table_name_(table_name ? table_name : ""),
      settings_(settings),
      event_log_file_(event_log_file ? event_log_file : ""),
      has_event_log_file_(event_log_file != nullptr) {
  parseFormat(format_file, settings);
}

UJXConfig::UJXConfig(OVXEmitter* emitter, const char* format_file, const char* application_part,
                     const char* table_name, const char* event_log_file)
    : owned_settings_(std::make_unique<EmitterFormatSettings>(emitter)),
      store_(std::make_unique<FormatStore>(FileBytes(format_file))),
      application_part_(application_part ? application_part : ""),
      table_name_(table_name ? table_name : ""),
      settings_(owned_settings_.get()),
      event_log_file_(event_log_file ? event_log_file : ""),
      has_event_log_file_(event_log_file != nullptr) {
  parseFormat(format_file, settings_);
}

UJXConfig::~UJXConfig() = default;

void UJXConfig::parseFormat(const char* file_name, FormatSettings* settings) {
  GNX_TRACE_FUNCTION();
  format_file_ = file_name ? file_name : "";
  int rc = ReadFmt(file_name, this, settings);
  if (rc == -1) {
    error_ = kFormatFileNotOpened;
    GNX_TRACE(trace::kError, "Could not open format file %s", format_file_.c_str());
  } else if (rc != 0) {
    error_ = kFormatFileParseFailed;
    GNX_TRACE(trace::kError, "Parsing of format file %s failed", format_file_.c_str());
  }
}

UJXFormatNode* UJXConfig::addFormat(std::string_view class_name) {
  UJXFormatNode* block = store_->AddFormat(class_name);
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Adding format for class %s to UJX config", block->getEvantraClass());
  return block;
}

UJXFormatNode* UJXConfig::getFormat(std::string_view class_name) const {
  GNX_TRACE_BLOCK();
  int length = static_cast<int>(class_name.size());
  GNX_TRACE(trace::kDetail, "Searching for format for class %.*s", length, class_name.data());
  if (UJXFormatNode* first = store_->FirstOfClass(class_name)) {
    GNX_TRACE(trace::kDetail, "Found format for class %.*s", length, class_name.data());
    return first;
  }
  GNX_TRACE(trace::kDetail, "Could not find format for class %.*s", length, class_name.data());
  return nullptr;
}

UJXSlot* UJXConfig::newSlot(std::string_view name, std::string_view value, int32_t type,
                            FormatSettings* settings) {
  return store_->NewSlot(name, value, type, settings);
}

UJXSlot* UJXConfig::newSlot(std::string_view name, int32_t type, FormatSettings* settings) {
  return store_->NewSlot(name, type, settings);
}

int32_t UJXConfig::getNumFormats() const { return static_cast<int32_t>(store_->size()); }

UJXFormatNode* UJXConfig::getFormatAt(int32_t index) const {
  return store_->at(static_cast<size_t>(index));
}

std::string UJXConfig::escapeRegexChars(const char* text) {
  std::string escaped;
  appendEscaped(escaped, text);
  return escaped;
}

std::string UJXConfig::generateMdlFilter(const UJXFormatNode* block) const {
  std::string filter;
  std::vector<UJXSlot*> slots;
  std::vector<const UJXFormatNode*> chain;
  appendMdlFilter(filter, block, slots, chain);
  return filter;
}

void UJXConfig::appendMdlFilter(std::string& out, const UJXFormatNode* block,
                                std::vector<UJXSlot*>& slots,
                                std::vector<const UJXFormatNode*>& chain) const {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kDetail, "Generating MDL for format %s:%s", block->getEvantraClass(),
            block->getExpressionString().c_str());
  size_t start = out.size();
  out.append("ScanRegEx(0,^");
  for (std::string_view part : block->ExpressionParts()) {
    if (!part.empty() && part[0] == '%')
      out.append(variablePattern(block, part.data()));
    else
      appendEscaped(out, part);
  }
  out.append("()$),ReplaceFirst(").append(block->ClassText());

  const char* label = nullptr;  // read at its first use
  block->collectSlots(slots, chain);
  for (const UJXSlot* slot : slots) {
    if (!slot->isVisible()) continue;
    out.append(";").append(slot->NameText()).append("='");
    switch (slot->getType()) {
      case UJXSlot::kLabel:
        if (label == nullptr) {
          label = qfn::ReadSetting(kVexoHostname);
          if (label == nullptr) label = "unknown";
        }
        out += label;
        break;
      case UJXSlot::kFilename:
        out += "%XDP_FILENAME%";
        break;
      case UJXSlot::kPrintf:
        appendPrintfText(out, block, slot);
        break;
      default:
        out += slot->ValueText();
    }
    out += "'";
  }
  out += ")";
  GNX_TRACE(trace::kDetail, "MDL for format %s:\n%s\n%.*s", block->getEvantraClass(),
            block->getExpressionString().c_str(), static_cast<int>(out.size() - start),
            out.data() + start);
}

std::string UJXConfig::generateMdlFilters() const {
  GNX_TRACE_FUNCTION();
  std::string mdl;
  mdl.append("//APPL ").append(application_part_).append("_").append(table_name_).append("\n");
  mdl.append("//NAME ").append(table_name_).append(" E\n");

  const char* sources = settings_ != nullptr ? settings_->getenv("LogSources") : nullptr;
  if (sources != nullptr) {
    GNX_TRACE(trace::kDetail, "Got LogSources: %s", sources);
    const char* unmatch_log = settings_->getenv("UnmatchLog");
    if (unmatch_log == nullptr)
      GNX_TRACE(trace::kDetail, "No UnmatchLog value specified in conf file");
    else
      GNX_TRACE(trace::kDetail, "Applying UnmatchLog value %s to all log sources", unmatch_log);
    // Every comma ends an item; nothing follows a trailing comma.
    std::string_view rest = sources;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      appendSource(mdl, rest.substr(0, comma), unmatch_log);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (has_event_log_file_) {
      GNX_TRACE(trace::kDetail, "Adding FILE source statement to MDL for Event Log file: %s",
                event_log_file_.c_str());
      appendSource(mdl, event_log_file_, unmatch_log);
    } else {
      GNX_TRACE(trace::kDetail, "No Event Log file, not adding to MDL");
    }
  } else {
    const char* conf = settings_ != nullptr ? settings_->getConfFile() : nullptr;
    GNX_TRACE(trace::kError,
              "No LogSources entry found in conf file %s, MDL won't work without SOURCE statement",
              conf ? conf : "NULL");
  }

  // The filters from the last block of the file to the first, written where they end up;
  // those of multi-line records also give their expression (kept as its place) to the
  // record set, which goes in front of them once they are all known.
  struct Span {
    size_t start;
    size_t length;
  };
  size_t head_end = mdl.size();
  size_t blocks = store_->size();
  size_t sample = std::max<size_t>(1, blocks / kSampleShare);
  mdl.reserve(head_end + std::min(sample * kFilterBytesGuess, kMaxFilterReserve));
  std::vector<Span> multi_line;
  std::vector<UJXSlot*> slots;
  std::vector<const UJXFormatNode*> chain;
  for (size_t index = store_->size(); index-- > 0;) {
    if (index >= 3) (*store_)[index - 3].PrefetchBlock();
    if (index >= 2) (*store_)[index - 2].PrefetchContents();
    if (index >= 1) (*store_)[index - 1].PrefetchSlots();
    if (index + 1 != store_->size()) mdl += " OR ";
    size_t start = mdl.size();
    appendMdlFilter(mdl, &(*store_)[index], slots, chain);
    std::string_view filter = std::string_view(mdl).substr(start);
    if (hasBackslashN(filter)) {
      size_t open = filter.find(',') + 1;
      size_t end = filter.find(kFilterEnd);
      multi_line.push_back({start + open, end - open});
    }
    if (size_t done = blocks - index; done == sample && done < blocks) {
      size_t expected = (mdl.size() - head_end) / done * blocks;
      mdl.reserve(head_end + std::min(expected + expected / 8, kMaxFilterReserve));
    }
  }

  std::string middle;
  if (!multi_line.empty()) {
    GNX_TRACE(trace::kDetail, "Found %d formats containing newlines, adding RECORDSET",
              static_cast<int>(multi_line.size()));
    middle.append("//RECORDSET ")
        .append(std::to_string(multi_line.size() + 1))
        .append(" END(0,regex,");
    for (const Span& expression : multi_line)
      middle.append(mdl, expression.start, expression.length).append("|");
    middle.append("^.*\\n$)\n");
  }
  middle.append("//ATTRIBUTES NEWLINE\n");
  middle.append("OVXEvent Z 2048 +FILTER={");
  mdl.insert(head_end, middle);
  mdl.append("} @Generated Evantra Event\n");
  GNX_TRACE(trace::kDetail, "Generated MDL:\n%s", mdl.c_str());
  return mdl;
}

}  // namespace gnxhost
