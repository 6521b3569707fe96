// The records a receiver has taken off its socket and not yet handed to the
// host's window: a first-in first-out queue of bounded length that one
// thread fills and another empties. Pure: no Windows headers.
//
// It runs on library threads, where no C++ exception may arise: its slots
// are allocated once, without exceptions, when it is made, and nothing
// after that allocates.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace posio::net {

class ReplyQueue {
public:
    // Room for capacity records (at least 1); ready() tells whether it was
    // allocated.
    explicit ReplyQueue(std::size_t capacity) noexcept;
    ReplyQueue(const ReplyQueue&) = delete;
    ReplyQueue& operator=(const ReplyQueue&) = delete;

    // False when memory for the slots was lacking: push and pop must not
    // be called then.
    bool ready() const noexcept { return slots_ != nullptr; }
    // Appends record, waiting while the queue holds capacity records: a
    // receiver then stops reading and the socket's own buffer holds what
    // comes next, so memory stays bounded whatever the window does.
    void push(void* record) noexcept;
    // The oldest record, waiting while there is none.
    void* pop() noexcept;
    std::size_t size() noexcept;

private:
    const std::size_t capacity_;
    const std::unique_ptr<void*[]> slots_;
    std::size_t first_ = 0, count_ = 0;
    std::mutex mu_;
    std::condition_variable notEmpty_, notFull_;
};

}  // namespace posio::net
