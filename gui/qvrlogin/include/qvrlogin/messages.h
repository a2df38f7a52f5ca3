// The program's catalogue messages and numbered strings, formatted for the user's language.
#pragma once

#include <string>

namespace qvrlogin {

// String 101, the About entry of the window menu.
inline constexpr const char* kAboutMenuText = "&About Qvrlogin...";
// String 102, with the file's path as {0}.
inline constexpr const char* kWrittenPattern = "Data successfully written to {0}";
inline constexpr const char* kNlsFailedText =
    "Initialization of the Native Language Support has failed.";

// QMXCF6100E with the host name.
std::string UnresolvedHostMessage(const std::string& hostName);
// QMXCF6101E.
std::string WriteFailedMessage();
// String 102 with the path.
std::string WrittenMessage(const std::string& path);

}  // namespace qvrlogin
