#pragma once
// How many descriptors the program may hold open at once.

namespace vosterly {

// Raises this process's limit on open descriptors to the most the system lets it have. The
// usual soft limit of 1,024 is far below what a local server needs: every connection a local
// client opens, idle or not, holds one while it waits. Answers the limit now in force.
long raise_open_file_limit();

}  // namespace vosterly
