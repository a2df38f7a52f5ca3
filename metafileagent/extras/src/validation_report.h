// The validation report of a compiled metafile: a text file beside the metafile (or in the
// metafile directory) that describes its application's tables, sources and attributes.
#pragma once

#include <string>

#include "xdpudp/model.h"

namespace qavengine {

// The report's file name from the metafile name as the compiler got it: no extension
// gives ".rpt" appended, the extension "rpt" or "RPT" becomes "out", any other "rpt". A
// "." in the first place does not start an extension.
std::string ReportFileName(const std::string& metafileName);

// Where the report of that name is created: in place when the name holds its own
// directory and does not begin with "."; else under the metafile directory (the setting
// value given, or "." when none), a leading "." of the name left out.
std::string ReportPlace(const std::string& reportName, const char* metafileDirectory);

// One attribute's line of the report (at most 4,095 characters, no line end); longest is
// the longest attribute name of its source.
std::string AttributeLine(const ApplicationEntry& application, const AttributeEntry& attribute,
                          int longest);

// The whole report text of an application.
std::string ReportText(const ApplicationEntry& application);

}  // namespace qavengine

// Writes the application's report file and shows message 90 with the report's name; a
// file that cannot be created ends the report with a trace only.
void QAVP_ReportDataModel(ApplicationEntry* application);
