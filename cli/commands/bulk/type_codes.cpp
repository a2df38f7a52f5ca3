// The -t codes of the bulk commands checked against the products the suite and the hub know.
#include "qclbulk/type_codes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "qclbulk/bulk_format.h"
#include "qclcore/affinity.h"
#include "qclcore/hub_failure.h"

namespace qcl::bulk {

void SortUnique(std::vector<std::string>* list) {
  std::sort(list->begin(), list->end());
  list->erase(std::unique(list->begin(), list->end()), list->end());
}

std::vector<std::string> ValidTypeCodes(const QCL_Connection* connection,
                                        const std::vector<std::string>& codes,
                                        std::vector<std::string>* errors, std::string* hubFailure) {
  std::vector<std::string> valid;
  for (const std::string& code : codes) {
    std::string type = code;
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (code.size() != 2) {
      if (type == "OTHERS")
        valid.push_back(kOthers);
      else
        errors->push_back(code + "::Product type more than 2 characters");
      continue;
    }
    if (char* affinity = getProductAffinity(type.c_str())) {
      std::free(affinity);
      valid.push_back(type);
      continue;
    }
    std::vector<std::string> affinities;
    std::string failure;
    const int status =
        getTextfrmPcode(connection, ("Q" + type).c_str(), nullptr, &affinities, &failure);
    if (!failure.empty()) {
      qcl::ShowHubFailure(failure);
      *hubFailure = failure;
      return {};
    }
    if (status == 0 && !affinities.empty())
      valid.push_back(type);
    else
      errors->push_back(code + "::Not a valid Product Code");
  }
  SortUnique(&valid);
  return valid;
}

}  // namespace qcl::bulk
