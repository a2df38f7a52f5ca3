// A loadable library that has none of the engine library's entries, for the test of a
// binding that fails.
extern "C" int library_without_entries() { return 0; }
