// One CIM-XML request over HTTP: the connection settings, basic or local authentication,
// the CIM headers and the optional process-wide serialisation of every exchange.
#pragma once

#include <cstdint>
#include <string>

namespace gnxhost {

// The CIM_* settings of a query class, already resolved (configuration, environment,
// default).
struct CIMSettings {
  std::string auth = "LOCAL";
  std::string user;
  std::string password;  // clear text, or a cipher tag ("{...")
  std::string host = "localhost";
  std::string port = "5988";
  std::string ssl_port = "5989";
  std::string ssl = "NO";
};

// Error codes of a query class that an exchange sets.
inline constexpr int32_t kCIMObjectActive = 0;
inline constexpr int32_t kCIMGenericError = 1;
inline constexpr int32_t kCIMNoInstances = 10;
inline constexpr int32_t kCIMAuthenticationFailed = 31;
inline constexpr int32_t kCIMSubnodeNotFound = 34;

class CIMExchange {
 public:
  explicit CIMExchange(CIMSettings settings);

  // Sends the body to the CIM server; 0 and the response body in *response, else the
  // error code (1 or 31). method and object go into the CIMMethod and CIMObject headers.
  int32_t makeRequest(const char* method, const std::string& object, const std::string& body,
                      std::string* response);

  // The URL the requests go to (local mode always "localhost").
  std::string url() const;
  bool isLocal() const { return settings_.auth == "LOCAL"; }
  const CIMSettings& settings() const { return settings_; }

 private:
  CIMSettings settings_;
};

}  // namespace gnxhost
