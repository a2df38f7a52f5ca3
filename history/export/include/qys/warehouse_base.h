// Bases of the warehouse database classes that live in the export library.
#pragma once

#include <cstdint>
#include <string>

#include "qys/base.h"

inline constexpr uint32_t QYS_CNX_RESERVED = 205;
inline constexpr uint32_t QYS_CNX_FREE = 206;

// SQL text base: the identifier quote character is a blank (no quoting) until the
// database class sets it.
class JQSQL : public virtual JQExporterBase {
 public:
  JQSQL() = default;
  ~JQSQL() override = default;
  virtual JQXCode initInstance() { return 0; }
  char* appendQuoteChar(char* position) const {
    if (quote_ == ' ') return position;
    *position = quote_;
    return position + 1;
  }
  void setQuoteChar(char quote) { quote_ = quote; }

 protected:
  std::string buffer_;
  char quote_ = ' ';
};

// Base of the pooled warehouse connections.
class JQCnxBase : public JQStorage {
 public:
  JQCnxBase() = default;
  virtual ~JQCnxBase() = default;
  virtual JQXCode connect() = 0;
  uint32_t poolState() const { return poolState_; }
  void setPoolState(uint32_t state) { poolState_ = state; }

 protected:
  uint32_t poolState_ = QYS_CNX_FREE;
  int32_t number_ = 0;
  std::string texts_[5];
};
