#include "HugePages.h"

#include <cstdlib>
#include <unistd.h>

void StartWithHugePages(char** argv) {
    if (std::getenv("GLIBC_TUNABLES") != nullptr) return;
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
    ::execv("/proc/self/exe", argv);
    ::unsetenv("GLIBC_TUNABLES");  // could not start again: go on as we are
}
