// Object-list files, texts enciphered under the user's name, and small text helpers.
#pragma once

#include <string>
#include <vector>

#include "qclcore/connection.h"

// The names of the file, one a line, that pass the pattern of option in the command's
// validation file, cut to 32 characters, sorted and without duplicates, appended to
// names; each line that does not pass goes to errors as "<line>::Not a valid object
// name". 0; 6 for an empty file or no valid name; 9 when the file cannot be opened.
int getObjectList(const char* file, std::vector<std::string>* names,
                  std::vector<std::string>* errors, const char* command, const char* option);

// text enciphered (AES256) under a key made from the user's name, as a cipher tag in
// *cipher, released with CRY_Free. 0; 8 when enciphering fails (*cipher unchanged).
// The cipher keeps the text only from other user names: anyone who knows the name can
// make the key.
// failure, when given, receives why it failed, in words for the user: the cipher
// service's own setting PXURTE_DIR named when it is not set.
int writeToEncriptfile(const char* text, char** cipher, std::string* failure = nullptr);
// The cipher tag (trimmed in place) deciphered in *text, released with CRY_Free. 0; 8 when
// deciphering fails (failure as above).
int decriptFile(char* cipher, char** text, std::string* failure = nullptr);

// Moves *text past leading white space and ends it after its last other character.
void trimTheString(char** text);
// Replaces *text (from malloc, released here) by a new one with '<', '>', '&' and '\''
// written as entities, and a double quote as "&quot;&quot;" (mode 0), "&quot;" (mode 1)
// or dropped (any other mode).
void convertSpecialChars(char** text, int quoteMode);
// Replaces *text (from malloc, released here) by a copy with every double quote doubled
// (flag 0) or an unchanged copy.
void escapeDoubleQuotes(char** text, int flag);

// SITINFO settings of the event console: cut at the first '~' in place; on success the
// normalised settings (each entry followed by ';', destination ids sorted without
// duplicates) in out, which holds at least the text's length plus 3 bytes. 0, or the
// first wrong entry's result: 1 SEV, 2 TFWD, 3 TDST, 5 COUNT, 6 an unknown entry.
int validateEvantra(char* sitinfo, const std::vector<std::string>& knownIds, char* out);
// Appends the hub's event destination ids; 0, or 8 when the request fails or the hub has
// none. failure, when given, receives the hub's reason when the request failed or its
// answer is a fault or no XML (qcl::HubFailureReason), and stays empty when the hub
// simply has no destination.
int GetEventID(std::vector<std::string>* ids, const QCL_Connection* connection,
               std::string* failure = nullptr);
// 0 when every id of the comma-separated text is known, with the sorted ids without
// duplicates joined by ',' in out; else 1, out unchanged.
int validateEventID(const char* text, const std::vector<std::string>& knownIds, char* out);
// How often the delimiter's first character occurs in text.
int Noofdelims(const char* text, const char* delimiter);
// The length of text when it is all decimal digits (0 when empty), else -1.
int Noofdigits(const char* text);
