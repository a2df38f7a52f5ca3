/*
 * Parses override XML, from a file or from memory, into trees of keys and thresholds. The parser
 * calls startElement and endElement, which look the element up in kElements and run its handler on
 * the shared ReaderState, while charData gathers text there. In that state root owns the situation
 * being read, current is the key that new nodes go under, and last is the node that a threshold's
 * text is written to. A finished situation moves to closed, and none reaches the situation list
 * until ApplyClosedSituations is called after the parse.
 */
#include "override_reader.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qfn/safety.h"
#include "qfn/settings.h"
#include "qgn/framework.h"
#include "qgn/oplog.h"
#include "situation_list.h"

namespace {

constexpr qfn::TextSetting kThresholdFile{"VEXO_THRESHOLDS", "sitthres.xml",
                                          "the threshold-override file"};

using Handler = void (*)(ReaderState* state, const char** attributes);
using EndHandler = void (*)(ReaderState* state);

struct ElementRow {
  const char* name;
  size_t length;
  Handler start;
  EndHandler end;
};

// The attribute's value when its name equals name in any case; a later one wins.
const char* Attribute(const char** attributes, const char* name) {
  const char* found = nullptr;
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    if (Novem_CaseCompare(attributes[i], name) == 0) found = attributes[i + 1];
  }
  return found;
}

// ---- situation ----

void sitStart(ReaderState* state, const char** attributes) {
  RAS1_DECLARE("QGNLIMITS");
  const char* name = nullptr;
  // The first match wins here, unlike in Attribute: attributes that differ only in case, name with
  // A and then NAME with B, give A.
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    if (Novem_CaseCompare(attributes[i], "name") == 0) {
      name = attributes[i + 1];
      break;
    }
  }
  if (name == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "situation element does not have a name attributes!");
    name = "DUMMY SIT";
  }
  // A situation inside a situation replaces the one being read.
  state->root.reset(new (std::nothrow) ConfigThreshKey(nullptr, nullptr, name));
  // If no root could be allocated, current is null and the keys and thresholds inside the
  // situation are skipped.
  state->current = state->root.get();
  state->last = state->root.get();
  // Marks of keys left open in a replaced situation go too; their end tags then find the list
  // empty and do not move current.
  state->keysMade.clear();
}

void sitEnd(ReaderState* state) {
  RAS1_DECLARE("QGNLIMITS");
  state->current = nullptr;
  state->last = nullptr;
  // No root is left when a nested situation took its place and has closed already, or when none
  // could be allocated.
  if (state->root == nullptr) return;
  if (state->closed.size() >= kMaxSituations) {
    RAS1_TRACE(RAS1_ERROR, "The document holds %zu situations already; sitname <%s> dropped.",
               state->closed.size(), state->root->Value() != nullptr ? state->root->Value() : "");
    state->root.reset();
    return;
  }
  // A situation can be applied only once it gets here; one cut off by a parse error stays in root.
  state->closed.push_back(std::move(state->root));
}

// ---- key and default ----

void keyStart(ReaderState* state, const char** attributes) {
  RAS1_DECLARE("QGNLIMITS");
  const char* column = Attribute(attributes, "column");
  const char* value = Attribute(attributes, "value");
  if (column == nullptr) column = "";
  if (value == nullptr) value = "";
  // This only traces; the node is still made. A default element shares this handler, and without a
  // column it becomes a key that applies to every row.
  if (column[0] == '\0' || value[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "key element specified without a column or value!");
  }
  // A key outside every situation belongs to none and is not kept.
  bool made = false;
  if (state->current != nullptr) {
    auto* parent = static_cast<ConfigThreshKey*>(state->current);
    auto key =
        std::unique_ptr<ConfigThreshKey>(new (std::nothrow) ConfigThreshKey(parent, column, value));
    // The plain pointer is taken before the move and used only if the append succeeded, as a
    // refused key is already freed.
    ConfigThreshKey* node = key.get();
    if (node != nullptr && parent->AppendNewConfig(std::move(key)) == 0) {
      state->current = node;
      state->last = node;
      made = true;
    } else {
      state->last = nullptr;
    }
  }
  // Each start leaves one mark, kept or not, so that the matching end knows whether current was
  // moved down.
  state->keysMade.push_back(made);
}

void keyEnd(ReaderState* state) {
  if (state->keysMade.empty()) return;
  bool made = state->keysMade.back();
  state->keysMade.pop_back();
  if (!made || state->current == nullptr) return;
  state->current = state->current->Parent();
  state->last = state->current;
}

// ---- threshold ----

void threshStart(ReaderState* state, const char** attributes) {
  const char* column = Attribute(attributes, "column");
  const char* value = Attribute(attributes, "value");
  // Cleared first, so that when the threshold is not kept, threshEnd has nowhere to put the text
  // and does not write it into the key above.
  state->last = nullptr;
  if (state->current == nullptr) return;  // outside every situation: nowhere to go
  auto* parent = static_cast<ConfigThreshKey*>(state->current);
  auto threshold = std::unique_ptr<ConfigThreshPredicate>(
      new (std::nothrow) ConfigThreshPredicate(parent, column != nullptr ? column : "", value));
  ConfigThreshPredicate* node = threshold.get();
  if (node != nullptr && parent->AppendNewConfig(std::move(threshold)) == 0) state->last = node;
}

void threshEnd(ReaderState* state) {
  RAS1_DECLARE("QGNLIMITS");
  // Element text replaces the value attribute: value 90 with text 95 gives 95, and without text 90
  // remains.
  if (state->textLength < 1 || state->last == nullptr) return;
  state->text[state->textLength] = '\0';
  const char* column = state->last->Column();
  RAS1_TRACE(RAS1_DETAIL, "Threshold = %s",
             IsSecretThresholdColumn(nullptr, column) ? qfn::MaskSecret(state->text).c_str()
                                                      : state->text);
  state->last->SetValue(state->text);
}

const ElementRow kElements[] = {
    {"situation", 9, sitStart, sitEnd},       {"key", 3, keyStart, keyEnd},
    {"threshold", 9, threshStart, threshEnd}, {"default", 7, keyStart, keyEnd},
    {nullptr, 0, nullptr, nullptr},
};

const ElementRow* findElement(const char* name) {
  size_t length = strlen(name);
  for (const ElementRow* row = kElements; row->length != 0; ++row) {
    // Lengths must agree first, so that a longer name such as keys is not taken for key.
    if (row->length == length && BSS1_Match(name, row->name, static_cast<int>(length)) == 0) {
      return row;
    }
  }
  return nullptr;
}

// ---- the parser's handlers ----

void startElement(void* user, const XML_Char* name, const XML_Char** attributes) {
  RAS1_DECLARE("QGNLIMITS");
  auto* state = static_cast<ReaderState*>(user);
  const ElementRow* row = findElement(name);
  // A nested element, known or not, clears what its parent had gathered: a threshold whose text 95
  // is followed by a nested element ends without text and keeps its attribute's value.
  state->textLength = 0;
  if (row == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Didn't find match for tag %s.", name);
    return;
  }
  row->start(state, attributes);
}

void endElement(void* user, const XML_Char* name) {
  RAS1_DECLARE("QGNLIMITS");
  auto* state = static_cast<ReaderState*>(user);
  const ElementRow* row = findElement(name);
  if (row == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Didn't find match for %s.", name);
  } else {
    row->end(state);
  }
  // Cleared after the end handler, since threshEnd reads the text.
  state->textLength = 0;
}

// Each piece is trimmed by itself; the text never grows past kThresholdTextMax.
void charData(void* user, const XML_Char* piece, int length) {
  auto* state = static_cast<ReaderState*>(user);
  // The byte goes to isspace as unsigned because a plain char above 127 may be negative, outside
  // the range isspace accepts. Trimming by piece removes blanks at a seam: 9 with a blank, then 5,
  // gives 95, while the same text in one piece keeps its blank.
  while (length > 0 && isspace(static_cast<unsigned char>(piece[0])) != 0) {
    ++piece;
    --length;
  }
  while (length > 0 && isspace(static_cast<unsigned char>(piece[length - 1])) != 0) --length;
  if (length <= 0) return;
  // Excess text is cut, not refused: with three places left, a piece of five adds its first three
  // and later pieces add nothing.
  int room = kThresholdTextMax - state->textLength;
  if (length > room) length = room;
  if (length <= 0) return;
  memcpy(state->text + state->textLength, piece, static_cast<size_t>(length));
  state->textLength = static_cast<int16_t>(state->textLength + length);
}

// Trace and the operations log carry every parse error.
void ReportParseError(const std::string& message) {
  RAS1_DECLARE("QGNLIMITS");
  RAS1_TRACE(RAS1_ERROR, "%s", message.c_str());
  Vexo_insert_log("GNTSKX01", message.c_str(), "XML Parser");
}

}  // namespace

OwnedParser CreateOverrideParser(ReaderState* state) {
  OwnedParser parser(XML1_ParserCreate(nullptr));
  if (parser == nullptr) return parser;
  XML1_SetElementHandler(parser.get(), startElement, endElement);
  XML1_SetCharacterDataHandler(parser.get(), charData);
  // The parser only borrows state, so state has to outlive the parsing done with it.
  XML1_SetUserData(parser.get(), state);
  return parser;
}

uint32_t parserData(XML1_Parser parser) {
  RAS1_DECLARE("QGNLIMITS");
  const char* path = qfn::ReadSetting(kThresholdFile);
  // Only a regular file: a FIFO, a device or a directory at the path would hold the
  // agent's start-up in the open or the first read.
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (file == nullptr) {
    // errno is saved before tracing can change it, and ENOENT is used when it is 0, because
    // returning 0 would tell the caller that the file was read.
    const int error = errno != 0 ? errno : ENOENT;
    RAS1_TRACE(RAS1_ERROR, "Unable to open user threshold file: %s", path);
    RAS1_TRACE(RAS1_ERROR, "%s: %s", path,
               error == EINVAL ? "not a regular file" : std::strerror(error));
    return static_cast<uint32_t>(error);
  }
  return ReadOverridePieces(parser, file.get(), path);
}

uint32_t ReadOverridePieces(XML1_Parser parser, FILE* file, const char* path) {
  char piece[kFilePieceSize];
  for (;;) {
    size_t read = fread(piece, 1, sizeof(piece), file);
    // A short read marks the last piece. A file of exactly two full pieces takes a third round
    // with zero bytes, which carries the final flag that lets the parser report an unfinished
    // document.
    bool final = read < sizeof(piece);
    if (XML1_Parse(parser, piece, static_cast<int>(read), final ? 1 : 0) == XML_STATUS_ERROR) {
      XML_Error code = XML1_GetErrorCode(parser);
      char message[512];
      snprintf(message, sizeof(message), "Parse error %s in %s, line %lu", XML1_ErrorString(code),
               path, static_cast<unsigned long>(XML1_GetCurrentLineNumber(parser)));
      ReportParseError(message);
      // Parser codes and the errno values from parserData come back through the same return value,
      // so the number alone does not tell which kind of failure it was.
      return static_cast<uint32_t>(code);
    }
    if (final) return 0;
  }
}

uint32_t parserDataInternal(XML1_Parser parser, const char* text, int length) {
  RAS1_DECLARE("QGNLIMITS");
  if (text == nullptr || length <= 0) {
    RAS1_TRACE(RAS1_ERROR, "Input string or length invalid. Abort request.");
    return 1;
  }
  // The whole document goes in as one final piece, so this parser cannot go on to another document
  // afterwards.
  if (XML1_Parse(parser, text, length, 1) == XML_STATUS_ERROR) {
    XML_Error code = XML1_GetErrorCode(parser);
    char message[256];
    snprintf(message, sizeof(message), "Parse error %s, line %lu", XML1_ErrorString(code),
             static_cast<unsigned long>(XML1_GetCurrentLineNumber(parser)));
    ReportParseError(message);
    return static_cast<uint32_t>(code);
  }
  return 0;
}

// The caller must hold the list's lock exclusively, since merging changes trees that walks read
// under the shared hold.
void ApplyClosedSituations(ReaderState* state, SituationList* situations) {
  for (std::unique_ptr<ConfigThreshKey>& root : state->closed) {
    // The name is copied first, because the move gives the tree away and leaves root null.
    std::string name = root->Value() != nullptr ? root->Value() : "";
    situations->AddOrMerge(std::move(root));
    situations->LastSituation() = name;
  }
  state->closed.clear();
}
