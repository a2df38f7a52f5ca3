// What the configuration program reports: KEY=value lines.
#include "program_output.h"

#include <set>
#include <string>

#include "trace.h"

namespace QPL::detail {
namespace {

std::string Narrow(const String& text) { return static_cast<const char*>(text.c_str()); }

const std::set<std::string>& ConnectionKeys() {
  static const std::set<std::string> keys = {
      "MALVOCONNECT",       "NETWORKPROTOCOL",      "COMMENT",   "HOSTNAME",   "FIREWALL",
      "BK1NETWORKPROTOCOL", "PORTNUMBER",           "BK2NETWORKPROTOCOL", "CELLNAME", "NETNAME",
      "LUNAME",             "LOGMODE",              "IPPIPEPORTNUMBER",   "FTO",      "MIRROR",
      "FIREWALL2",          "HSNETWORKPROTOCOL",    "BK1HSNETWORKPROTOCOL", "BK2HSNETWORKPROTOCOL",
      "HSPORTNUMBER",       "HSNETNAME",            "HSLUNAME",  "HSLOGMODE", "HSIPPIPEPORTNUMBER",
      "PRIMARYIP"};
  return keys;
}


}  // namespace

// KEY=value lines ending in carriage return and line feed; a last line without them is
// not read. With filter, only the connection keys are kept.
void ReadProgramOutput(const std::string& text, StrStrMap& map, bool filter) {
  QPLPROBE_TRACE_DECLARE();
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 1) {
    String line(text.substr(start, end - start).c_str());
    line.trim();
    if (line.length() == 0 || line[0] == u'#') continue;
    unsigned int equals = line.find(u'=', 0u);
    if (equals == String::NPOS) {
      if (line != String(u"[Prompts]"))
        RAS1_TRACE(RAS1_ERROR, "bad line format(no '='): %s\n", Narrow(line).c_str());
      continue;
    }
    String key = equals ? line.substr(0, equals) : String();
    String value = equals + 1 < line.length() ? line.substr(equals + 1) : String();
    if (filter && !ConnectionKeys().count(Narrow(key))) continue;
    map.put(key, value);
  }
}

}  // namespace QPL::detail
