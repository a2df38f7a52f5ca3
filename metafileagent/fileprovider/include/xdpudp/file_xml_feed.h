// Feeding the lines of an XML file source to its parser, and a fresh parser after a
// malformed line.
#pragma once

struct SourceEntry;

// The number of a source's malformed lines in a row after which its XML parsing stops.
constexpr int kMaxXMLparseErrors = 10;

// Parses length bytes of text with the source's XML work area. 1 when parsed; after a
// syntax, well-formedness, mismatched-tag or trailing-junk error a new parser takes the
// collected values over and the result is 1 (9 for trailing junk); without a table
// record set the text is parsed once more by the new parser. 0 for other errors or a
// source without a work area. After more than kMaxXMLparseErrors such errors in a row the
// source is left without a work area.
int QAVP_ParseFileXMLdata(SourceEntry* source, const char* text, int length, int final, int retry);

namespace xdpudp {

// Gives an XML source its work area when it has none (traced when none can be had; the
// source is then monitored without XML parsing).
void StartFileXMLfeed(SourceEntry* source);
// Frees the source's work area with its parser and values.
void EndFileXMLfeed(SourceEntry* source);

}  // namespace xdpudp
