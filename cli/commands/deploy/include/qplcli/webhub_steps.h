// setupwebhub's console and registry operations. Messages go through the driver's request
// buffer as message requests of the command's catalogue ("id@S@count@p1..."); the console
// ones print what is there at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qplcli/webhub_store.h"

namespace qplcli::webhub {

enum Operation : int { kRemove = 0, kAdd = 1, kUpdate = 2 };

// True at once with force; otherwise the operation's question (025I, 031I or 028I) and one
// character from the console: Y or y yes, N or n no, line ends passed over, any other
// answered with 016E. No at the end of input.
bool Confirm(Operation operation, std::string_view path, std::string_view name,
             const std::vector<Property>& properties, bool force);

// Prints the message request of the buffer at once and empties the buffer.
void DisplayRequest(char** request);

// A text enciphered and deciphered (encryptString, decryptString): 0, or 8 with "099E@S"
// in the buffer, the output unchanged.
int Encipher(const std::string& clear, std::string* tag, char** request);
int Decipher(const std::string& tag, std::string* clear, char** request);

// Prints each pair of the entry that has a key and a value, a tab before it, the PWD value
// as a cipher tag made afresh. 0, or 8 with the cipher's message in the buffer.
int DisplayEntry(std::string_view text, char** request);

// The registry step on the Environment key: the same change as the file's, each slot
// picked from the key's own slot list, without a question. A failure to open the key or
// read its slot list, or to decipher a slot, is left in the buffer; any other outcome is
// printed at once. 0, 6 (no free slot), 8 or 100 (no slot list).
int UpdateRegistry(std::string_view name, const std::vector<Property>& properties, bool remove,
                   char** request);

}  // namespace qplcli::webhub
