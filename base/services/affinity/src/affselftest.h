// Affinity self-test: checks the bit strings, the static symbol map and the
// affinity calls against known values and reports through the trace only.
// The group checks expect the definitions of data/selftest in ATTRLIB.
#pragma once

void bit_test();
void aff1_test();
void aff1_test2();
void aff1_test_lookup();
