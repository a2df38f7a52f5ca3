// The one-shot forms of the proxy's command: rows from one source (a short-term history
// file, a POP3 mailbox or none) handed to one exporter (a mail over SMTP or a warehouse
// table), with the syntax text on bad input.
#pragma once

#include <string>

#include "qys/base.h"
#include "qys/parameters.h"

// target as parseCommandLineParms gives it: 1 e-mail, 2 database, 3 spreadsheet. 0, 1
// for a syntax error, 3 without storage, else the failing part's status.
int QYSRunOneShotExport(JQExporterParameters* parameters, int target);
// Prints the command's syntax text on standard output.
void displaySyntax();
// One argument as the trace shows it: the value of a keyword that is secret (by the
// suite's rule, or a password keyword of this command: PWD=, POP3PWD=) masked.
std::string ShownArgument(const char* argument);
