// One exported situation, its rewrite, and the text routines under them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "watch_census/report_output.h"

namespace watch_census {

struct parsedSitInfo {
  int PDTChanged = 0;
  int CMDChanged = 0;
  std::string sitName;
  std::string sitAgentType;
  std::string PDTOrig;
  std::string CMDOrig;
  std::string PDTMod;
  std::string CMDMod;
};

std::string trimSpaces(const std::string& text);
// The text inside a "<![CDATA[" ... wrapper (its last three characters dropped) when the
// text is longer than the nine characters of the opening; else the text as it is.
std::string stripCDATA(const std::string& text);
// Whether text holds attribute at a boundary: not after a letter, digit or "_", and
// followed by a blank, a newline, a carriage return or the end of the text.
bool containsAttribute(const std::string& text, const std::string& attribute,
                       const std::string& replacement);
// Every such occurrence of search replaced by replacement.
std::string searchNReplace(const std::string& text, const std::string& search,
                           const std::string& replacement);
// Plain replacement of every occurrence.
std::string searchNReplaceChars(const std::string& text, const std::string& search,
                                const std::string& replacement);
// The five XML entities decoded in one pass: "&amp;lt;" becomes "&lt;".
std::string fixCharsToRealVals(const std::string& text);

parsedSitInfo getSitChangeInfo(const std::vector<std::string>& lines);
void checkAndChangeSitInfo(ReportOutput& out, parsedSitInfo& info,
                           const std::vector<std::string>& attributes);

// The situation name of one listing line: its second ","-separated field; none when the
// line has no (or an empty) second field.
std::optional<std::string> ListingName(const std::string& line);
// Whether a name may become part of the export file's name: no "/" or NUL, not "." or "..".
bool UsableInFileName(const std::string& name);

}  // namespace watch_census
