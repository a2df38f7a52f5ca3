// The calls libqavengine.so gives other programs beside the engine's own: unpacking a
// packed metafile, the provider type a metafile needs, a metafile's registration message
// for the data collector, and the validation of a metafile with its report. Each runs on
// the caller's thread in a provider anchor of its own and leaves nothing loaded behind.
#pragma once

#include <cstdint>

#include "xdpudp/exports.h"

// Writes the clear text of a packed metafile (from its "//SNMP" or "//QUENDAL" record on)
// to a text file beside it: "a.mdl" and "a" give "a.txt", "a.txt" gives "a.out".
// 0, also when the metafile holds no marker record; -1 when no name is given, the engine
// does not start or the metafile does not open.
QAVENGINE_ENTRY int QAVP_UnpackMetafileToText(const char* metafileName);

// The provider type a metafile needs ("FILE", "ODBC", "SCRP", "SOCK", "APIS", "SNMP" or
// "POST") into typeName (room for 5 characters): 1 when one was found, 0 otherwise, with
// typeName left as it was. startupMode is handed to QAVP_StartupInitialization.
QAVENGINE_ENTRY int QAVP_GetDPtypeFromMetafile(const char* metafileName, char* typeName,
                                               int16_t startupMode);

// The registration message of the metafile's application in new storage (*message;
// released by the caller with free): nonzero (the message's first four bytes as they
// stand) when one was built, 0 with *message untouched otherwise.
QAVENGINE_ENTRY int QAVP_ConstructDPregisterBuffer(const char* metafileName, uint8_t** message);

// Compiles the metafile in validation mode (every record echoed, every error shown on
// standard output) and, when it compiles, writes its report (".rpt"; ".out" for a name
// ending in ".rpt") in place for a name with a directory, else under QAVP_META_PATH or the
// current directory. 0 when the metafile compiled, whether or not the report could be
// written; -1 when no name is given, the engine does not start or nothing compiled.
QAVENGINE_ENTRY int QAVP_ValidateMetaFile(const char* metafileName);

// Writes a metafile for one ODBC data source from its catalog, after a dialogue on
// standard input and output (table types, name patterns, database and server where the
// driver needs them). parameter: the data source name, then optionally "USER=" and the
// user id, then "PSWD=" and the password (key words in any case). The metafile, named
// after the data source (blanks as "_") in the metafile directory, is owner-only and holds
// the password as a cipher tag. 0 when it was written completely, else -1.
QAVENGINE_ENTRY int QAVP_GenerateMetaFile(const char* parameter);
