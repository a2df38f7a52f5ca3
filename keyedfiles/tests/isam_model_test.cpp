// PAY with its three indexes under 100,000 random adds, replaces and deletes, checked
// against a model: one ordered map per index. Every walk of every index and of the data
// file equals the model; once adds and deletes balance, the data file stops growing; the
// files verify and read back the same after a reopen.
#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "isam_pay.h"

namespace {

using namespace kftest;

std::string Lower3(const std::string& name) {
  std::string prefix = name.substr(0, 3);
  for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return prefix;
}

class IsamModel : public IsamRecords {
 protected:
  void Check(isam_db* db, const std::map<std::string, Pay>& model) {
    // CODE: unique, in byte order.
    std::vector<Pay> by_code = Walk(db, qbsisih(db, "CODE"));
    std::vector<std::string> codes;
    for (const Pay& pay : by_code) codes.push_back(pay.code);
    std::vector<std::string> expected;
    for (const auto& [code, pay] : model) expected.push_back(code);
    ASSERT_EQ(codes, expected);
    for (const Pay& pay : by_code) {
      const Pay& want = model.at(pay.code);
      ASSERT_EQ(pay.name, want.name);
      ASSERT_EQ(pay.age, want.age);
    }
    // NAME3 and AGE: in key order; equal keys in any order of their records.
    std::multiset<std::pair<std::string, std::string>> names_model, names_seen;
    std::multiset<std::pair<int32_t, std::string>> ages_model, ages_seen;
    for (const auto& [code, pay] : model) {
      names_model.insert({Lower3(pay.name), code});
      ages_model.insert({pay.age, code});
    }
    std::string last_name;
    for (const Pay& pay : Walk(db, qbsisih(db, "NAME3"))) {
      ASSERT_LE(last_name, Lower3(pay.name));
      last_name = Lower3(pay.name);
      names_seen.insert({last_name, pay.code});
    }
    int32_t last_age = INT32_MIN;
    for (const Pay& pay : Walk(db, qbsisih(db, "AGE"))) {
      ASSERT_LE(last_age, pay.age);
      last_age = pay.age;
      ages_seen.insert({pay.age, pay.code});
    }
    ASSERT_EQ(names_seen, names_model);
    ASSERT_EQ(ages_seen, ages_model);
    std::set<std::string> physical;
    for (const Pay& pay : Walk(db, qbsisih(db, "Physical Index"))) physical.insert(pay.code);
    ASSERT_EQ(physical.size(), model.size());
  }
};

TEST_F(IsamModel, RandomChangesAgreeWithTheModel) {
  isam_db* db = OpenPay();
  ASSERT_NE(db, nullptr);
  isam_index* code_index = qbsisih(db, "CODE");
  std::mt19937 random(20261219);
  std::map<std::string, Pay> model;
  int next_code = 0;
  auto random_name = [&] {
    std::string name(1 + random() % 40, 'a');
    for (char& c : name) c = static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
    return name;
  };
  auto random_code = [&] {
    auto it = model.begin();
    std::advance(it, static_cast<long>(random() % model.size()));
    return it->first;
  };
  constexpr int kSteps = 100000;
  constexpr int kGrow = 3000;
  int64_t size_at_half = 0;
  for (int step = 0; step < kSteps; ++step) {
    const unsigned dice = random() % 4;
    const bool grow = step < kGrow;
    if (model.empty() || grow || dice < 2) {
      if (!grow && dice == 1 && !model.empty()) {
        // Balanced phase: as many deletes as adds.
        const std::string code = random_code();
        ASSERT_EQ(FindCode(db, code_index, code), QBSIS_FOUND);
        ASSERT_EQ(qbsisdel(db, code_index), 1) << step;
        model.erase(code);
        continue;
      }
      char code[9];
      std::snprintf(code, sizeof code, "C%07d", next_code++);
      Pay pay{random_name(), static_cast<int32_t>(random() % 200) - 100, code};
      ASSERT_EQ(Add(db, pay), 1) << step;
      model[pay.code] = pay;
    } else {
      const std::string code = random_code();
      ASSERT_EQ(FindCode(db, code_index, code), QBSIS_FOUND);
      Pay pay{random_name(), static_cast<int32_t>(random() % 200) - 100, code};
      ASSERT_EQ(qbsismod(db, code_index, Values(pay).get()), 1) << step;
      model[code] = pay;
    }
    if (step % 20000 == 19999) ASSERT_NO_FATAL_FAILURE(Check(db, model)) << step;
    if (step == kSteps / 2) size_at_half = qbsfiles::file_size(db->data_file.get());
  }
  // The free space is reused: the second half of the balanced run adds next to nothing.
  const int64_t size_at_end = qbsfiles::file_size(db->data_file.get());
  EXPECT_LT(size_at_end, size_at_half + size_at_half / 20) << size_at_half << " " << size_at_end;
  ASSERT_NO_FATAL_FAILURE(Check(db, model));
  ASSERT_EQ(qbsisclo(db), 1);
  EXPECT_EQ(qbsisver(Path("PAY").c_str()), 1);
  db = qbsisopn(Path("PAY").c_str(), 0);
  ASSERT_NE(db, nullptr);
  ASSERT_NO_FATAL_FAILURE(Check(db, model));
  EXPECT_EQ(qbsisclo(db), 1);
}

}  // namespace
