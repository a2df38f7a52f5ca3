#include "qlogfmt/ujx_config.h"

#include <cstring>
#include <string_view>

#include "format_setting_table.h"
#include "gnxhost_runtime/trace.h"
#include "qlogfmt/format_settings.h"
#include "qlogfmt/read_fmt.h"
#include "ujx_format_node.h"

namespace gnxhost {

namespace {

constexpr std::string_view kRegexMetacharacters = "*?+[(){}^$|\\./";
constexpr std::string_view kFilterEnd = "),ReplaceFirst(";

// The regular expression of a variable part ("%s", "%12s+", "%t", "%n", ...), or nothing
// when the part names no variable this filter knows; the reasons are traced.
std::string variablePattern(const UJXFormatNode* block, const char* part) {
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
std::string printfText(const UJXFormatNode* block, const UJXSlot* slot) {
  GNX_TRACE_BLOCK();
  const char* control = slot->getValue() ? slot->getValue() : "";
  const std::vector<std::string>& vars = slot->getPrintfVars();
  size_t next = 0;
  std::string text;
  for (const char* p = control; *p; ++p) {
    if (p[0] != '%' || p[1] != 's') {
      text += *p;
      continue;
    }
    ++p;
    if (next == vars.size()) {
      GNX_TRACE(trace::kError,
                "Invalid PRINTF in format %s, slot %s.  There are not enough variables to "
                "satisfy all the '%%s' controls in the format string",
                block->getEvantraClass(), slot->getName());
      continue;
    }
    const std::string& name = vars[next++];
    const UJXSlot* named = block->getSlot(name.c_str());
    if (named == nullptr) {
      GNX_TRACE(trace::kError,
                "WARNING: undefined slot %s in printf, continuing with literal value",
                name.c_str());
      text += name;
    } else if (named->getValue() != nullptr) {
      text += named->getValue();
    }
  }
  return text;
}

// One "//SOURCE FILE" statement.
void appendSource(std::string& mdl, std::string_view file, const char* unmatch_log) {
  mdl.append("//SOURCE FILE '").append(file);
  if (unmatch_log != nullptr) mdl.append("' UNMATCHLOG='").append(unmatch_log);
  mdl.append("' TAIL\n");
}

}  // namespace

UJXConfig::UJXConfig(FormatSettings* settings, const char* format_file,
                     const char* application_part, const char* table_name,
                     const char* event_log_file)
    : application_part_(application_part ? application_part : ""),
      table_name_(table_name ? table_name : ""),
      settings_(settings),
      event_log_file_(event_log_file ? event_log_file : ""),
      has_event_log_file_(event_log_file != nullptr) {
  parseFormat(format_file, settings);
}

UJXConfig::UJXConfig(OVXEmitter* emitter, const char* format_file, const char* application_part,
                     const char* table_name, const char* event_log_file)
    : owned_settings_(std::make_unique<EmitterFormatSettings>(emitter)),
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

void UJXConfig::addFormat(std::unique_ptr<UJXFormatNode> block) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Adding format for class %s to UJX config", block->getEvantraClass());
  first_of_class_.try_emplace(block->getEvantraClass(), block.get());
  formats_.push_back(std::move(block));
}

UJXFormatNode* UJXConfig::getFormat(const char* class_name) const {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Searching for format for class %s", class_name);
  auto first = first_of_class_.find(class_name);
  if (first != first_of_class_.end()) {
    GNX_TRACE(trace::kDetail, "Found format for class %s", class_name);
    return first->second;
  }
  GNX_TRACE(trace::kDetail, "Could not find format for class %s", class_name);
  return nullptr;
}

std::string UJXConfig::escapeRegexChars(const char* text) {
  std::string escaped;
  escaped.reserve(std::strlen(text) * 2);
  for (const char* p = text; *p; ++p) {
    if (kRegexMetacharacters.find(*p) != std::string_view::npos) escaped += '\\';
    escaped += *p;
  }
  return escaped;
}

std::string UJXConfig::generateMdlFilter(const UJXFormatNode* block) const {
  GNX_TRACE_FUNCTION();
  std::string expression = block->getExpressionString();
  GNX_TRACE(trace::kDetail, "Generating MDL for format %s:%s", block->getEvantraClass(),
            expression.c_str());
  std::string filter = "ScanRegEx(0,^";
  for (int32_t i = 0; i < block->getNumExpressionParts(); ++i) {
    const char* part = block->getExpressionPart(i);
    filter += part[0] == '%' ? variablePattern(block, part) : escapeRegexChars(part);
  }
  filter.append("()$),ReplaceFirst(").append(block->getEvantraClass());

  const char* label = nullptr;  // read at its first use
  for (const UJXSlot* slot : block->getSlots()) {
    if (!slot->isVisible()) continue;
    filter.append(";").append(slot->getName()).append("='");
    switch (slot->getType()) {
      case UJXSlot::kLabel:
        if (label == nullptr) {
          label = qfn::ReadSetting(kVexoHostname);
          if (label == nullptr) label = "unknown";
        }
        filter += label;
        break;
      case UJXSlot::kFilename:
        filter += "%XDP_FILENAME%";
        break;
      case UJXSlot::kPrintf:
        filter += printfText(block, slot);
        break;
      default:
        if (slot->getValue() != nullptr) filter += slot->getValue();
    }
    filter += "'";
  }
  filter += ")";
  GNX_TRACE(trace::kDetail, "MDL for format %s:\n%s\n%s", block->getEvantraClass(),
            expression.c_str(), filter.c_str());
  return filter;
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

  // The filters from the last block of the file to the first; those of multi-line
  // records also give their expression to the record set.
  std::string filters;
  std::vector<std::string> multi_line;
  for (auto block = formats_.rbegin(); block != formats_.rend(); ++block) {
    std::string filter = generateMdlFilter(block->get());
    if (block != formats_.rbegin()) filters += " OR ";
    if (filter.find("\\n") != std::string::npos) {
      size_t start = filter.find(',') + 1;
      size_t end = filter.find(kFilterEnd);
      multi_line.push_back(filter.substr(start, end - start));
    }
    filters += filter;
  }
  if (!multi_line.empty()) {
    GNX_TRACE(trace::kDetail, "Found %d formats containing newlines, adding RECORDSET",
              static_cast<int>(multi_line.size()));
    mdl.append("//RECORDSET ")
        .append(std::to_string(multi_line.size() + 1))
        .append(" END(0,regex,");
    for (const std::string& expression : multi_line) mdl.append(expression).append("|");
    mdl.append("^.*\\n$)\n");
  }
  mdl.append("//ATTRIBUTES NEWLINE\n");
  mdl.append("OVXEvent Z 2048 +FILTER={").append(filters).append("} @Generated Evantra Event\n");
  GNX_TRACE(trace::kDetail, "Generated MDL:\n%s", mdl.c_str());
  return mdl;
}

}  // namespace gnxhost
