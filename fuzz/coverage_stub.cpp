// Weak, empty coverage hooks for every program of a build whose libraries carry the fuzz
// targets' coverage instrumentation (the tests, tools and benchmarks share those objects with
// the fuzz targets). A fuzz target links coverage_shim.cpp, whose strong definitions win.
//
// Compiled without coverage instrumentation and without sanitizers.

extern "C" {

__attribute__((weak)) void __sanitizer_cov_trace_pc() { }
__attribute__((weak)) void __sanitizer_cov_trace_cmpf(float, float) { }
__attribute__((weak)) void __sanitizer_cov_trace_cmpd(double, double) { }

} // extern "C"
