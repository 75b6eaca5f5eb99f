// The queue from a job to the window; the stop flag from the window to a job comes with it
// (stop_point.h). Both are held through shared pointers so that a job thread still running when
// the window goes away never touches freed state.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/job_types.h"
#include "engine/stop_point.h"

namespace tessivo {

// An unbounded first-in first-out queue of worker messages, safe between threads.
class MessageQueue {
 public:
  MessageQueue() = default;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  ~MessageQueue() = default;

  // Appends one message. Never blocks for longer than another post or drain.
  void post(WorkerMessage message);
  // Convenience for the "log" and "status" kinds.
  void post_text(std::string_view kind, std::string text);
  // Removes and returns every queued message, oldest first; empty when there is none.
  std::vector<WorkerMessage> drain();

 private:
  std::mutex mutex_;
  std::deque<WorkerMessage> messages_;
};

}  // namespace tessivo
