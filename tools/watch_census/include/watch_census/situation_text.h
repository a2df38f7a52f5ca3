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

// The formula (PDT), the action (CMD) and the description (TEXT) of an exported situation,
// read from the export's whole text wherever its line breaks fall: each value is what
// stands between the element's opening and closing tags, blanks around it removed, its
// CDATA sections unwrapped and joined. An element without its closing tag has no value; a
// later element of the same name replaces the value; tags inside CDATA are not tags.
parsedSitInfo getSitChangeInfo(const std::string& exportText);
void checkAndChangeSitInfo(ReportOutput& out, parsedSitInfo& info,
                           const std::vector<std::string>& attributes);

// The situation name of one listing line (name, then type): its first ","-separated
// field; none when the line holds no "," or the field is empty.
std::optional<std::string> ListingName(const std::string& line);
// Whether a name may become part of the export file's name: no "/" or NUL, not "." or "..".
bool UsableInFileName(const std::string& name);

}  // namespace watch_census
