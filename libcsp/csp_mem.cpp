// The library's allocation front: the C allocator, with a test hook that
// fails a chosen allocation so that every failure path can be driven.
#include <cstdlib>

#include "csp_internal.h"

namespace {

long g_fail_after = -1;  // test hook only; not used by the console's programs

bool fail_now() {
    if (g_fail_after < 0) return false;
    if (g_fail_after == 0) {
        g_fail_after = -1;
        return true;
    }
    g_fail_after--;
    return false;
}

}  // namespace

namespace csp {

void *mem_calloc(size_t n, size_t size) { return fail_now() ? nullptr : std::calloc(n, size); }
void *mem_malloc(size_t size) { return fail_now() ? nullptr : std::malloc(size); }
void *mem_realloc(void *p, size_t size) { return fail_now() ? nullptr : std::realloc(p, size); }
void mem_fail_after(long n) { g_fail_after = n; }

}  // namespace csp
