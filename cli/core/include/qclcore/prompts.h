// The console dialogue: the logon user id and password, yes/no(/all) questions, and the
// driver's record of whether its logon to the hub succeeded.
#pragma once

#include <cstddef>
#include <string>

// Prompts with "004I" of the login catalogue and reads a name from standard input up to
// the line feed or size - 1 characters (a backspace removes the last one). An empty name
// is refused with "033U" of the usage catalogue unless allowEmpty is nonzero. At end of
// input, what was read. A new buffer of size bytes (at least 1), from malloc.
char* getUserName(int size, char allowEmpty);

// Prompts with "005I" of the login catalogue and reads the password without echo up to a
// carriage return or line feed, or size - 1 characters. The terminal's echo comes back on
// every return, and when SIGINT or SIGTERM ends the read. A new buffer of size bytes.
char* getPassword(int size);

// Asks the question messageId of catalogue with its one parameter until the answer is
// exactly "Y", "y", "N" or "n" ("027U" after any other) and returns it; "n" at end of
// input.
char getUserReq(const char* parameter, const char* catalogue, const char* messageId);
// The same with "A" and "a" accepted too, and "038U" after a wrong answer.
char getUserResp(const char* parameter, const char* catalogue, const char* messageId);

// The logon flag: 0 (not logged on) until the driver sets it.
char setUserAuthorization(char flag);
char getUserAuthorization();

// The console readers of the action, bulk and deploy commands, on standard input.
//
// One character, EOF (-1) at end of input; with skipLineEnds carriage returns and line
// feeds are passed over.
int ReadConsoleCharacter(bool skipLineEnds);
// Reads and drops what is left of the input line.
void DiscardConsoleLine();
// One word of at most maxLength characters: blanks, tabs, carriage returns and line feeds
// before it are skipped, the rest of its line is discarded. False at end of input before a
// word.
bool ReadConsoleWord(std::string* word, size_t maxLength);
// A whole decimal number given as one word; *valid tells whether the word was one. False
// at end of input.
bool ReadConsoleNumber(long* number, bool* valid);
// Reads characters until one of accepted comes, and returns it; after any other, message
// retryId of catalogue is printed with that character as its parameter and no line break
// (with discardLine the rest of that character's line is dropped first). Carriage
// returns and line feeds are passed over when skipLineEnds. EOF at end of input.
int AskConsoleCharacter(const char* accepted, const char* retryId, const char* catalogue,
                        bool discardLine, bool skipLineEnds);
// The yes/no confirmation of the action and deploy commands: one character, asked again
// with messageId of catalogue after any other than Y, y, N or n (the rest of its line
// dropped). True for Y or y; false for N or n and at end of input.
bool confirmCommandExecution(const char* messageId, const char* catalogue);
