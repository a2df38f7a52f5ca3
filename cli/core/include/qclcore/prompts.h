// The console dialogue: the logon user id and password, yes/no(/all) questions, and the
// driver's record of whether its logon to the hub succeeded.
#pragma once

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
