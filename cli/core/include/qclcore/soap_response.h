// Hub answers as rows: the "ROW" elements of the first table, each column a text.
#pragma once

// The rows as a row-major array of columns × rows texts, each from malloc, the block too;
// the caller frees every entry, then the block. Trailing blanks and tabs are removed; a
// row with fewer columns is filled with empty texts, a longer row's extra columns are
// dropped. 0; 6 for text that is not well-formed XML; 5 without a "ROW" element (7 without
// storage): then the outputs are left as they were.
int parseSoapResponseIntoArray(const char* response, int* rowCount, int columns, char*** rows);

// The text of the first element named inner (any case) inside a column element named
// column (any case) of a row, as a new malloc'd copy in *value, which stays null when
// there is none. 0 whether found or not; 6 for text that is not well-formed XML.
int parseChildValueFromSoapResponse(const char* column, const char* inner, const char* response,
                                    char** value);
