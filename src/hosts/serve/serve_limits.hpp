#pragma once
// The bounds the loopback host keeps against any local client: every page in every browser on
// this machine, and every local program, can open connections to it.
#include <chrono>
#include <cstddef>

namespace vosterly::serve {

// CSV texts travel in call bodies and can be large; anything past this is refused unread.
inline constexpr std::size_t max_call_body_bytes = 64 * 1024 * 1024;

// Past this many open /events streams the next is refused (503): each holds a queue of events.
inline constexpr std::size_t max_event_streams = 16;

// An event stream is behind its reader once it has more events queued than it writes at once;
// it keeps then only the newest progress state of each kind. One that falls further behind than
// the most it may queue is ended.
inline constexpr std::size_t event_bytes_per_write = 256 * 1024;
inline constexpr std::size_t max_queued_event_bytes = 4 * 1024 * 1024;

// A request must arrive whole, head and body, within this long of its first byte.
inline constexpr std::chrono::seconds request_deadline{10};

// A connection that sends nothing for this long, new or after an answer, is closed.
inline constexpr std::chrono::seconds silent_connection_timeout{5};

// An answer must be taken whole within this long; a client that reads it slower, or not at
// all, loses its connection. The page's largest answers take well under a second over the
// loopback address.
inline constexpr std::chrono::seconds answer_deadline{30};

// A browser's request head is a kilobyte or two, a dozen headers or so; far more is refused.
inline constexpr std::size_t max_request_head_bytes = 64 * 1024;
inline constexpr std::size_t max_request_headers = 200;
inline constexpr std::size_t max_request_line_bytes = 8 * 1024;
inline constexpr std::size_t max_header_line_bytes = 8 * 1024;

// What a head costs the host beyond its bytes: the parser keeps each of its lines as a field of
// its own. Counted for every line, so that a head of many short lines costs what it holds.
inline constexpr std::size_t held_bytes_per_head_line = 128;

// Requests that may follow one another on a connection; the last answer says it closes.
inline constexpr std::size_t max_requests_per_connection = 5;

// Connections held at once, and the bytes their buffers hold, whatever each is doing. Past
// either, a connection holding nothing the page waits on goes (connection_registry.hpp), so that
// a new one (the page's next call) always gets in, and a crowd costs a bounded amount of memory.
inline constexpr std::size_t max_connections = 16 * 1024;
inline constexpr std::size_t max_held_bytes = 48 * 1024 * 1024;

// After a refusal, or an answer that ends its connection, what the client still sends is read
// and dropped, so that closing over unread bytes does not reset the answer away; but no more
// than this much, and for no longer than this.
inline constexpr std::size_t most_bytes_dropped_at_end = 64 * 1024;
inline constexpr std::chrono::seconds ending_grace{1};

// A request that passed the host's checks but is refused for its body's size (the page's, or a
// script's with the token) has the body it declared read and dropped, up to this much within the
// answer's deadline, so that a client that sends all of it before it reads still reads its
// refusal.
inline constexpr std::size_t most_bytes_dropped_for_the_page = 4 * max_call_body_bytes;

// What the kernel holds of a connection's answer at once: the host writes more only as its
// reader takes it, so that a crowd of readers that never read cannot take the machine's TCP
// memory through the host, not even once the host has closed their connections.
inline constexpr int connection_send_buffer_bytes = 16 * 1024;

// An answer whose reader has taken nothing of it for this long may go to make room, after every
// connection that has sent nothing.
inline constexpr std::chrono::seconds stalled_reader_grace{1};

// A form-encoded body (application/x-www-form-urlencoded, what curl's --data sends unless told
// otherwise) is read as JSON only up to this size.
inline constexpr std::size_t form_body_limit_bytes = 8192;

// After an exit request, how long a call already under way may take to deliver its answer
// (the reset answers right after asking to end); then the host ends whatever its clients do.
inline constexpr std::chrono::milliseconds answer_grace_after_stop{1000};

// A quiet event stream still writes now and then.
inline constexpr std::chrono::seconds quiet_ping_after{15};

}  // namespace vosterly::serve
