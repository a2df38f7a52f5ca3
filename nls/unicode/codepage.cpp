// Code page ids, converter names and the Windows names that ICU gives no CCSID.
#include <unicode/ucnv.h>

#include <cstring>

#include "converter_cache.h"
#include "nls2_internal.h"
#include "trace.h"

namespace qlctext {
namespace {

// Translates between numeric code page ids, ICU converters and converter names by means of two
// fixed tables. Opening a converter tries the name table first and falls back to ICU's CCSID
// lookup. The opposite direction asks ICU for the CCSID and turns to the Windows table only when
// ICU has none. Id and name queries work on borrowed converters, while NLS2_MapCodepageIdToName
// opens one that the caller must close.
struct CodepageName {
  uint32_t id;
  const char* converterName;
  bool twoZero;  // a terminator is two zero bytes
};

// Ids that open a converter by name; every other id opens by CCSID.
const CodepageName kCodepageNames[] = {
    {874, "windows-874", false},       {932, "shift-jis", false},
    {936, "windows-936", false},       {949, "windows-949", false},
    {950, "windows-950", false},       {1200, "utf-16be", true},
    {1208, "utf-8", false},            {1392, "gb18030", false},
    {5488, "gb18030", false},          {57352, "utf-8", false},
    {57355, "sbcs", false},            {57356, "dbcs", false},
    {57357, "mbcs", false},            {57358, "utf-16be", true},
    {57359, "utf-16le", true},         {57360, "utf-32be", false},
    {57361, "utf-32le", false},        {57362, "hz", false},
    {57363, "scsu", false},            {57365, "iscii,version=0", false},
    {57366, "utf-7", false},           {57367, "bocu1", false},
    {57368, "utf-16", true},           {57369, "utf-32", false},
    {57370, "cesu-8", false},          {57371, "gb18030", false},
    {57372, "ucs-2", false},
};

// The row with id 255 ends the table, so no real entry may use that id and new rows belong before
// it.
struct WindowsCodepage {
  char name[132];
  uint32_t id;
};

// Scanned in order; a row matches when its name occurs inside the name looked up.
const WindowsCodepage kWindowsCodepageTable[] = {
    {"windows-54936", 57371}, {"windows-950", 950},   {"windows-936", 936},
    {"windows-949", 949},     {"windows-874", 874},   {"windows-1256", 1256},
    {"windows-932", 932},     {"windows-65000", 57366}, {"windows-51932", 5050},
    {"windows-20127", 367},   {"BIG5", 950},          {"", 255},
};

// Null is no error: it tells the caller to open the id by CCSID.
const CodepageName* findCodepageName(uint32_t id) {
  for (const CodepageName& row : kCodepageNames) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace
}  // namespace qlctext

using namespace qlctext;

extern "C" {

// Returns an open converter, or null with ICU's error in *status. Both output pointers are
// required. *twoZero is set only from the name table, so an id opened by CCSID reports 0.
UConverter* NLS2_MapCodepageIdToName(uint32_t codepage, int32_t* twoZero, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *twoZero = 0;
  *status = 0;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* converter = nullptr;
  if (const CodepageName* row = findCodepageName(codepage)) {
    converter = ucnv_open(row->converterName, &err);
    *twoZero = row->twoZero ? 1 : 0;
  } else {
    converter = ucnv_openCCSID(static_cast<int32_t>(codepage), UCNV_IBM, &err);
  }
  *status = err;
  if (U_FAILURE(err)) {
    NLS2_TRACE(kTraceDetail, "No converter for codepage %u, status %d", codepage, err);
    ucnv_close(converter);
    return nullptr;
  }
  return converter;
}

// The first row found inside the name wins, so "windows-936-2000" gives 936. The comparison is
// case-sensitive: "BIG5" matches, "big5" does not. The name must not be null.
uint32_t NLS2_MapWindowsNameToCCSID(const char* name, int32_t* status) {
  *status = 0;
  for (const WindowsCodepage* row = kWindowsCodepageTable; row->id != 255; ++row) {
    if (std::strstr(name, row->name) != nullptr) return row->id;
  }
  *status = NLS2_INVALID_PARAMETER;
  return 0;
}

uint32_t NLS2_GetCodepageId(const char* converterName, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  if (converterName == nullptr) {
    *status = NLS2_INVALID_PARAMETER;
    return 0;
  }
  ConverterLoan converter = borrowNamed(converterName, status);
  if (!converter) return 0;
  UErrorCode err = U_ZERO_ERROR;
  int32_t ccsid = ucnv_getCCSID(converter.get(), &err);
  if (U_FAILURE(err)) {
    *status = err;
    return 0;
  }
  // ICU reports 0 when it knows no CCSID for a converter.
  if (ccsid != 0) return static_cast<uint32_t>(ccsid);
  // Searches the name as the caller gave it, not ICU's canonical one. If no row matches, the id is
  // 0 and *status is NLS2_INVALID_PARAMETER.
  uint32_t id = NLS2_MapWindowsNameToCCSID(converterName, status);
  NLS2_TRACE(kTraceDetail, "Converter %s has no CCSID; table id %u", converterName, id);
  return id;
}

// Returns 0 on success, otherwise a status code. The name belongs to the converter, so it is
// copied while the loan is still held.
int32_t NLS2_GetCodepageName(uint32_t codepage, char* buffer, int32_t bufferLength) {
  NLS2_TRACE_FUNCTION();
  int32_t status = 0;
  ConverterLoan converter = borrowCodepage(codepage, &status);
  if (!converter) RAS1_RETURN(status);
  UErrorCode err = U_ZERO_ERROR;
  const char* name = ucnv_getName(converter.get(), &err);
  if (U_FAILURE(err)) RAS1_RETURN(static_cast<int32_t>(err));
  if (name == nullptr) RAS1_RETURN(static_cast<int32_t>(U_MISSING_RESOURCE_ERROR));
  // Counts the terminator: "UTF-8" needs 6 bytes. A buffer that is too small is left untouched
  // rather than given a shortened name.
  size_t needed = std::strlen(name) + 1;
  if (buffer == nullptr || bufferLength <= 0 || needed > static_cast<size_t>(bufferLength))
    RAS1_RETURN(static_cast<int32_t>(NLS2_BUFFER_OVERFLOW));
  std::memcpy(buffer, name, needed);
  RAS1_RETURN(static_cast<int32_t>(0));
}

}  // extern "C"
