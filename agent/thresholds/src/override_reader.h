// The reader of override documents: the override file, read in pieces, and the text of a
// "thresh:" command, read whole. Both list or merge each situation element as its end
// tag is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "config_thresh.h"
#include "qfn/xml1.h"

class SituationList;

inline constexpr int kThresholdTextMax = 4001;
inline constexpr int kFilePieceSize = 10240;

// What a parse keeps between the parser's calls; belongs to the one parse. The situations
// it closes wait in it until the parse is over: the caller then lists or merges them all
// (ApplyClosedSituations) or, for a document that broke off, drops them.
struct ReaderState {
  std::vector<std::unique_ptr<ConfigThreshKey>> closed;  // in document order
  std::unique_ptr<ConfigThreshKey> root;  // the situation element being read
  ConfigThresh* current = nullptr;
  ConfigThresh* last = nullptr;  // the node created last
  char text[kThresholdTextMax + 1] = {};
  int16_t textLength = 0;
  std::vector<bool> keysMade;  // per open key element: whether it made a node
};

// A parser with the reader's handlers and the state as its user data; freed with the
// owner.
struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML1_ParserFree(parser); }
};
using OwnedParser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;
OwnedParser CreateOverrideParser(ReaderState* state);

// Reads the file VEXO_THRESHOLDS names: 0, the C library's error number when it cannot be
// opened, or the parser's error code.
uint32_t parserData(XML1_Parser parser);
// Reads an open override file in pieces through the parser; path names it in messages.
uint32_t ReadOverridePieces(XML1_Parser parser, FILE* file, const char* path);
// Parses one whole document: 0, 1 for no text, or the parser's error code.
uint32_t parserDataInternal(XML1_Parser parser, const char* text, int length);
// Lists or merges the situations the parse closed, in their order, and makes the last
// one's name the list's last situation; the caller holds the list's lock exclusively.
void ApplyClosedSituations(ReaderState* state, SituationList* situations);
