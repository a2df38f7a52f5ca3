// The keyword parameters of a //SOURCE statement: where each is found in the statement and
// how its value is decoded into the source entry. Keywords are found in any case; values
// keep theirs. Every string handed out is engine storage (QAV0_FreeStorage) and belongs
// to the source entry once stored there.
#pragma once

#include <string>

#include "xdpudp/model.h"

// One pass over the statement. Positions point into statement and stay null when the
// keyword is absent; the managed-system name, interval, code page, locale and the two
// separators are new strings (null when absent or empty). metafileName serves the trace.
void QAVP_ParseSOURCEparameters(const char* statement, const char* metafileName,
                                const char** firstQuote, const char** user, const char** password,
                                const char** encrypt, const char** maxRows, const char** database,
                                const char** server, char** managedSystemName, char** interval,
                                char** codepage, char** locale, const char** dsorg,
                                char** decimalSeparator, char** thousandsSeparator,
                                const char** unmatchLog);

// userText begins at "USER=": 1 when a value follows "=", else 0.
int QAVP_ExtractUserid(SourceEntry* source, const char* userText);
// The user id and the password (a password followed by " AS SYS" and its role keeps the
// suffix); ENCRYPT=Y, or a password written as a cipher text ("{AES256:...}..."), sets
// EncryptedPassword. 1 when both texts are given and the user has a value.
int QAVP_ExtractUseridPassword(SourceEntry* source, const char* userText, const char* passwordText,
                               const char* encryptText);
// The file between the single quotes after "UNMATCHLOG="; 0 when there is none.
int QAVP_ExtractUnmatchLog(SourceEntry* source, const char* text);
// The environment file named after "ENVFILE=" (quoted, or up to the next blank), or null.
char* QAVP_SetEnvFileParameter(const char* text);
// "HOSTADDR=" as the framework's address text "ip:#<address>[10000]<NM><name></NM>", the
// other half resolved; null when absent or unresolvable (validation message 167 or 168).
char* QAVP_GetHostAddrParameter(const char* statement);
// "HOSTINFO=" as a platform word followed by "~"; null when absent or unsupported (169).
char* QAVP_GetHostInfoParameter(const char* statement);
// A file compare keyword (the token upper case) on a FILE source's file names. 0
// when the source or the token is missing, else 1.
int QAVP_CheckForFileCompareKeyword(SourceEntry* source, const char* token);
// Appends one stored-procedure parameter to the call being built: a string literal in
// single quotes (inner quotes doubled) or a plain number. 0 for an invalid parameter.
int QAVP_ProcessODBCstoredProcParms(std::string* call, const char* parameter);
// Frees the pieces of a script command the compiler was assembling and nulls them.
void QAVP_ReleaseScriptVariables(DP_Anchor* anchor, char** scriptArguments, char** scriptCommand,
                                 char** envFileName);
