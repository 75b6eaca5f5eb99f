// The job-to-window message queue.
#include "engine/message_queue.h"

#include <iterator>

namespace tessivo {

void MessageQueue::post(WorkerMessage message) {
  const std::lock_guard lock(mutex_);
  messages_.push_back(std::move(message));
}

// Copies `kind` into an owned string, so the view need only last for this call.
void MessageQueue::post_text(std::string_view kind, std::string text) {
  post(WorkerMessage{std::string(kind), std::move(text)});
}

std::vector<WorkerMessage> MessageQueue::drain() {
  std::deque<WorkerMessage> taken;
  {
    const std::lock_guard lock(mutex_);
    // Swapping keeps the lock short: the messages are moved into the vector after it is released.
    taken.swap(messages_);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

}  // namespace tessivo
