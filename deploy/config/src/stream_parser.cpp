// QPL::ConfigDataStreamParser: stream text into an agent configuration.
//
// Stream text carries passwords (as cipher text), so the parser's trace lines show it
// with every entry value masked.
#include <string>

#include "qfn/safety.h"
#include "qplprobe/config_stream.h"
#include "stream_escapes.h"
#include "trace.h"

namespace QPL {
namespace {

using stream::FindUnescaped;
using stream::IsEscaped;
using stream::Unescaped;
using stream::UnescapedRange;

const String kInstanceKeyword(u"INSTANCE=");
const String kSectionKeyword(u"SECTION=");

// The text for a trace line: narrow, each entry value ("{ key=value }") masked.
std::string ForTrace(const String& text) {
  String shown;
  unsigned int at = 0;
  for (;;) {
    unsigned int open = FindUnescaped(text, u'{', at);
    if (open == String::NPOS) break;
    unsigned int equals = FindUnescaped(text, u'=', open);
    unsigned int close = FindUnescaped(text, u'}', open);
    if (equals == String::NPOS || close == String::NPOS || equals > close) break;
    shown.append(text.substr(at, equals + 1 - at));
    shown.append(String(qfn::MaskSecret(std::string(close - equals - 1, 'x')).c_str()));
    at = close;
  }
  if (at < text.length()) shown.append(text.substr(at));
  return std::string(static_cast<const char*>(shown.c_str()));
}

// The end of the block whose keyword starts at start: the first bracket at which the
// counts of unescaped "[" and "]" are equal and not zero. NPOS when the text ends first.
unsigned int FindEndOfBlock(const String& text, unsigned int start) {
  QPLPROBE_TRACE_DECLARE();
  unsigned int opened = 0, closed = 0;
  for (unsigned int i = start; i < text.length(); ++i) {
    char16_t unit = text.getData()[i];
    if ((unit != u'[' && unit != u']') || IsEscaped(text, i)) continue;
    (unit == u'[' ? opened : closed)++;
    if (opened == closed) return i;
  }
  RAS1_TRACE(RAS1_ERROR, "Couldn't find end of block\n");
  return String::NPOS;
}

// The blocks that start with keyword in text, in order; false when one has no end.
bool FindBlocks(const String& text, const String& keyword, Array<String>& blocks, unsigned int& bad_start) {
  unsigned int at = 0;
  while (at < text.length()) {
    unsigned int start = text.find(keyword, at);
    if (start == String::NPOS) break;
    unsigned int end = FindEndOfBlock(text, start);
    if (end == String::NPOS) {
      bad_start = start;
      return false;
    }
    blocks.append(text.substr(start, end - start + 1));
    at = end;
  }
  return true;
}

// The header of a block: the text between its first unescaped "=" and the first unescaped
// "[" after it, raw (still escaped). False when either is missing.
bool ParseHeader(const String& block, String& header, unsigned int& bracket) {
  unsigned int equals = FindUnescaped(block, u'=', 0);
  if (equals == String::NPOS) return false;
  bracket = FindUnescaped(block, u'[', equals);
  if (bracket == String::NPOS) return false;
  header = bracket == equals + 1 ? String() : block.substr(equals + 1, bracket - equals - 1);
  return true;
}

bool ParseEntries(const String& text, ConfigSection& section) {
  QPLPROBE_TRACE_DECLARE();
  unsigned int open = FindUnescaped(text, u'{', 0);
  while (open != String::NPOS) {
    unsigned int close = FindUnescaped(text, u'}', open);
    unsigned int equals = FindUnescaped(text, u'=', open);
    if (close == String::NPOS || equals == String::NPOS || equals > close) {
      RAS1_TRACE(RAS1_ERROR, "key/value string malformed: %s\n", ForTrace(text).c_str());
      return false;
    }
    String key = UnescapedRange(text, open + 1, equals);
    String value = UnescapedRange(text, equals + 1, close);
    if (key.length() == 0) {
      RAS1_TRACE(RAS1_ERROR, "key was blank for: %s\n", ForTrace(text).c_str());
      return false;
    }
    section.writeEntry(key, value);
    open = FindUnescaped(text, u'{', close);
  }
  return true;
}

bool ParseSection(const String& block, InstanceConfig& instance) {
  QPLPROBE_TRACE_DECLARE();
  String header;
  unsigned int bracket = 0;
  if (!ParseHeader(block, header, bracket)) {
    RAS1_TRACE(RAS1_ERROR, "Error finding section name from: %s\n", ForTrace(block).c_str());
    return false;
  }
  // Split at the first unescaped colon before unescaping, so that names holding an
  // escaped colon come back whole.
  header.trim();
  String name = header, id;
  unsigned int colon = FindUnescaped(header, u':', 0);
  if (colon != String::NPOS) {
    name = colon ? header.substr(0, colon) : String();
    id = colon + 1 < header.length() ? header.substr(colon + 1) : String();
  }
  ConfigSection* section = instance.addSection(Unescaped(name));
  String unescaped_id = Unescaped(id);
  if (unescaped_id.length()) section->setID(unescaped_id);
  String entries = bracket + 1 < block.length() ? block.substr(bracket + 1) : String();
  return ParseEntries(entries, *section);
}

bool ParseInstance(const String& block, AgentConfig& configuration) {
  QPLPROBE_TRACE_DECLARE();
  RAS1_TRACE(RAS1_DETAIL, "Parsing string %s\n", ForTrace(block).c_str());
  String header;
  unsigned int bracket = 0;
  if (!ParseHeader(block, header, bracket)) {
    RAS1_TRACE(RAS1_ERROR, "Error getting instance name from: %s\n", ForTrace(block).c_str());
    return false;
  }
  InstanceConfig* instance = configuration.createInstance(Unescaped(header));
  Array<String> sections;
  unsigned int bad = 0;
  if (!FindBlocks(block, kSectionKeyword, sections, bad)) {
    RAS1_TRACE(RAS1_ERROR, "Could not find end of SECTION: %s\n", ForTrace(block.substr(bad)).c_str());
    return false;
  }
  for (unsigned int i = 0; i < sections.getSize(); ++i)
    if (!ParseSection(sections[i], *instance)) return false;
  return true;
}

}  // namespace

bool ConfigDataStreamParser::parse(AgentConfig& configuration) const {
  QPLPROBE_TRACE_DECLARE();
  Array<String> instances;
  unsigned int bad = 0;
  bool found = FindBlocks(text_, kInstanceKeyword, instances, bad);
  // Only a stream's entries can be told apart and masked; of other text (a program's
  // messages, a stream cut short) the trace shows the length alone.
  bool stream = found && instances.getSize() > 0;
  // Made only for a trace line that is written: masking the whole stream costs more than
  // parsing it.
  auto shown = [&] {
    return stream
               ? ForTrace(text_)
               : "(" + std::to_string(text_.length()) + " characters, not a configuration stream)";
  };
  RAS1_TRACE(RAS1_DETAIL, "Parsing data stream: %s\n", shown().c_str());
  if (!found) RAS1_TRACE(RAS1_ERROR, "Could not find end of INSTANCE: %s\n", shown().c_str());
  if (!stream) {
    RAS1_TRACE(RAS1_ERROR, "No instances found in data stream: %s\n", shown().c_str());
    return false;
  }
  for (unsigned int i = 0; i < instances.getSize(); ++i)
    if (!ParseInstance(instances[i], configuration)) return false;
  return true;
}

}  // namespace QPL
