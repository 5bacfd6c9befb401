/*
 * A thread exchanges the two names with renameat2 over and over and counts each success. It stops
 * at the first failure and stores its errno. The constructor waits until there is a first exchange
 * or a failure and records why it did not start. stop joins the thread and then uses the count to
 * put the names back.
 */
#include "support/name_exchanger.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "support/eventually.hpp"

namespace vosterly::test {
namespace {

int exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

}  // namespace

NameExchanger::NameExchanger(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            if (const int error = exchange(a_, b_); error != 0) {
                error_.store(error);
                return;
            }
            exchanges_.fetch_add(1);
        }
    });
    // This also fails to start when the first exchange fails, with errno giving the reason.
    if (!eventually([this] { return exchanges_.load() > 0 || error_.load() != 0; })) {
        why_not_ = "the names were never exchanged";
    } else if (error_.load() != 0) {
        why_not_ = "exchanging " + a_ + " and " + b_ + " failed: " + std::strerror(error_.load());
    }
}

NameExchanger::~NameExchanger() { stop(); }

void NameExchanger::stop() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    thread_.join();
    // An odd count means the names are still swapped; after 7 exchanges, one more makes 8 and
    // restores them. The result of this last exchange is not checked.
    if (exchanges_.load() % 2 == 1) (void)exchange(a_, b_);
}

}  // namespace vosterly::test
