// A loadable module with two plain entries.
extern "C" int qbs_test_alpha() { return 11; }
extern "C" int qbs_test_beta() { return 22; }
