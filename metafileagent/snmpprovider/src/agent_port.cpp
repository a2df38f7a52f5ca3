// The port suffix of an agent or alternate: "name[1161]".
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "snmp_trace.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/trace_component.h"

namespace {
RAS1_EPB port_trace = {"agent_port", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
}  // namespace

int QAVP_ObtainAgentPortNumber(char* text, uint16_t* port, int inPlace) {
  if (text == nullptr || text[0] == '\0' || port == nullptr) return 0;
  if (strchr(text, '[') == nullptr) return 1;
  std::string copy;
  char* work = text;
  if (inPlace == 0) {
    copy = text;
    work = copy.data();
  }
  char* open = strrchr(work, '[');
  // A blank before the bracket: the suffix belongs to another agent of the text.
  if (memchr(work, ' ', static_cast<size_t>(open - work)) != nullptr) return 1;
  char* close = strchr(open, ']');
  *open = '\0';
  if (close == nullptr) return 1;
  *close = '\0';
  const char* digits = open + 1;
  while (*digits == ' ') ++digits;
  char* stop = nullptr;
  long value = isdigit(static_cast<unsigned char>(*digits)) ? strtol(digits, &stop, 10) : 0;
  if (value > 0 && value < 65536) {
    *port = static_cast<uint16_t>(value);
  } else {
    SNMP_ERROR(port_trace,
               "*****Invalid port number value specified [%s], default SNMP agent port number %d "
               "will be used\n",
               digits, *port);
  }
  return 1;
}
