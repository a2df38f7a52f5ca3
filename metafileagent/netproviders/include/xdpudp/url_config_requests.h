// Data-provider configuration requests (take action DP_CONFIG): URLADD and URLREMOVE start
// and stop the monitoring of a URL; the request text is checked against the table of
// requests and the running product first.
#pragma once

#include <string>

struct DP_Anchor;
struct ActionEntry;

// Carries out the entry's request; the outcome is in its status and result text.
void QAVP_ScheduleDPconfigurationRequest(DP_Anchor* anchor, ActionEntry* entry);

namespace xdpudp {

// The value of a keyword ("URL=" ...) of a request parameter: after the "=" and leading
// blanks, up to the next blank; false when the keyword is not there.
bool RequestKeyword(const std::string& parameter, const char* keyword, std::string* value);
// The URL of a request in its monitored form ("http://" in front where no scheme is given).
std::string NormalisedRequestURL(const std::string& url);

}  // namespace xdpudp
