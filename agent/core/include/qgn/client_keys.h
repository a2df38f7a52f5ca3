// Client keys that the monitoring server puts into a request's instructions: the user
// ("IK1("), the password ("IK2(") and the key type ("EGG1("). Their values never reach a
// trace or log in the clear.
#pragma once

#include <string>

// The instruction text with every client-key value replaced by the secret mask, and the
// value of every secret entry of a command in it (qfn::MaskSecretEntries) too; an empty
// text for null.
std::string Novem_MaskClientKeys(const char* instructions);

// True when the text holds any client-key keyword.
bool Novem_HasClientKeys(const char* instructions);

// The text with every client-key value enciphered by the cipher service under its key
// file ("{AES256:keyfile:a}..."), for the files that keep start requests. Without a key
// (or when enciphering fails) the client-key options are left out.
std::string Novem_EncipherClientKeys(const char* instructions);
// The reverse, for a stored text being started again: enciphered values are deciphered;
// an option whose value cannot be deciphered is left out.
std::string Novem_DecipherClientKeys(const char* instructions);
