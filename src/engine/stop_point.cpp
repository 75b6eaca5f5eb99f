// The stop flag seen by long loops, one per thread.
#include "engine/stop_point.h"

namespace tessivo {

namespace {

thread_local const StopFlag* current_flag = nullptr;

}  // namespace

StopScope::StopScope(const StopFlag& flag) : previous_(current_flag) { current_flag = &flag; }

StopScope::~StopScope() { current_flag = previous_; }

void stop_point() {
  if (current_flag != nullptr && current_flag->is_set()) throw JobStopped{};
}

}  // namespace tessivo
