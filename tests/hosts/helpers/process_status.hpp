#pragma once
// What /proc tells of a program a test started: a number from its status ("Threads", "VmRSS"
// and "VmHWM" in kB, ...) and how many descriptors it holds, read while it runs.
#include <sys/types.h>

#include <string>

namespace vosterly::test {

// -1 when the program or the line is not there.
long status_value(pid_t pid, const std::string& name);
long open_descriptors(pid_t pid);

}  // namespace vosterly::test
