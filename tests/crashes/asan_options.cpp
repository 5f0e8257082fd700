// AddressSanitizer's defaults for the crash tests: a small store of freed memory, since every
// byte the test process holds is copied for each of its hundreds of forked writers.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }
