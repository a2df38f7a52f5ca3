// A scope whose registry changes are written together (QREG_BeginTransaction): a batch of
// values costs one write and sync of the database instead of one for each value.
#pragma once

#include "qreg/registry.h"

namespace qreg {

class Transaction {
 public:
  // When the transaction cannot begin, the changes are committed one by one as without it.
  Transaction() : open_(QREG_BeginTransaction() == QREG_SUCCESS) {}
  ~Transaction() { Commit(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Commits now: false when the changes of the scope could not be written.
  bool Commit() {
    if (!open_) return true;
    open_ = false;
    return QREG_CommitTransaction() == QREG_SUCCESS;
  }

 private:
  bool open_ = false;
};

}  // namespace qreg
