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
    "PASSWORD=[S3cret Zq7]",                      // a value in brackets
    // The short names of a password.
    "PASS=S3cret",
    "PW=S3cret",
    "PASSPHRASE=S3cret",
    "AUTH=S3cret",
    // The forms that command lines handed to other programs give a password.
    "-pS3cret",                  // an option's value written on to it
    "-p S3cret",                 // an option's value as the next word
    "--pass S3cret",             // a long option of a secret name
    "--password=S3cret",         // the same with its value after '='
    "-storepass S3cret",         // a long option with one dash
    "scott/S3cret@orcl",         // user/password@database
    "http://ops:S3cret@host/x",  // a URL's user information
    // The secret names of the files the suite writes, in each file's own spelling:
    // environment files, response files of the configuration prompts, the warehouse's
    // source settings, property files, SNMP settings, the private key's passphrase.
    "CIM_AUTH=S3cret",
    "AGENTPW=S3cret",
    "WHpwd=S3cret",
    "db.password=S3cret",
    "snmp.community=S3cret",
    "privPassWord=S3cret",
    "SSH_PASSPHRASE=S3cret",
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
