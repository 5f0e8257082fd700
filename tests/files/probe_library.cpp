// A small shared library for the module-loading tests: one entry point with a known answer.
extern "C" int VelmoraProbeAnswer() { return 42; }
