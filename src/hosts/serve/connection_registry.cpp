#include "hosts/serve/connection_registry.hpp"

#include <algorithm>
#include <vector>

namespace vosterly::serve {

std::list<ConnectionRegistry::Slot>& ConnectionRegistry::list_of(const Slot& slot) {
    switch (slot.doing) {
        case Doing::Silent:
            return silent_;
        case Doing::Spare:
        case Doing::Writing:
            return slot.bytes > 0 ? holding_ : sent_;
        case Doing::Stalled:
            return stalled_;
        case Doing::Kept:
            break;
    }
    return kept_;
}

ConnectionRegistry::Entry ConnectionRegistry::add(std::weak_ptr<HeldConnection> connection) {
    silent_.push_back(Slot{std::move(connection), 0, Doing::Silent, std::chrono::steady_clock::now()});
    peak_.connections = std::max(peak_.connections, size());
    return std::prev(silent_.end());
}

ConnectionRegistry::Peak ConnectionRegistry::take_peak() {
    const Peak seen = peak_;
    peak_ = Peak{size(), bytes_};
    return seen;
}

void ConnectionRegistry::remove(Entry entry) {
    bytes_ -= entry->bytes;
    list_of(*entry).erase(entry);
}

void ConnectionRegistry::now_doing(Entry entry, Doing doing) {
    std::list<Slot>& from = list_of(*entry);
    entry->doing = doing;
    entry->since = std::chrono::steady_clock::now();
    std::list<Slot>& to = list_of(*entry);
    to.splice(to.end(), from, entry);
}

void ConnectionRegistry::holds_bytes(Entry entry, std::size_t bytes) {
    std::list<Slot>& from = list_of(*entry);
    const bool was_holding = entry->bytes > 0;
    bytes_ = bytes_ - entry->bytes + bytes;
    entry->bytes = bytes;
    peak_.bytes = std::max(peak_.bytes, bytes_);
    if ((entry->doing != Doing::Spare && entry->doing != Doing::Writing) || was_holding == (bytes > 0)) return;
    // It holds bytes from now on (or no longer): the newest of those that do (or do not).
    entry->since = std::chrono::steady_clock::now();
    std::list<Slot>& to = list_of(*entry);
    to.splice(to.end(), from, entry);
}

void ConnectionRegistry::drop(Entry entry) {
    auto connection = entry->connection.lock();
    if (!connection) {
        remove(entry);
        return;
    }
    connection->close_now();  // leaves the registry itself
}

bool ConnectionRegistry::drop_for_connection() {
    // A connection whose client has sent its first bytes, not yet read by a host busy with a
    // crowd, is no longer silent: it goes after the silent ones, as one that has sent bytes.
    while (!silent_.empty()) {
        const auto connection = silent_.front().connection.lock();
        if (!connection || !connection->has_unread_bytes()) {
            drop(silent_.begin());
            return true;
        }
        spare(silent_.begin());
    }
    // Then of those that have sent bytes and hold nothing the page waits on, or whose readers
    // have stopped taking their answers, the one that has been so longest: the page's own next
    // connection, its head arriving, is the newest of them.
    // Those that became spare just now are left to be read first (each list's front is its
    // oldest); a stalled answer has had its second already.
    const auto settled_before = std::chrono::steady_clock::now() - fresh_;
    std::list<Slot>* longest = nullptr;
    for (std::list<Slot>* candidates : {&sent_, &holding_, &stalled_}) {
        if (candidates->empty()) continue;
        if (candidates != &stalled_ && candidates->front().since > settled_before) continue;
        if (!longest || candidates->front().since < longest->front().since) longest = candidates;
    }
    if (!longest) return false;
    drop(longest->begin());
    return true;
}

bool ConnectionRegistry::drop_for_bytes() {
    if (!holding_.empty()) {
        drop(holding_.begin());
        return true;
    }
    for (auto slot = stalled_.begin(); slot != stalled_.end(); ++slot) {
        if (slot->bytes == 0) continue;
        drop(slot);
        return true;
    }
    return false;
}

bool ConnectionRegistry::make_room(std::size_t most_connections, std::size_t most_bytes, bool for_new) {
    const std::size_t most = for_new && most_connections > 0 ? most_connections - 1 : most_connections;
    bool dropped = false;
    while (size() > most && drop_for_connection()) dropped = true;
    while (bytes_ > most_bytes && drop_for_bytes()) dropped = true;
    return dropped;
}

void ConnectionRegistry::close_waiting() {
    std::vector<std::shared_ptr<HeldConnection>> waiting;
    std::vector<Entry> gone;
    for (std::list<Slot>* spare : {&silent_, &sent_, &holding_}) {
        for (auto slot = spare->begin(); slot != spare->end(); ++slot) {
            if (slot->doing == Doing::Writing) continue;
            if (auto connection = slot->connection.lock()) {
                waiting.push_back(std::move(connection));
            } else {
                gone.push_back(slot);
            }
        }
    }
    for (Entry entry : gone) remove(entry);
    for (auto& connection : waiting) connection->close_now();
}

void ConnectionRegistry::close_all() {
    std::vector<std::shared_ptr<HeldConnection>> held;
    for (std::list<Slot>* all : {&silent_, &sent_, &holding_, &stalled_, &kept_})
        for (const Slot& slot : *all)
            if (auto connection = slot.connection.lock()) held.push_back(std::move(connection));
    for (auto& connection : held) connection->close_now();
    silent_.clear();
    sent_.clear();
    holding_.clear();
    stalled_.clear();
    kept_.clear();
    bytes_ = 0;
}

}  // namespace vosterly::serve
