#include "hosts/serve/connection_registry.hpp"

#include <vector>

namespace vosterly::serve {

std::list<ConnectionRegistry::Slot>& ConnectionRegistry::list_of(const Slot& slot) {
    if (slot.doing == Doing::Kept) return kept_;
    return slot.bytes > 0 ? holding_ : empty_;
}

ConnectionRegistry::Entry ConnectionRegistry::add(std::weak_ptr<HeldConnection> connection) {
    empty_.push_back(Slot{std::move(connection), 0, Doing::Waiting, std::chrono::steady_clock::now()});
    return std::prev(empty_.end());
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
    if (was_holding == (bytes > 0)) return;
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

bool ConnectionRegistry::drop_spare(bool holding_only) {
    if (holding_.empty() && (holding_only || empty_.empty())) return false;
    if (holding_only || empty_.empty()) {
        drop(holding_.begin());
    } else if (holding_.empty() || empty_.front().since <= holding_.front().since) {
        drop(empty_.begin());
    } else {
        drop(holding_.begin());
    }
    return true;
}

bool ConnectionRegistry::make_room(std::size_t most_connections, std::size_t most_bytes, bool for_new) {
    const std::size_t most = for_new && most_connections > 0 ? most_connections - 1 : most_connections;
    bool dropped = false;
    while (size() > most && drop_spare(false)) dropped = true;
    while (bytes_ > most_bytes && drop_spare(true)) dropped = true;
    return dropped;
}

void ConnectionRegistry::close_waiting() {
    std::vector<std::shared_ptr<HeldConnection>> waiting;
    std::vector<Entry> gone;
    for (std::list<Slot>* spare : {&empty_, &holding_}) {
        for (auto slot = spare->begin(); slot != spare->end(); ++slot) {
            if (slot->doing != Doing::Waiting) continue;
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
    for (std::list<Slot>* all : {&empty_, &holding_, &kept_})
        for (const Slot& slot : *all)
            if (auto connection = slot.connection.lock()) held.push_back(std::move(connection));
    for (auto& connection : held) connection->close_now();
    empty_.clear();
    holding_.clear();
    kept_.clear();
    bytes_ = 0;
}

}  // namespace vosterly::serve
