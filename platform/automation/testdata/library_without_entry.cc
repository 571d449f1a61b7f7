// A shared library that loads but exports no class-object entry point.
extern "C" __attribute__((visibility("default"))) int LibraryWithoutEntryPoint() { return 0; }
