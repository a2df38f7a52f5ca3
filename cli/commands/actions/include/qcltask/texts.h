// The command text and description of a definition as the commands take them.
#pragma once

#include <string>

namespace qcl::task {

// Whether a command text can be written: UTF-8 (the local code page) of at most
// kTextLimit bytes, and still within it once its double quotes are doubled.
bool CommandTextFits(const std::string& text);

// The text with its markup as references and each double quote as two (the update's
// form); false, *out unchanged, when that form is longer than kTextLimit.
bool UpdateForm(const std::string& text, std::string* out);

}  // namespace qcl::task
