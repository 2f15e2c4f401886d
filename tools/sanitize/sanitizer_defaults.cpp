// Linked into every test program and fuzz target of a sanitizer build
// (VANTREL_SANITIZE=address), so that each runs the same way from CTest, from the
// fuzz runner or by hand.
//
// The default options of the sanitizers (an environment variable of the same name
// still adds to or overrides them), the leak suppressions of tools/sanitize/lsan.supp
// among them.
//
// And a dlclose that keeps Mesa's GL drivers loaded: Mesa unloads its driver when the
// last EGL display is terminated, before LeakSanitizer looks for leaks at exit, and a
// leak of an unloaded library has no module name left that lsan.supp could name (Mesa's
// llvmpipe leaks in glGenerateMipmap). Every other library goes to the real dlclose.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

// intercept_tls_get_addr=0: the runtime's tracking of dynamic thread-local blocks
// (clang 14's, on Debian 12's glibc) records a bogus block when a GL test has made and
// freed its context, and LeakSanitizer then fails at exit on reading it ("Tracer caught
// signal 11") after the test has passed. Leak checking still scans the static
// thread-local areas and the heap, where the dynamic blocks are allocated.
extern "C" const char* __asan_default_options() {
  return "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:"
         "intercept_tls_get_addr=0";
}

extern "C" const char* __lsan_default_options() {
  return "suppressions=" VANTREL_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

extern "C" int dlclose(void* AHandle) {
  static const auto real = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
  struct link_map* map = nullptr;
  if (dlinfo(AHandle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && std::strstr(map->l_name, "_dri.so"))
    return 0;
  return real(AHandle);
}
