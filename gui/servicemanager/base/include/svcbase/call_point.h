// Call points: around a component's configuration the installer's Java plug-in is started
// with a properties file describing the call, waited for (up to SVCPANEL_CALLPOINT_TIMEOUT
// seconds, then its process group is ended), and its console output and results are copied
// into the log; results that need attention are shown. The properties, results and console
// files lie in a private directory of the run that is TEMP for the plug-in. Results and the
// debug stops are message boxes (ShowMessageBox).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qfn/settings.h"

namespace svcbase {

inline constexpr qfn::IntSetting kCallPointTimeout{
    "SVCPANEL_CALLPOINT_TIMEOUT", 1800, 1, 86400,
    "seconds a call point's plug-in may run before its process group is ended"};

inline constexpr int kResultsHeadingString = 6369;
inline constexpr int kResultsCaptionString = 6370;

struct CallPointUi {
  // A program string by number (the English texts without one).
  std::function<std::string(int number)> loadString;
  // Called while the plug-in runs, so that the windows keep painting.
  std::function<void()> keepPainting;
  bool debugStops = false;  // CALLPOINTMSGSTOP
  bool silentMode = false;
};

// The product code with its suffix: WIMALVO for "HALVEX", WIDRM for "PORTAVA" (where a
// product code QPS becomes XUD), else WIRZD; entry types are compared exactly.
std::string ExtendedCode(const std::string& entryType, std::string* productCode);

// The properties file's text.
std::string CallPointProperties(const std::string& home, const std::string& installDirectory,
                                const std::string& extendedCode, const std::string& callType,
                                const std::string& key, bool silent, const std::string& version);

// True when a results line asks for the user's attention (it is then left out of the text).
bool NeedsAttention(const std::string& line);

// A results file's text for the log and the box: the heading, then each line after "\r\n",
// the lines that ask for attention left out; attention tells whether one did.
struct CallPointResults {
  std::string text;
  bool attention = false;
};
CallPointResults CollectResults(const std::string& heading, std::string_view fileText);

void ProcessCallPoint(const std::string& callType, const std::string& entryType,
                      std::string* productCode, const CallPointUi& ui);

// Copies a text file into the log, a line each (at most 1 MiB of it).
void DocumentFile(const std::string& path);

std::string GetJavaHome();
bool GetDefaultJavaHome(std::string* path);
bool GetJavaHomeFromRegistry(std::string* path);

// The run's private temporary directory (0700, removed when the program ends).
const std::string& CallPointTempDirectory();

}  // namespace svcbase
