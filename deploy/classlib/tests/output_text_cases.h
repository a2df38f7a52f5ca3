// The check of src/output_text.h that every code page's test process runs.
#pragma once

#include <string>
#include <vector>

namespace qpl_test {

// Each sample fed in blocks cut at many places gives the text String makes of the whole
// sample, and the sample again as the bytes shown to traces.
void ExpectOutputTextsAsConversions(const std::vector<std::string>& samples);

}  // namespace qpl_test
