#include "diagnose/verdict_report.h"

#include <cassert>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/run_context.h"

namespace pelliton {

namespace {

void Fill(std::string_view format, const VerdictTexts& texts, size_t* next, std::string* out) {
  for (size_t i = 0; i < format.size(); ++i) {
    const bool conversion =
        format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd');
    if (!conversion) {
      out->push_back(format[i]);
      continue;
    }
    if (*next < texts.size()) *out += texts[*next];
    ++*next;
    ++i;
  }
}

}  // namespace

std::string VerdictText(const VerdictRow& row, const VerdictTexts& texts) {
  assert(ConversionCount(row.headline) + ConversionCount(row.advice) == texts.size());
  std::string text = row.lead;
  size_t next = 0;
  Fill(row.headline, texts, &next, &text);
  if (*row.advice != '\0') {
    text += "\r\n\r\n";
    Fill(row.advice, texts, &next, &text);
  }
  text += row.tail;
  return text;
}

void VerdictReport::End(const VerdictRow& row, const std::optional<StepEnd>& end,
                        const VerdictTexts& texts, Findings found) {
  const char* step = row.step;
  if (step == nullptr) {
    assert(end && end->step != nullptr);  // a row several steps reach: the check names its own
    step = end->step;
  }
  assert(!end || end->step == nullptr || std::strcmp(end->step, step) == 0);
  const std::string piece = VerdictText(row, texts);
  if (end && row.inResultPiece) {
    context_.Report(end->result + piece);
    context_.ReportResult(ResultEvent::Ended(step, end->passed, end->found));
  } else {
    if (end && !end->result.empty()) context_.Report(end->result);
    if (end) context_.ReportResult(ResultEvent::Ended(step, end->passed, end->found));
    context_.Report(piece);
  }
  const bool decides = row.decides && !decided_;
  context_.ReportResult(ResultEvent::Found(row.id, step, decides, std::move(found)));
  if (row.decides) decided_ = true;
}

}  // namespace pelliton
