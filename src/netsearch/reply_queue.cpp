#include "netsearch/reply_queue.h"

#include <new>

namespace posio::net {

ReplyQueue::ReplyQueue(std::size_t capacity) noexcept
    : capacity_(capacity ? capacity : 1), slots_(new (std::nothrow) void*[capacity_]) {}

void ReplyQueue::push(void* record) noexcept {
    std::unique_lock<std::mutex> lock(mu_);
    notFull_.wait(lock, [this] { return count_ < capacity_; });
    slots_[(first_ + count_) % capacity_] = record;
    ++count_;
    lock.unlock();
    notEmpty_.notify_one();
}

void* ReplyQueue::pop() noexcept {
    std::unique_lock<std::mutex> lock(mu_);
    notEmpty_.wait(lock, [this] { return count_ > 0; });
    void* record = slots_[first_];
    first_ = (first_ + 1) % capacity_;
    --count_;
    lock.unlock();
    notFull_.notify_one();
    return record;
}

std::size_t ReplyQueue::size() noexcept {
    std::lock_guard<std::mutex> lock(mu_);
    return count_;
}

}  // namespace posio::net
