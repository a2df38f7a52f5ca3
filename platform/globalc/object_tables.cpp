// The object tables. The numeric ids are ours: the kit's real numbering is not
// known, so these were chosen once and must not change. Names are ICU's ISO
// codes (languages, territories), converter names (code pages) and collation
// types (sort orders).
#include "object_tables.h"

#include <strings.h>

#include <array>

#include "codepage_data.h"

namespace globalc {
namespace {

// Rows other than code pages have no converter name and an empty alias list.
#define LANG(id, name) {{GC_LANGUAGE, id, name, nullptr}, nullptr, {nullptr}}
#define TERR(id, name) {{GC_TERRITORY, id, name, nullptr}, nullptr, {nullptr}}
#define SORT(id, name) {{GC_SORT, id, name, nullptr}, nullptr, {nullptr}}
// The second argument is the kit's own name and the third the one ICU opens; the rest are aliases.
// Use at most four, so that the last of the five slots stays null and ends the list.
#define CP(id, name, icu, ...) {{GC_CODEPAGE, id, name, nullptr}, icu, {__VA_ARGS__}}

// Our ids, fixed once.
TableObject kObjects[] = {
    LANG(1, "en"), LANG(2, "de"), LANG(3, "fr"), LANG(4, "es"), LANG(5, "it"),
    LANG(6, "pt"), LANG(7, "nl"), LANG(8, "sv"), LANG(9, "da"), LANG(10, "fi"),
    LANG(11, "ja"), LANG(12, "ko"), LANG(13, "zh"), LANG(14, "ru"), LANG(15, "pl"),
    LANG(16, "cs"), LANG(17, "hu"), LANG(18, "el"), LANG(19, "tr"), LANG(20, "he"),
    LANG(21, "ar"), LANG(22, "th"), LANG(23, "nb"), LANG(24, "is"), LANG(25, "ca"),
    LANG(26, "sk"), LANG(27, "sl"), LANG(28, "hr"), LANG(29, "ro"), LANG(30, "bg"),
    LANG(31, "uk"),

    TERR(1, "US"), TERR(2, "GB"), TERR(3, "DE"), TERR(4, "FR"), TERR(5, "JP"),
    TERR(6, "ES"), TERR(7, "IT"), TERR(8, "BR"), TERR(9, "PT"), TERR(10, "NL"),
    TERR(11, "BE"), TERR(12, "CH"), TERR(13, "AT"), TERR(14, "SE"), TERR(15, "DK"),
    TERR(16, "FI"), TERR(17, "NO"), TERR(18, "CN"), TERR(19, "TW"), TERR(20, "HK"),
    TERR(21, "KR"), TERR(22, "RU"), TERR(23, "PL"), TERR(24, "CZ"), TERR(25, "HU"),
    TERR(26, "GR"), TERR(27, "TR"), TERR(28, "IL"), TERR(29, "SA"), TERR(30, "EG"),
    TERR(31, "TH"), TERR(32, "CA"), TERR(33, "AU"), TERR(34, "IE"), TERR(35, "MX"),
    TERR(36, "IN"), TERR(37, "IS"), TERR(38, "SK"), TERR(39, "SI"), TERR(40, "HR"),
    TERR(41, "RO"), TERR(42, "BG"), TERR(43, "UA"),

    SORT(1, "binary"), SORT(2, "standard"), SORT(3, "phonebook"), SORT(4, "traditional"),
    SORT(5, "pinyin"), SORT(6, "stroke"),

    // Code page ids are the CCSIDs of the pages.
    CP(367, "ASCII", "US-ASCII", "US-ASCII", "ANSI_X3.4-1968", "646"),
    CP(819, "ISO8859-1", "ISO-8859-1", "ISO-8859-1", "ISO_8859-1", "LATIN1", "8859-1"),
    CP(912, "ISO8859-2", "ibm-912", "ISO-8859-2", "LATIN2"),
    CP(915, "ISO8859-5", "ibm-915", "ISO-8859-5", "CYRILLIC"),
    CP(1252, "CP1252", "windows-1252", "WINDOWS-1252"),
    CP(850, "IBM-850", "ibm-850", "IBM850", "CP850"),
    CP(37, "IBM-037", "ibm-37", "IBM037", "CP037", "EBCDIC-CP-US"),
    CP(273, "IBM-273", "ibm-273", "IBM273", "CP273"),
    CP(285, "IBM-285", "ibm-285", "IBM285", "CP285"),
    CP(500, "IBM-500", "ibm-500", "IBM500", "CP500"),
    CP(423, "IBM-423", "ibm-423", "IBM423", "CP423"),  // ICU 72 has no data for it
    CP(943, "IBM-943", "ibm-943_P15A-2003", "SJIS", "SHIFT_JIS", "SHIFT-JIS", "CP932"),
    CP(954, "IBM-eucJP", "ibm-954", "EUC-JP", "EUCJP"),
    CP(1386, "GBK", "GBK", "CP936"),
    CP(970, "IBM-eucKR", "ibm-970", "EUC-KR", "EUCKR"),
    CP(950, "BIG5", "windows-950", "BIG-5", "CP950"),
    CP(930, "IBM-930", "ibm-930", "CP930"),
    CP(933, "IBM-933", "ibm-933", "CP933"),
    CP(935, "IBM-935", "ibm-935", "CP935"),
    CP(937, "IBM-937", "ibm-937", "CP937"),
    CP(939, "IBM-939", "ibm-939", "CP939"),
    CP(1208, "UTF-8", "UTF-8", "UTF8"),
};

#undef LANG
#undef TERR
#undef SORT
#undef CP

}  // namespace

// The sizes are compared first, so a prefix cannot match: "SHIFT" differs from "SHIFT_JIS".
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Ids are unique only within a category: 1 is "en", "US" and "binary" alike, so both values are
// compared. The result points into the static table and must not be freed.
const TableObject* findById(int category, uint16_t id) {
  for (const TableObject& o : kObjects) {
    if (o.object.category == category && o.object.id == id) return &o;
  }
  return nullptr;
}

// Searches the objects' own names and not their aliases; callers that accept aliases go through
// GCGetCodepageFromAlias first.
const TableObject* findByName(int category, const std::string& name) {
  for (const TableObject& o : kObjects) {
    if (o.object.category == category && sameName(o.object.name, name)) return &o;
  }
  return nullptr;
}

// Returns the object kept with the loaded tables, not the row that was passed in, whose data
// pointer is null. Both carry a code page, so compare ids rather than pointers.
const GCObject* loadCodepage(const TableObject* codepage, int* rc) {
  const CodepageTables* tables = codepageTables(codepage->object, codepage->icuName);
  *rc = tables != nullptr ? GC_OK : GC_CODEPAGE_UNAVAILABLE;
  return tables != nullptr ? &tables->object : nullptr;
}

}  // namespace globalc

using namespace globalc;

extern "C" {

// An opaque handle without content: the lookups ignore it and read the static table, which is why
// locale.cpp can pass null for it.
struct GCTables {
  int unused;
};

// Each call gives the same static handle, so there is nothing to release. GCInit is not needed for
// it or for the lookups.
GCTables* GCGetObjectTables(void) {
  static GCTables tables{0};
  return &tables;
}

// The flag matters only for code pages. For 423, flag 1 finds the row by id and name, while flag 0
// also needs ICU's data and can fail with GC_CODEPAGE_UNAVAILABLE. An id that is not listed gives
// GC_NOT_FOUND with either flag. The rc pointer must not be null.
const GCObject* GCGetObjFromID(GCTables* /*tables*/, int category, uint16_t id, int loadFlag,
                               int* rc) {
  const TableObject* o = findById(category, id);
  if (o == nullptr) {
    *rc = GC_NOT_FOUND;
    return nullptr;
  }
  if (category == GC_CODEPAGE && loadFlag == 0) return loadCodepage(o, rc);
  *rc = GC_OK;
  return &o->object;
}

const GCObject* GCGetObjFromName(GCTables* /*tables*/, int category, const char* name,
                                 size_t nameLength, int loadFlag, int* rc) {
  // The length bounds the name, so it need not be null-terminated. Aliases are not tried:
  // "SHIFT_JIS" is not found here, while "IBM-943" is.
  const TableObject* o = name != nullptr ? findByName(category, std::string(name, nameLength))
                                         : nullptr;
  if (o == nullptr) {
    *rc = GC_NOT_FOUND;
    return nullptr;
  }
  if (category == GC_CODEPAGE && loadFlag == 0) return loadCodepage(o, rc);
  *rc = GC_OK;
  return &o->object;
}

// A null result means "no alias", not "no such page": a page's own name gives null unless it is
// also in its alias list, as "UTF-8" shows. Callers then go on with the name they had.
const char* GCGetCodepageFromAlias(GCTables* /*tables*/, const char* name) {
  if (name == nullptr) return nullptr;
  for (const TableObject& o : kObjects) {
    if (o.object.category != GC_CODEPAGE) continue;
    for (const char* alias : o.aliases) {
      // Unfilled alias slots are null and come last, so the first one ends the row.
      if (alias == nullptr) break;
      // The first row that lists the alias wins, so an alias should stand in one row only.
      if (sameName(alias, name)) return o.object.name;
    }
  }
  return nullptr;
}

}  // extern "C"
