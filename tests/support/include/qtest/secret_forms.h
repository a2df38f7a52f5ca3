// Secret entries in the forms a trace must mask whole, for the tests of every routine that
// traces commands, actions, contexts or child output. Each secret is made of the words
// "S3cret" and "Zq<digit>" only, so that a trace shows none of it when it holds neither.
#pragma once

#include <string>

namespace qtest {

inline constexpr const char* kSecretForms[] = {
    "PWD=S3cret",                                 // the ODBC form's name
    "UID=ops;PWD=S3cret;DSN=d",                   // ODBC entries joined by ';'
    "PASSWORD= 'S3cret Zq1'",                     // a blank after the '='
    "PSWD='S3cret''s Zq2'",                       // a doubled quote
    "PSWD=(S3cret Zq3)",                          // parentheses
    "db_password = \"S3cret Zq4\"",               // blanks around the '='
    "TOKEN=S3cret\\ Zq5",                         // an escaped blank
    "ACCOUNT={AES256:keyfile:a}S3cretZq6S3cret",  // a stored cipher text under any name
};

// Whether the text shows any character run of the secrets of kSecretForms.
inline bool ShowsSecret(const std::string& text) {
  return text.find("S3cret") != std::string::npos || text.find("Zq") != std::string::npos;
}

// All the forms in one command text, each after a word of its own.
inline std::string AllSecretForms() {
  std::string text;
  for (const char* form : kSecretForms) text += std::string(" arg ") + form;
  return text;
}

}  // namespace qtest
