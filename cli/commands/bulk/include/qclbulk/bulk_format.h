// Bulk object files: where each goes and how it is named, the text of a situation file and
// of a policy file, and their bytes (UTF-8 through the Unicode I/O library, plain or one
// cipher text per line).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qclcore/connection.h"
#include "qclcore/dom_node.h"
#include "qclcore/xml_document.h"

namespace qcl::bulk {

enum class ObjectKind { kSituation, kPolicy };

inline constexpr const char* kOthers = "Others";
inline constexpr size_t kAffinityLength = 32;

// The object's file name: a situation's "/" as "#" and ":" as "@", a policy's name as it
// is, then ".xml". None when the name (before ".xml") would be empty, "." or "..", begin
// with ".", or hold "/", "\" or a control character: such a file is never made.
std::optional<std::string> ObjectFileName(ObjectKind kind, std::string_view name);

// The products of an affinity as the hub's affinity service gives them (getPcodefrmAff):
// 0 and the product codes, or the call's failure.
using ProductLookup = std::function<int(const std::string& affinity, std::vector<std::string>*)>;

// The type directory of an object from its AFFINITIES (first 32 characters): "Others" for
// an empty one, the one of 32 '#', one no product owns; else the built-in product's type,
// or the first product the hub names without its leading letter. A product whose type is
// not two letters or digits gives "Others", so no answer names a directory of its own.
std::string TypeDirectoryName(std::string_view affinity, const ProductLookup& products);

// The first element named tag at or below node, depth first; none without one.
QOP_DOMNode* FindElement(QOP_DOMNode* node, const char* tag);
// The ROW elements under an answer's DATA element, at most count of them.
std::vector<QOP_DOMNode*> DataRows(QOP_XML& document, size_t count);

// The row written back as markup: "<ROW" and its attributes, each child element in
// document order as "<tag>value</tag>", "</ROW>". Values are written as character
// references where they hold markup characters or line ends, so the text stays one line.
std::string RowText(QOP_DOMNode* row);
// The text of the row's first child element named tag, or none.
std::optional<std::string> ChildValue(QOP_DOMNode* row, const char* tag);

// The value of the first element tag of the row text turned into CDATA: a "]]>" inside
// split across two sections, carriage returns and line feeds between sections as
// references, so that the value reads back whole and the row stays one line. 0, or 9 when
// the element is missing (the text is then unchanged).
int wrapString(std::string* rowText, const char* tag);
// The CDATA-wrapped columns of a situation row, in the order they are wrapped.
inline constexpr const char* kSituationCdata[] = {"TEXT", "PDT", "ADVISE", "CMD", "SITINFO"};
inline constexpr const char* kActivityCdata = "CMD";

// The distribution statement of an object (class "5140" situations, "5130" policies); none
// for a name that cannot be a literal.
std::optional<std::string> DistributionStatement(ObjectKind kind, std::string_view name);
// The NODEL values of a distribution answer joined by ","; empty without rows.
std::string DistributionNodes(const char* response);
// "<DISTRIBUTION>nodes</DISTRIBUTION>" before the first "</ROW>". 0, or 9 without one.
int InsertDistribution(std::string* rowText, std::string_view nodes);

// The documents: a situation's one line; a policy's lines, each ended by "\n".
std::string SituationDocument(std::string_view rowText);
std::string PolicyDocument(std::string_view descriptionRow, std::string_view activities);
// The lines of a document as they are enciphered: cut at every "\n", no empty last one.
std::vector<std::string> DocumentLines(std::string_view document);

// The bytes of the file: each text written through the Unicode I/O library under the
// code page "UTF-8", each followed by its line end. A text that is not UTF-8 has its bad
// bytes replaced by U+FFFD. False when the library fails.
bool EncodeFile(const std::vector<std::string>& texts, std::string* bytes);

}  // namespace qcl::bulk
