// Linked into every test program of a ThreadSanitizer build (VANTREL_SANITIZE=thread).
//
// The default options of ThreadSanitizer (TSAN_OPTIONS still adds to or overrides them),
// with the suppressions of tools/sanitize/tsan.supp: races inside libraries that are not
// instrumented, never the engine's own.
//
// llvmpipe's worker threads live in a driver that is not instrumented: ThreadSanitizer
// sees their hand-offs with the drawing thread as races of the program. Without workers
// llvmpipe draws on the calling thread, and every report left is the engine's own. An
// LP_NUM_THREADS already in the environment is kept.
#include <cstdlib>

extern "C" const char* __tsan_default_options() { return "suppressions=" VANTREL_TSAN_SUPPRESSIONS; }

namespace {
[[maybe_unused]] const bool LlvmpipeOnTheCallingThread = [] { return ::setenv("LP_NUM_THREADS", "0", 0) == 0; }();
}  // namespace
