// The database PAY of the examples with its three indexes, its records in their stored
// form, and walks of its indexes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "isam/objects.h"
#include "isam_test.h"
#include "qfn/bytes.h"

namespace kftest {

// A record of PAY (NAME,S  AGE,I  CODE,C8) in its stored form.
struct Pay {
  std::string name;
  int32_t age = 0;
  std::string code;  // 8 characters

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    uint8_t word[4];
    qfn::StoreLE32(word, static_cast<uint32_t>(age));
    bytes.insert(bytes.end(), word, word + 4);
    bytes.insert(bytes.end(), code.begin(), code.end());
    return bytes;
  }
};

// Field values pointing into a record's bytes.
class Values {
 public:
  explicit Values(const Pay& pay) : bytes_(pay.Bytes()) {
    pointers_ = {bytes_.data(), bytes_.data() + pay.name.size() + 1,
                 bytes_.data() + pay.name.size() + 5, nullptr};
  }
  const void* const* get() const { return reinterpret_cast<const void* const*>(pointers_.data()); }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<const uint8_t*> pointers_;
};

inline Pay Read(const void* const* fields) {
  Pay pay;
  pay.name = static_cast<const char*>(fields[0]);
  pay.age = static_cast<int32_t>(qfn::LoadLE32(static_cast<const uint8_t*>(fields[1])));
  pay.code.assign(static_cast<const char*>(fields[2]), 8);
  return pay;
}

// The records an index walks, in its order; holes of a physical walk are passed over.
inline std::vector<Pay> Walk(isam_db* db, isam_index* index) {
  std::vector<Pay> seen;
  std::vector<uint8_t> buffer(512);
  const void* fields[4] = {};
  for (int step = qbsisfhd(db, index); step == 1; step = qbsisfnx(db, index)) {
    int length = 0;
    EXPECT_EQ(qbsisgrl(db, index, &length), 1);
    if (length <= 0) continue;
    EXPECT_EQ(qbsisgrc(db, index, fields, buffer.data(), static_cast<int>(buffer.size())), 1);
    seen.push_back(Read(fields));
  }
  return seen;
}

inline std::string Codes(const std::vector<Pay>& pays) {
  std::string codes;
  for (const Pay& pay : pays) codes += pay.code.substr(5) + " ";
  return codes;
}

class IsamRecords : public kftest::IsamTest {
 protected:
  // PAY with its three indexes: CODE unique, the first three letters of NAME, AGE.
  isam_db* OpenPay() {
    std::string path = Path("PAY");
    isam_db* db = qbsiscrt(path.c_str(), 512, kftest::kPayFields);
    EXPECT_NE(db, nullptr);
    const char* code[] = {"CODE,C8", nullptr};
    const char* name[] = {"NAME,S:0,3", nullptr};
    const char* age[] = {"AGE,I", nullptr};
    EXPECT_EQ(qbsismki(db, "CODE,U", code), 1);
    EXPECT_EQ(qbsismki(db, "NAME3", name), 1);
    EXPECT_EQ(qbsismki(db, "AGE", age), 1);
    return db;
  }
  static int Add(isam_db* db, const Pay& pay, isam_index* index = nullptr) {
    Values values(pay);
    return qbsisadd(db, index, values.get());
  }
  // Puts the CODE index on the record of a code.
  static int FindCode(isam_db* db, isam_index* index, const std::string& code) {
    const void* key[] = {code.data(), nullptr};
    return qbsisfky(db, index, key);
  }
};

}  // namespace kftest
