// The command-line core's settings: name, default, range and meaning of each, read through
// qfn::ReadSetting.
#pragma once

#include "qfn/settings.h"

namespace qcl {

// Files written by earlier builds can be read back only with the same two values.
inline constexpr qfn::TextSetting kKeyFill{
    "QCL_KEY_FILL", "*", "the character that fills a user name up to the 32 of the key"};
inline constexpr qfn::TextSetting kKeyDefaultUser{
    "QCL_KEY_DEFAULT_USER", "qusr", "the name the key is made from when no user name is known"};

// What a parsed document may hold: answers, catalogues, validation and bulk files are far
// inside both, and a text beyond them is refused before the model grows with it. The
// writers of subtrees recurse, so the depth also bounds their stack.
inline constexpr qfn::IntSetting kXmlMaxDepth{
    "QCL_XML_MAXDEPTH", 256, 8, 4096, "deepest nesting of elements a parsed document may have"};
inline constexpr qfn::IntSetting kXmlMaxElements{"QCL_XML_MAXELEMENTS", 1000000, 1000, 50000000,
                                                 "most elements a parsed document may hold"};

}  // namespace qcl
