// A module for the loader tests.
extern "C" int qfn_test_answer() { return 42; }
