// Password fields of a configuration: scrambled with the deploy key ("{DES:none:a}") in
// streams exchanged with the deploy layer, stored enciphered with the key file
// ("{AES256:keyfile:a}").
#pragma once

#include <string>

#include "qpl/string.h"
#include "qplprobe/config_model.h"

namespace qplrunner {

inline constexpr char kScrambledTag[] = "{DES:none:a}";
inline constexpr char kStoredTag[] = "{AES256:keyfile:a}";

// Every entry of every section whose value begins with the scrambled tag gets the stored
// form (convertScrambledPasswords). False when a field could not be converted (no deploy
// key, a value that does not decipher, a cipher failure): that field keeps no value of
// its own then, so the configuration must not be stored.
bool ConvertScrambledPasswords(QPL::AgentConfig& configuration);
// The other way (convertToScrambledPasswords), for a stream going out.
bool ConvertToScrambledPasswords(QPL::AgentConfig& configuration);

// A stored field in the clear, for the service account; nothing on failure.
bool DecryptStored(const std::string& value, std::string& clear);

// The stream as a trace may show it: the values of password fields (ciphered values and
// entries whose key is a secret name) masked whole, and the secret NAME=value entries
// inside other values masked. A text that is no stream shows only its length.
// Serves the translator's own traces and those of the programs it runs
// (QPL::Util::OutputForTrace).
std::string StreamForTrace(const std::string& stream);

}  // namespace qplrunner
