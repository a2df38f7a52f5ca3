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

// Base of the pooled warehouse connections: the pool status, the last diagnostic message
// of a failed call on the connection, and the error context of the export using it.
class JQCnxBase : public JQStorage {
 public:
  JQCnxBase() = default;
  virtual ~JQCnxBase() = default;
  JQCnxBase(const JQCnxBase&) = delete;
  JQCnxBase& operator=(const JQCnxBase&) = delete;
  // 212 when closed, 20 when closing failed.
  virtual JQXCode disconnect() = 0;
  // 0 when the connection has its handle, 212 when not.
  virtual JQXCode isNUll() const = 0;

  uint32_t getStatus() const { return status_; }
  void setStatus(uint32_t status) { status_ = status; }
  uint32_t poolState() const { return status_; }
  void setPoolState(uint32_t state) { status_ = state; }

  const std::string& getErrorMessage() const { return message_; }
  void setErrorMessage(const char* message) { message_ = message != nullptr ? message : ""; }
  void clearErrorMessage() { message_.clear(); }
  void setErrorContext(int32_t rows, const char* failedSystem, const char* product,
                       const char* table, const char* attribute) {
    rows_ = rows;
    context_[0] = failedSystem != nullptr ? failedSystem : "";
    context_[1] = product != nullptr ? product : "";
    context_[2] = table != nullptr ? table : "";
    context_[3] = attribute != nullptr ? attribute : "";
  }
  // Texts stay owned by the connection; empty ones are given as null.
  void getErrorContext(int32_t* rows, const char** failedSystem, const char** product,
                       const char** table, const char** attribute) const {
    auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    if (rows != nullptr) *rows = rows_;
    if (failedSystem != nullptr) *failedSystem = text(context_[0]);
    if (product != nullptr) *product = text(context_[1]);
    if (table != nullptr) *table = text(context_[2]);
    if (attribute != nullptr) *attribute = text(context_[3]);
  }
  void clearErrorContext() {
    rows_ = 0;
    for (std::string& text : context_) text.clear();
  }

 protected:
  uint32_t status_ = QYS_CNX_FREE;
  std::string message_;
  int32_t rows_ = 0;
  std::string context_[4];
};
