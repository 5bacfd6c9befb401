/*
 * Saves the process's default thread attributes, then installs ones asking for a 64 TiB stack (1
 * << 46 bytes). Threads created without attributes of their own then fail, until the destructor
 * restores the saved defaults.
 */
#include "helpers/thread_start_failure.hpp"

#include <cstddef>

namespace vosterly::test {

ThreadStartFailure::ThreadStartFailure() {
    pthread_getattr_default_np(&before_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
}

ThreadStartFailure::~ThreadStartFailure() {
    pthread_setattr_default_np(&before_);
    pthread_attr_destroy(&before_);
}

}  // namespace vosterly::test
