// The commands of an automation clause ("AUTO(" with "CMD(" and "POST(") in the form the
// situation file keeps them: a command may carry a password, so it is stored enciphered by
// the cipher service under its key file and deciphered when the situation starts again.
#pragma once

#include <string>

// The instruction text with each command's value enciphered ("{AES256:keyfile:a}..."), the
// value found as the automation reads it (exactly the CLEN( or PLEN( count of characters
// when given, else up to the balancing ")"). Without a working key a command is kept as it
// is only when it holds no secret in any form the masking helper knows (qfn::HoldsSecret),
// and the text is refused (false) when it does: such a request is not to be kept.
bool Novem_EncipherStoredCommands(const std::string& instructions, std::string* stored);

// The reverse: each enciphered command deciphered, a command in the clear (a file written
// before commands were enciphered) kept as it is. False when a command cannot be
// deciphered (the key changed): the request is not to be started from the text.
bool Novem_DecipherStoredCommands(const std::string& stored, std::string* instructions);
