// The checks of a command line against the command's validation file
// <QCLFILEPATH>/qcl<command>Vld.xml: the options, their values, the implementation.
#pragma once

// Checks the entries from index 2 on against the options of the command entries[1]
// (made lower case in place). *result receives a new text (from malloc, freed by the
// caller): the implementation text, or on failure a message request "id@n@parameters".
// 0 valid; 1 invalid (the request says why); 9 no validation file ("004E", also for a
// command name that is no plain name); 8 an empty one.
int inputValidation(int count, char** entries, char** result);

// Whether value (cut in place into tokens at the delimiters when delimiters is not null)
// matches the pattern of option in the first command of the command's validation file: 0
// when it does, every token; 9 at the first token that does not, or without such an
// option or pattern, or without the file; 8 for an empty file. *passed receives the
// number of tokens that passed when delimiters are given.
int ValidationExp(const char* command, const char* option, char* value, int* passed,
                  const char* delimiters);

// A new lower-case copy of text in *lower, from malloc.
void ToLower(const char* text, char** lower);
