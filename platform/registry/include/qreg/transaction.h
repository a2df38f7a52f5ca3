// A scope whose registry changes are written together (QREG_BeginTransaction): a batch of
// values costs one write and sync of the database instead of one for each value, and a
// scope left without its Commit (an early return, a refusal) writes none of them.
#pragma once

#include "qreg/registry.h"

namespace qreg {

class Transaction {
 public:
  // When the transaction cannot begin (begun() false), the changes are committed one by one
  // as without it, and nothing can take them back: a caller that must not leave half of
  // its changes checks begun() before it makes any.
  Transaction() : open_(QREG_BeginTransaction() == QREG_SUCCESS) {}
  ~Transaction() {
    if (open_) QREG_RollbackTransaction();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool begun() const { return open_; }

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
