// Linked into every test program of a ThreadSanitizer build (VANTREL_SANITIZE=thread).
//
// llvmpipe's worker threads live in a driver that is not instrumented: ThreadSanitizer
// sees their hand-offs with the drawing thread as races of the program. Without workers
// llvmpipe draws on the calling thread, and every report left is the engine's own. An
// LP_NUM_THREADS already in the environment is kept.
#include <cstdlib>

namespace {
[[maybe_unused]] const bool LlvmpipeOnTheCallingThread = [] { return ::setenv("LP_NUM_THREADS", "0", 0) == 0; }();
}  // namespace
