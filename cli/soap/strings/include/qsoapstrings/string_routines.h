// Comparisons without regard to case, trimming and identifier cleaning.
#pragma once

#include <cstddef>

// Compares character by character after upper-casing both: the difference of the first
// unequal converted characters, 0 when both end together.
int WSQL_stricmp(const char* a, const char* b);
// The same for at most n characters; 0 when n is 0.
int WSQL_strnicmp(const char* a, const char* b, size_t n);

// The text (its first length characters; 0: the whole text) without trailing blanks:
// copied with a NUL into target (which must hold it) and target returned, or, without a
// target, cut in place and the text returned.
char* WSQL_copyTrimmed(char* target, char* text, size_t length);

// In place: removes every character that is not a letter, a digit or '_', then the leading
// characters up to the first letter (an empty text when there is none). 0.
int WSQL_cleanIdentifier(char* text);
