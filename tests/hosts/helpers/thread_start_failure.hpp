#pragma once
// Makes every thread started from now on fail to start, as it would on a machine out of
// threads or memory, until the object goes: new threads ask for a stack far larger than any
// address space.
#include <pthread.h>

namespace vosterly::test {

class ThreadStartFailure {
public:
    ThreadStartFailure();
    ~ThreadStartFailure();
    ThreadStartFailure(const ThreadStartFailure&) = delete;
    ThreadStartFailure& operator=(const ThreadStartFailure&) = delete;

private:
    pthread_attr_t before_;
};

}  // namespace vosterly::test
