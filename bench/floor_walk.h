#ifndef VOSTERLY_BENCH_FLOOR_WALK_H
#define VOSTERLY_BENCH_FLOOR_WALK_H
/* The floor every scan is measured against: the least work any scanner of the same tree has
 * to do, written as plain C on one thread. nftw visits every entry (its own status call is the
 * stat of every entry), and every "Contents/Info.plist" is opened and read whole. No database,
 * no matching, no answer. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct floor_walk_counts {
    size_t entries;     /* every entry nftw reported, folders included */
    size_t plists;      /* Info.plist files read */
    size_t plist_bytes; /* their bytes */
};

/* Walks `folder` (not following links below it); returns 0, or -1 when nftw failed. */
int floor_walk(const char* folder, struct floor_walk_counts* counts);

#ifdef __cplusplus
}
#endif

#endif
