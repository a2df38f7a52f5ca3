// The host's listings: the data-set listing of a qualifier and the member listing of a
// partitioned data set, each with a heading line first.
#pragma once

#include <string>
#include <vector>

namespace svctransfer {

// Whether name is listed as a partitioned data set ("PO"), both compared without regard
// to case. A line without a blank ends the search with false.
bool IsPartitionedDataSet(const std::vector<std::string>& entries, const std::string& name);

// The member names: each line after the heading up to its first blank (all of it when it
// has none).
std::vector<std::string> MemberNames(const std::vector<std::string>& entries);

bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace svctransfer
