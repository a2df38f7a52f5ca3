// The Internet application of URL monitoring (tables Managed_URL and URL_Objects).
#pragma once

struct DP_Anchor;

// Defines, registers and brings the application online; 1 on success, else 0.
int QAVP_DefineHTTPapplication(DP_Anchor* anchor);
