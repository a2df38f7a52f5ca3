// The error codes the WMI sources report in the performance-object status table.
#pragma once

#include <cstdint>

namespace gnxhost::wmi_codes {

constexpr int32_t kObjectActive = 0;
constexpr int32_t kObjectNotFound = 2;
constexpr int32_t kNamespaceError = 4;
constexpr int32_t kObjectCurrentlyUnavailable = 5;
constexpr int32_t kComLibraryInitFailure = 6;
constexpr int32_t kSecurityInitFailure = 7;
constexpr int32_t kLocatorFailure = 8;
constexpr int32_t kProxySecurityFailure = 9;
constexpr int32_t kNoInstancesReturned = 10;
constexpr int32_t kReferenceQueryFailed = 12;
constexpr int32_t kAuthenticationFailed = 31;
constexpr int32_t kSubnodeNotFoundInConfig = 34;
constexpr int32_t kAccessDenied = 45;
constexpr int32_t kTimeout = 46;

constexpr int32_t kStatusActive = 0;
constexpr int32_t kStatusInactive = 1;

}  // namespace gnxhost::wmi_codes
