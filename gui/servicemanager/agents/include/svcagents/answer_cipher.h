// Secret prompt answers as the cipher service's tags ("AES256" with the key file), through
// the one on-demand loader of the cipher service: the answers file and the stored
// defaults keep secrets only so.
#pragma once

#include <string>

namespace svcagents {

// The tag of the plain text; false (tag left) when the cipher service cannot be loaded or
// gives no valid tag.
bool EncipherAnswer(const std::string& plain, std::string* tag);
// The plain text of a tag; false (plain left) when it is no tag or does not decipher.
bool DecipherAnswer(const std::string& tag, std::string* plain);

}  // namespace svcagents
