// Results printed for people: rows as a table under column headers or as name and value
// pairs, and records as blocks of labelled lines. Headers and labels are messages of a
// catalogue; widths count UTF-16 code units.
#pragma once

// values: row-major, rows × columns texts. layout 1: a table under the headers (when
// header is nonzero and every header is found); any other layout: name and value pairs
// (the first two columns of each row). separator 0 pads to a common width with a blank
// (a colon between name and value); any other separator goes between the fields as it is.
// A missing value prints nothing at all. Returns 0.
int outputResourceData(char** headerIds, int columns, int header, char separator,
                       const char* catalogue, char** values, int layout, int rows);

// Each record as lines "label: value" (padded with separator 0), an empty line after each
// record. A label whose message is not found shows its identifier. 1, with nothing
// printed, when a label identifier is missing; 1 when a value is missing (the output ends
// there after the record's empty line); else 0.
int vOutputResourceData(char** labelIds, const char* catalogue, int records, int perRecord,
                        char** values, char separator);
