// What the database tests share: a directory of the case's own, the service started for
// the case, and the database PAY of the examples.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "isam/objects.h"
#include "kf_test.h"
#include "qbsfiles/qbsis.h"

namespace kftest {

inline int IsamError() { return *qbsiseno(); }

inline constexpr const char* kPayFields[] = {"NAME,S", "AGE,I", "CODE,C8", nullptr};

class IsamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("isam");
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(qbsisini(16, 8192), 1);
  }
  void TearDown() override { qbsisxit(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // PAY made and closed; its name.
  std::string MakePay(const std::string& name = "PAY") {
    std::string path = Path(name);
    isam_db* db = qbsiscrt(path.c_str(), 512, kPayFields);
    EXPECT_NE(db, nullptr) << qbsismsg(IsamError());
    if (db != nullptr) {
      EXPECT_EQ(qbsisclo(db), 1);
    }
    return path;
  }

  std::string dir_;
};

}  // namespace kftest
