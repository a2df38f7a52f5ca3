#include <string>

#include "gnxhost/cim_query_class.h"
#include "gnxhost/trace.h"

namespace gnxhost {

void CIMQueryClass::setIndicationFilter(const char* filter) {
  GNX_TRACE_FUNCTION();
  filter_ = std::make_unique<std::string>(filter ? filter : "");
}

}  // namespace gnxhost
