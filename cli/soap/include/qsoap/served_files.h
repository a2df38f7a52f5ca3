// Files of the engine directory served on a hub's HTTP service, and the media type of a
// file name.
#pragma once

#include <cstdint>

class WSQL_HTTPRequest;
class WSQL_Hub;

// Serves the file the request path names below the hub's service path (the default file
// when it names none). Names beginning with "." or holding ".." are refused; the file is
// opened below the engine directory only, never through a symbolic link. A missing file
// answers 404 with a page (or, with an xsl query parameter, an XML document). 0.
int serveFile(WSQL_HTTPRequest* request, WSQL_Hub* hub);

// The HTTP layer's media type for the extension (after the first ".", any case).
uint32_t WSQL_getMediaType(const char* name);

// An 8.3-style name into target (at least 18 bytes): up to 8 characters of the name
// before its first ".", upper-cased, then "." and up to 8 of the extension, upper-cased.
void convertFilename(const char* extension, const char* name, char* target);
