// The records a receiver has taken off its socket and not yet handed to the
// host's window: a first-in first-out queue of bounded length that one
// thread fills and another empties. Pure: no Windows headers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace posio::net {

class ReplyQueue {
public:
    explicit ReplyQueue(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}
    ReplyQueue(const ReplyQueue&) = delete;
    ReplyQueue& operator=(const ReplyQueue&) = delete;

    // Appends record, waiting while the queue holds capacity records: a
    // receiver then stops reading and the socket's own buffer holds what
    // comes next, so memory stays bounded whatever the window does.
    void push(void* record);
    // The oldest record, waiting while there is none.
    void* pop();
    std::size_t size();

private:
    const std::size_t capacity_;
    std::mutex mu_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<void*> records_;
};

}  // namespace posio::net
