// The run job: replaces, deletes or adds text in every target, writing changed copies into the
// export folder and never touching a source.
#pragma once

#include "engine/job_types.h"
#include "engine/message_queue.h"

namespace tessivo {

// The run job body for `settings.operation` ("replace", "delete", "add_start", "add_end").
// Every per-file failure becomes one "处理失败：{path} -> {reason}" log line, a DOCX operation
// that fails one "写入失败：{path} -> {reason}", the reason always in Chinese (error_text.h,
// docx_outcome.h), and the job goes on. Each path the target selection passed over (a folder
// it could not list, a chosen or dropped file left out) gets its "跳过（{reason}）：{path}" line
// at its place among the targets (_for_each_target). An exported copy or backup that would land on
// one of this run's own targets is refused for that file. Posts "run_done" with the exported copies
// as its last message. Never throws.
void _run_worker(const JobSettings& settings, const StopFlag& stop_event, MessageQueue& queue);

}  // namespace tessivo
