/* Walks a tree with nftw, counting every entry and reading each Contents/Info.plist whole into the
   caller's counts, which reach the callback through a file-level pointer set only for the walk. */
#define _XOPEN_SOURCE 700
#include "floor_walk.h"

#include <fcntl.h>
#include <ftw.h>
#include <string.h>
#include <unistd.h>

/* nftw's callback has no user argument. The floor runs on one thread, by definition. */
static struct floor_walk_counts* current;

static int ends_with(const char* text, const char* suffix) {
    const size_t n = strlen(text), m = strlen(suffix);
    return n >= m && memcmp(text + n - m, suffix, m) == 0;
}

static void read_whole(const char* path) {
    char buffer[16384];
    ssize_t n;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    /* A plist counts once opened, even if a later read fails. */
    current->plists++;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) current->plist_bytes += (size_t)n;
    close(fd);
}

static int visit(const char* path, const struct stat* st, int type, struct FTW* where) {
    (void)st;
    (void)where;
    current->entries++;
    if (type == FTW_F && ends_with(path, "/Contents/Info.plist")) read_whole(path);
    return 0;
}

int floor_walk(const char* folder, struct floor_walk_counts* counts) {
    int result;
    current = counts;
    /* Counts are added to, not reset; nftw may hold 64 descriptors and does not follow symbolic
       links. */
    result = nftw(folder, visit, 64, FTW_PHYS);
    current = NULL;
    return result == 0 ? 0 : -1;
}
