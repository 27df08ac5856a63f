#pragma once
// The progress channel of a page run. The engine interface puts its
// forwarding function into the process-wide slot; the page pipeline and the
// staff decoder report through report(). A thread whose muted flag is set
// (a thread that prepares a page ahead) reports nothing.
#include <atomic>

namespace kyv::progress {

using ProgressFn = void (*)(int kind, int done, int total);

// The process-wide callback, null when none is set; written and read whole.
std::atomic<ProgressFn>& callback_slot();

// The calling thread's muted flag, false on every new thread.
bool& muted_slot();

// Reports (kind, done, total) unless this thread is muted or no callback is
// set: 1 page prepared, 2 segmentation done, 3 staves found, 4 Step 10 staves
// decoded of total (0 of 0 when it begins), 5 page done.
void report(int kind, int done, int total);

}  // namespace kyv::progress
