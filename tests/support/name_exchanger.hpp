#pragma once
// Two names exchanged again and again, atomically (renameat2 with RENAME_EXCHANGE), on a thread
// of its own while the test calls what must hold whatever the names lead to at each moment:
// code that checks a name and then looks it up again can be made to act on the other entry.
//
//   NameExchanger exchanger(export_file, link_to_database);
//   ASSERT_TRUE(exchanger.started()) << exchanger.why_not();
//   for (int i = 0; i < 300; ++i) call(...);
//   exchanger.stop();   // the two names as they were before
#include <atomic>
#include <string>
#include <thread>

namespace vosterly::test {

class NameExchanger {
public:
    // Starts exchanging `a` and `b` (both must exist) and waits until the first exchange has
    // happened, so that the calls that follow meet both states.
    NameExchanger(std::string a, std::string b);
    ~NameExchanger();
    NameExchanger(const NameExchanger&) = delete;
    NameExchanger& operator=(const NameExchanger&) = delete;

    bool started() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }
    // Stops and leaves each name on the entry it had at the start.
    void stop();

private:
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> exchanges_{0};
    std::atomic<int> error_{0};
    std::thread thread_;
    std::string why_not_;
};

}  // namespace vosterly::test
