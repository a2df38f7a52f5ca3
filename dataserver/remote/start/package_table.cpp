// The requester's package table: the request base's package first, the remote paths'
// second, both named "PKG##1".
#include <iterator>

#include "qlbcore/interfaces.h"
#include "qlbreq/paths.h"
#include "qlbreq/requester.h"

namespace qlbreq {

namespace {

const RequesterPackage kPackages[] = {{vpi11int, vpi11trm, "PKG##1"},
                                      {vpa11int, vpa11trm, "PKG##1"}};

}  // namespace

const RequesterPackage* RequesterPackages(size_t* count) {
  *count = std::size(kPackages);
  return kPackages;
}

}  // namespace qlbreq
