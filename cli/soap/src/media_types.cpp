/*
 * Picks a file's media type by walking a fixed table with what follows the first point in its
 * name.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "qsoap/served_files.h"
#include "qsoapstrings/string_routines.h"
#include "qwb/qwb.h"

namespace {

struct MediaRow {
  const char* extension;
  uint32_t media;
};

constexpr MediaRow kMediaRows[] = {
    {"htm", QWB1_MEDIA_TEXT_HTML},  {"html", QWB1_MEDIA_TEXT_HTML}, {"txt", QWB1_MEDIA_TEXT_PLAIN},
    {"kpl", QWB1_MEDIA_TEXT_PLAIN}, {"xml", QWB1_MEDIA_TEXT_XML},   {"xsl", QWB1_MEDIA_TEXT_XML},
    {"xul", QWB1_MEDIA_TEXT_XML},   {"wsdl", QWB1_MEDIA_TEXT_XML},  {"css", QWB1_MEDIA_TEXT_CSS},
    {"pdf", QWB1_MEDIA_PDF},
};

}  // namespace

uint32_t WSQL_getMediaType(const char* name) {
  // The first point counts: "a.b.html" is looked up as "b.html", matches no row and is an octet
  // stream. A null name, or one without a point, is plain text.
  const char* point = name != nullptr ? std::strchr(name, '.') : nullptr;
  if (point == nullptr) return QWB1_MEDIA_TEXT_PLAIN;
  for (const MediaRow& row : kMediaRows)
    if (WSQL_stricmp(point + 1, row.extension) == 0) return row.media;
  return QWB1_MEDIA_OCTET_STREAM;
}
