// Parsed distinguished names, private to the client.
#pragma once

#include <string>
#include <vector>

namespace qbscore {

struct DNpair {
  std::string type;
  std::string value;
};
struct DNrdn {
  std::vector<DNpair> pairs;
};
struct DNrecord {
  std::vector<DNrdn> rdns;
  int status = 0;
};

// Parses a DN; mode 98 keeps pairs as written, 99 sorts them. *err is 0 or the scanner's code.
DNrecord* dn_parse(const char* text, int mode, int* err);
std::string dn_normalized(const DNrecord* dn);
DNrecord* dn_parent(const DNrecord* dn);
int dn_equal(const DNrecord* a, const DNrecord* b);
void dn_free(DNrecord* dn);

}  // namespace qbscore
