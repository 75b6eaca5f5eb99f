// The job-to-window queue keeps order across threads and outlives its window.
#include "engine/message_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace tessivo {
namespace {

// A producer thread posts numbered texts and a closing summary while the test thread drains the
// queue and checks their order; a second test checks the stop flag's set and clear.
TEST(MessageQueue, DeliversInOrderAcrossThreads) {
  auto queue = std::make_shared<MessageQueue>();
  std::thread producer([queue] {
    for (int i = 0; i < 10000; ++i) queue->post_text(MSG_LOG, std::to_string(i));
    queue->post(WorkerMessage{std::string(MSG_SCAN_DONE), JobSummary{10000, {}, false}});
  });
  std::vector<WorkerMessage> received;
  // A drain may bring nothing, so the loop polls until the closing message is last. Testing for
  // empty first keeps back() valid.
  while (received.empty() || received.back().kind != MSG_SCAN_DONE) {
    for (WorkerMessage& m : queue->drain()) received.push_back(std::move(m));
  }
  producer.join();
  // 10000 texts and one closing message.
  ASSERT_EQ(received.size(), 10001u);
  for (int i = 0; i < 10000; ++i) {
    EXPECT_EQ(std::get<std::string>(received[static_cast<std::size_t>(i)].payload),
              std::to_string(i));
  }
  EXPECT_EQ(std::get<JobSummary>(received.back().payload).checked, 10000u);
  EXPECT_TRUE(queue->drain().empty());
}

TEST(StopFlag, SetAndClear) {
  StopFlag flag;
  EXPECT_FALSE(flag.is_set());
  flag.set();
  EXPECT_TRUE(flag.is_set());
  flag.clear();
  EXPECT_FALSE(flag.is_set());
}

}  // namespace
}  // namespace tessivo
