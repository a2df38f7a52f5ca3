// The type texts of the affinities that a listing shows, each asked of the hub once a run.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "qclcore/connection.h"

namespace qcl::task {

class TypeTextCache {
 public:
  // cached false asks the hub for every row again (to compare the two).
  explicit TypeTextCache(const QCL_Connection& connection, bool cached = true)
      : connection_(connection), cached_(cached) {}

  // The first product text of the affinity's first 32 characters, "All Managed Systems"
  // for the affinity of every system, when the hub knows it not or names no product; at
  // most 127 bytes, whole characters. None for a communication failure.
  std::optional<std::string> Text(const std::string& affinity);

  size_t Requests() const { return requests_; }

 private:
  const QCL_Connection& connection_;
  bool cached_;
  std::map<std::string, std::string> texts_;
  size_t requests_ = 0;
};

}  // namespace qcl::task
