/*
 * One mutex guards the deque; push blocks while it is full, pop while it is empty, and each wakes
 * one waiter of the other.
 */
#include "netsearch/reply_queue.h"

namespace posio::net {

void ReplyQueue::push(void* record) {
    std::unique_lock<std::mutex> lock(mu_);
    notFull_.wait(lock, [this] { return records_.size() < capacity_; });
    records_.push_back(record);
    // Unlocked first, so that the woken thread need not wait for the mutex.
    lock.unlock();
    notEmpty_.notify_one();
}

void* ReplyQueue::pop() {
    std::unique_lock<std::mutex> lock(mu_);
    notEmpty_.wait(lock, [this] { return !records_.empty(); });
    void* record = records_.front();
    records_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return record;
}

std::size_t ReplyQueue::size() {
    std::lock_guard<std::mutex> lock(mu_);
    return records_.size();
}

}  // namespace posio::net
