// The receiver of the report channel: what the design calls a window handle.
#pragma once

#include <cstdint>

namespace pelliton {

// One piece of report text: lParam is a heap copy (new char[len + 1]) that passes to the target.
inline constexpr uint32_t WM_USER = 0x400;
inline constexpr uint32_t WM_PROBE_TEXT = WM_USER + 0x100;  // 0x500
inline constexpr uint32_t WM_PROBE_DONE = WM_USER + 0x101;  // 0x501
// One structured result beside the text (lParam a heap ResultEvent of worker/result_event.h,
// freed with FreeProbeResult); posted only to targets whose WantsResults says so.
inline constexpr uint32_t WM_PROBE_RESULT = WM_USER + 0x102;  // 0x502
// How a speed test's transfer is going, about four times a second while it runs: wParam the
// milliseconds since it began, lParam the bits per second of the last moments (nothing to
// free); posted only to targets whose WantsProgress says so.
inline constexpr uint32_t WM_PROBE_PROGRESS = WM_USER + 0x103;  // 0x503

// One posted message as a receiver keeps it: the queue of a front-end without a window, the
// dialog's event, a test's record.
struct PostedMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Thread-safe; never waits for the receiver. Messages from one thread arrive in posting order.
  // Returns false when the target is gone: the message was not taken, so a WM_PROBE_TEXT copy
  // (or WM_PROBE_RESULT event) still belongs to the caller, which frees it.
  virtual bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // True for a front-end that also takes WM_PROBE_RESULT; it then owns and frees each event.
  // Asked from the worker thread.
  virtual bool WantsResults() const { return false; }
  // True for a front-end that shows WM_PROBE_PROGRESS. Asked from the worker thread.
  virtual bool WantsProgress() const { return false; }
};

// Frees the heap copy that travels with a WM_PROBE_TEXT message.
inline void FreeProbeText(intptr_t lParam) {
  delete[] reinterpret_cast<char*>(lParam);
}

}  // namespace pelliton
