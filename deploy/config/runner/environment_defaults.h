// The settings every mode of the translator needs, given defaults before any mode runs.
#pragma once

namespace qplrunner {

// checkEnvironmentVariables: QUENDAL_HOME (the parent of the program's directory),
// KEYFILE_DIR (the install home's "keyfiles") and PXURTE_DIR (the product's library
// directory), each only when unset. Call before any thread starts.
void checkEnvironmentVariables();

}  // namespace qplrunner
