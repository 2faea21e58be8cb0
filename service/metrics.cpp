/*
 * Turns each request's target and status into a cell of a fixed table of counters, and prints
 * those cells with the other totals as text. Counting goes through SlotFor, which also stores the
 * endpoint's path as its label on first use; reading one count goes through EndpointSlot, which
 * stores nothing. The label mutex is taken only until a slot is named, and after that counting
 * needs atomics alone.
 */
#include "metrics.h"

#include <mutex>

#include "request_target.h"
#include "router.h"

namespace pelliton::speedd {
namespace {

// The last enumerator stands for every unknown path; the others name one path each.
static_assert(static_cast<std::size_t>(Endpoint::kUnknown) < 16,
              "more endpoints than the metrics have slots for");

// Printed for a slot whose named_ flag is unset. SlotFor never sets it for kUnknown, so unknown
// paths share this label.
constexpr std::string_view kOther = "other";

// Goes before the family's samples. The help text is copied as it is, so it must hold no line
// break or backslash, which the format wants escaped.
void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// Labels come as finished name="value" pairs without the braces, already escaped; an empty string
// leaves the braces out.
void Sample(std::string& out, std::string_view name, std::string_view labels, std::uint64_t value) {
  out.append(name);
  if (!labels.empty()) out.append("{").append(labels).append("}");
  out.append(" ").append(std::to_string(value)).append("\n");
}

struct CutName {
  CutBy limit;
  std::string_view label;
};
// Exposition walks this table, so a limit gets a line only through its row here. A new CutBy value
// needs a row and a higher kCutReasons, which also sizes cut_.
constexpr CutName kCutNames[] = {
    {CutBy::kRequestTimeout, "request_timeout"}, {CutBy::kStall, "stall"},
    {CutBy::kSizeTimeout, "size_timeout"},       {CutBy::kHeaderLimit, "header_limit"},
    {CutBy::kBodyLimit, "body_limit"},
};
static_assert(std::size(kCutNames) == kCutReasons);

}  // namespace

std::size_t Metrics::EndpointSlot(std::string_view target) {
  const auto split = SplitTarget(target);
  const Endpoint endpoint = split ? RouteFor(split->path) : Endpoint::kUnknown;
  return static_cast<std::size_t>(endpoint);
}

// A path is present whenever the endpoint is known, since a target that does not split becomes
// kUnknown; that makes reading split->path below sound.
std::size_t Metrics::SlotFor(std::string_view target) {
  const auto split = SplitTarget(target);
  const Endpoint endpoint = split ? RouteFor(split->path) : Endpoint::kUnknown;
  const auto slot = static_cast<std::size_t>(endpoint);
  if (endpoint != Endpoint::kUnknown && !named_[slot].load(std::memory_order_acquire)) {
    std::lock_guard lock(labelMutex_);
    // Two threads may both have found the flag unset. The second to get the lock must see it set
    // and leave the string alone, as others may already be reading it.
    if (!named_[slot].load(std::memory_order_relaxed)) {
      labels_[slot] = split->path;
      // Set after the label is written: a thread that loads true with acquire then sees the whole
      // string.
      named_[slot].store(true, std::memory_order_release);
    }
  }
  return slot;
}

void Metrics::CountRequest(std::string_view target, int status) {
  const std::size_t slot = SlotFor(target);
  // Also keeps the index inside the row of 600: 404 uses cell 404, while 99 and 600 both use cell
  // 0.
  const std::size_t code = status >= 100 && status < 600 ? static_cast<std::size_t>(status) : 0;
  requests_[slot][code].fetch_add(1, std::memory_order_relaxed);
}

// Unknown targets share one row, so asking for one of them gives the count of them all at that
// status.
std::uint64_t Metrics::Requests(std::string_view target, int status) const {
  const std::size_t code = status >= 100 && status < 600 ? static_cast<std::size_t>(status) : 0;
  return requests_[EndpointSlot(target)][code].load(std::memory_order_relaxed);
}

// Counters are loaded one by one while requests go on, so the text is no single snapshot: a later
// line may include a request that an earlier one missed.
std::string Metrics::Exposition(const Gauges& gauges) const {
  std::string out;
  out.reserve(4096);
  Family(out, "pelliton_speedd_connections_open", "gauge",
         "Connections open on the service address.");
  Sample(out, "pelliton_speedd_connections_open", "", gauges.connectionsOpen);
  Family(out, "pelliton_speedd_connections_accepted_total", "counter",
         "Connections accepted on the service address.");
  Sample(out, "pelliton_speedd_connections_accepted_total", "",
         accepted_.load(std::memory_order_relaxed));
  Family(out, "pelliton_speedd_draining", "gauge",
         "1 once a stop signal came: no new connections are taken, running ones finish.");
  Sample(out, "pelliton_speedd_draining", "", gauges.draining ? 1 : 0);

  Family(out, "pelliton_speedd_requests_total", "counter",
         "Requests answered or timed out, by endpoint path and status.");
  for (std::size_t slot = 0; slot < kEndpointSlots; ++slot) {
    for (std::size_t code = 0; code < kStatusSlots; ++code) {
      const std::uint64_t count = requests_[slot][code].load(std::memory_order_relaxed);
      // The table has 16 * 600 = 9600 cells, nearly all of them zero; only those in use are
      // printed.
      if (count == 0) continue;
      // A slot counted in has its label set: that happened before the count.
      const std::string_view name =
          named_[slot].load(std::memory_order_acquire) ? std::string_view(labels_[slot]) : kOther;
      Sample(out, "pelliton_speedd_requests_total",
             "endpoint=\"" + std::string(name) + "\",status=\"" + std::to_string(code) + "\"",
             count);
    }
  }

  Family(out, "pelliton_speedd_sent_bytes_total", "counter",
         "Bytes written to clients: heads and bodies.");
  Sample(out, "pelliton_speedd_sent_bytes_total", "", sent_.load(std::memory_order_relaxed));
  Family(out, "pelliton_speedd_received_bytes_total", "counter",
         "Bytes read from clients: heads and bodies.");
  Sample(out, "pelliton_speedd_received_bytes_total", "",
         received_.load(std::memory_order_relaxed));
  Family(out, "pelliton_speedd_transfers_cut_total", "counter",
         "Requests and transfers ended by a limit before they were complete, by limit.");
  // Unlike the request counts, these are printed at zero too, so each limit's series is there from
  // the first read.
  for (const auto& cut : kCutNames)
    Sample(out, "pelliton_speedd_transfers_cut_total", "limit=\"" + std::string(cut.label) + "\"",
           Cut(cut.limit));
  Family(out, "pelliton_speedd_log_lines_dropped_total", "counter",
         "Log lines dropped because the log was not read fast enough, by log.");
  Sample(out, "pelliton_speedd_log_lines_dropped_total", "log=\"access\"",
         gauges.accessLinesDropped);
  Sample(out, "pelliton_speedd_log_lines_dropped_total", "log=\"error\"", gauges.errorLinesDropped);
  return out;
}

}  // namespace pelliton::speedd
