/* Preloaded into a program under test, makes chosen reads of one file misbehave as a bad
 * disk or a shrinking file would:
 *   CELDRAKE_FAIL_PATH      the file
 *   CELDRAKE_FAIL_SECTORS   its 512-byte sectors that fail with EIO, as "3,4,12"
 *   CELDRAKE_FAIL_PARTIAL   when set, a read that reaches a bad sector first delivers the
 *                           bytes before it; the read that starts in it fails
 *   CELDRAKE_SHRINK_AFTER   at this read of the file, the file is cut to
 *   CELDRAKE_SHRINK_TO      this many bytes */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { SECTOR = 512, MAX_BAD = 64 };

static unsigned long long badSectors[MAX_BAD];
static size_t badCount;
static char target[PATH_MAX];
static long readsOfTarget;

static void LoadSettings(void) {
    static int loaded;
    if (loaded) return;
    loaded = 1;
    const char* path = getenv("CELDRAKE_FAIL_PATH");
    if (path == NULL || realpath(path, target) == NULL) target[0] = '\0';
    const char* list = getenv("CELDRAKE_FAIL_SECTORS");
    for (char* end = NULL; list != NULL && *list != '\0' && badCount < MAX_BAD; list = *end == ',' ? end + 1 : end) {
        badSectors[badCount++] = strtoull(list, &end, 10);
        if (end == list) break;
    }
}

static int IsTarget(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0 || target[0] == '\0') return 0;
    path[n] = '\0';
    return strcmp(path, target) == 0;
}

static int IsBad(unsigned long long sector) {
    for (size_t i = 0; i < badCount; ++i)
        if (badSectors[i] == sector) return 1;
    return 0;
}

static void ShrinkWhenDue(void) {
    const char* after = getenv("CELDRAKE_SHRINK_AFTER");
    const char* to = getenv("CELDRAKE_SHRINK_TO");
    if (after != NULL && to != NULL && ++readsOfTarget == atol(after)) (void)truncate(target, atoll(to));
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    /* The C standard has no conversion from dlsym's pointer; POSIX makes this copy valid. */
    if (real == NULL) {
        void* symbol = dlsym(RTLD_NEXT, "pread64");
        memcpy(&real, &symbol, sizeof real);
    }
    LoadSettings();
    if (count == 0 || !IsTarget(fd)) return real(fd, buf, count, offset);
    ShrinkWhenDue();
    const unsigned long long first = (unsigned long long)offset / SECTOR;
    const unsigned long long last = ((unsigned long long)offset + count - 1) / SECTOR;
    for (unsigned long long s = first; s <= last; ++s) {
        if (!IsBad(s)) continue;
        if (getenv("CELDRAKE_FAIL_PARTIAL") == NULL || s == first) {
            errno = EIO;
            return -1;
        }
        count = (size_t)(s * SECTOR - (unsigned long long)offset);
        break;
    }
    return real(fd, buf, count, offset);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) { return pread64(fd, buf, count, offset); }
