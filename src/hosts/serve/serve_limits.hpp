#pragma once
// The bounds the loopback host keeps against any local client: every page in every browser on
// this machine, and every local program, can open connections to it.
#include <chrono>
#include <cstddef>

namespace vosterly::serve {

// CSV texts travel in call bodies and can be large; anything past this is refused unread.
inline constexpr std::size_t max_call_body_bytes = 64 * 1024 * 1024;

// Each open /events stream holds one of the request threads for as long as it is open; past
// this many the next is refused (503), so threads are always left to answer calls.
inline constexpr std::size_t max_event_streams = 16;

// An event stream is behind its reader once it has more events queued than it writes at once;
// it keeps then only the newest progress state of each kind. One that falls further behind than
// the most it may queue is ended.
inline constexpr std::size_t event_bytes_per_write = 256 * 1024;
inline constexpr std::size_t max_queued_event_bytes = 4 * 1024 * 1024;

// A request must arrive whole, head and body, within this long of its first byte.
inline constexpr std::chrono::seconds request_deadline{10};

// A connection that sends nothing for this long, new or after an answer, is closed. Waiting
// connections cost no thread, but each holds a descriptor.
inline constexpr std::chrono::seconds silent_connection_timeout{5};

// A browser's request head is a kilobyte or two, a dozen headers or so; far more is refused.
inline constexpr std::size_t max_request_head_bytes = 64 * 1024;
inline constexpr std::size_t max_request_headers = 200;
// The HTTP library reads no longer request line, nor header line.
inline constexpr std::size_t max_request_line_bytes = 8 * 1024;
inline constexpr std::size_t max_header_line_bytes = 8 * 1024;

// Requests whose heads have arrived are each served on a thread, up to this many at once; past
// that, they wait in turn. The open /events streams, each holding one for good, leave the rest to
// calls.
inline constexpr std::size_t max_request_threads = 256;
static_assert(max_event_streams <= max_request_threads / 4);

// The HTTP library refuses a form-encoded body (application/x-www-form-urlencoded, what curl's
// --data sends unless told otherwise) larger than this, whatever the body limit.
inline constexpr std::size_t form_body_limit_bytes = 8192;

// After an exit request, how long a call already under way may take to deliver its answer
// (the reset answers right after asking to end).
inline constexpr std::chrono::seconds answer_grace_after_stop{5};

}  // namespace vosterly::serve
