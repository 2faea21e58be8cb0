#include "result_page.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "html_text.h"
#include "protocol/speed_protocol.h"
#include "speed_gauge.h"

namespace pelliton::speedd {
namespace {

std::string Fixed2(double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.2f", value);
  if (n <= 0) return "0.00";
  return std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// What a speed is good for, in a user's words.
const char* DownloadAdvice(double mbit) {
  if (mbit < 1.0)
    return "This is slow: enough for e-mail and simple web pages, but videos will stall.";
  if (mbit < 5.0) return "Enough for web browsing, music and video in standard quality.";
  if (mbit < 25.0) return "Enough for HD video and video calls for one or two people.";
  if (mbit < 100.0) return "Enough for 4K video and a household using the connection at once.";
  return "A fast connection: enough for almost anything.";
}

const char* UploadAdvice(double mbit) {
  if (mbit < 1.0) return "This is slow: sending photos and large e-mail attachments takes a while.";
  if (mbit < 5.0) return "Enough for e-mail, photos and video calls in standard quality.";
  if (mbit < 25.0) return "Enough for HD video calls and uploading videos in reasonable time.";
  return "A fast upload: enough for streaming, large backups and several video calls.";
}

std::string Fixed1(double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.1f", value);
  if (n <= 0) return "0.0";
  return std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// What a grade means for calls and games while the line is busy.
const char* GradeMeaning(std::string_view grade) {
  if (grade == "A+" || grade == "A")
    return "the line stays responsive while it is busy: calls and games keep working during "
           "large transfers.";
  if (grade == "B")
    return "the line slows a little while it is busy: calls may lag now and then during large "
           "transfers.";
  if (grade == "C")
    return "the line becomes sluggish while it is busy: calls and games suffer during large "
           "transfers.";
  return "the line becomes very slow to answer while it is busy: calls break up and web pages "
         "stall during large transfers.";
}

}  // namespace

bool IsResponsivenessGrade(std::string_view grade) {
  for (std::string_view g : {"A+", "A", "B", "C", "D", "F"})
    if (grade == g) return true;
  return false;
}

std::string PageDate(std::chrono::system_clock::time_point when) {
  static constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%d %s %d, %02d:%02d UTC", utc.tm_mday, kMonths[utc.tm_mon],
                utc.tm_year + 1900, utc.tm_hour, utc.tm_min);
  return text;
}

std::optional<double> ParseKbps(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  int digits = 0;
  int points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      if (++points > 1) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0.0)
    return std::nullopt;
  return value;
}

std::string KbitText(double kbps) {
  return Fixed2(kbps) + " kbit/s";
}
std::string MbitText(double kbps) {
  return Fixed2(kbps / 1000.0) + " Mbit/s";
}

std::string ResultPage(ResultKind kind, double kbps, const ResultDetails& details) {
  const bool download = kind == ResultKind::kDownload;
  const std::string what = download ? "Download" : "Upload";
  const std::string mbit = HtmlEscape(MbitText(kbps));
  const std::string kbit = HtmlEscape(KbitText(kbps));
  const double mbitValue = kbps / 1000.0;
  std::string page;
  page.reserve(6000);
  page +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += what + " speed: " + mbit + " - Pelliton";
  page +=
      "</title>\n<style>\n"
      "body{font-family:sans-serif;margin:0;background:#f4f6f8;color:#1d2630}\n"
      "main{max-width:36em;margin:2em auto;padding:1.5em 2em;background:#fff;"
      "border-radius:8px;box-shadow:0 1px 4px rgba(0,0,0,.15);text-align:center}\n"
      "h1{font-size:1.5em;margin:0 0 .5em}\n"
      ".speed{font-size:2.4em;font-weight:bold;margin:.2em 0}\n"
      ".kbit{color:#56606b;margin:0 0 1em}\n"
      "p.note{text-align:left;line-height:1.45}\n"
      "svg{max-width:100%;height:auto}\n"
      ".grade{font-size:1.2em;margin:.8em 0 .2em}\n"
      ".grade b{display:inline-block;min-width:1.8em;padding:.1em .3em;border-radius:4px;"
      "background:#2a7ab8;color:#fff}\n"
      ".when{color:#56606b;font-size:.9em}\n"
      // The desktop's dark preference reaches the page through the browser.
      ":root{color-scheme:light dark}\n"
      "@media (prefers-color-scheme:dark){\n"
      "body{background:#12181e;color:#e3e8ed}\n"
      "main{background:#1d2630;box-shadow:0 1px 4px rgba(0,0,0,.6)}\n"
      ".kbit,.when{color:#a7b1bb}\n"
      "a{color:#7db8e8}\n"
      "svg text{fill:#a7b1bb}\n"
      "svg line{stroke:#a7b1bb}\n"
      "svg path[stroke=\"#d8dde3\"]{stroke:#34404c}\n"
      "}\n"
      "</style>\n</head>\n<body>\n<main>\n<h1>Your ";
  page += download ? "download" : "upload";
  page += " speed</h1>\n";
  page += SpeedGaugeSvg(kbps);
  page += "<p class=\"speed\">" + mbit + "</p>\n";
  page += "<p class=\"kbit\">" + kbit + "</p>\n";
  if (details.idleMs) {
    page += "<p class=\"latency\">Round trip: " + HtmlEscape(Fixed1(*details.idleMs)) + " ms idle";
    if (details.loadedMs) page += ", " + HtmlEscape(Fixed1(*details.loadedMs)) + " ms under load";
    page += "</p>\n";
  }
  if (details.grade) {
    page += "<p class=\"grade\">Responsiveness under load: <b>" + HtmlEscape(*details.grade) +
            "</b></p>\n<p class=\"note\">Grade " + HtmlEscape(*details.grade) + ": " +
            GradeMeaning(*details.grade) + "</p>\n";
  }
  const bool rough = !download && details.roughProbe;
  if (!rough) {
    page += "<p class=\"note\">";
    page += download ? DownloadAdvice(mbitValue) : UploadAdvice(mbitValue);
    page += "</p>\n";
  }
  page += "<p class=\"note\">";
  if (download) {
    page +=
        "Pelliton read several streams from this service at once and counted from the moment "
        "their rate had settled to the end, so that the connection's start-up is left out. ";
  } else if (rough) {
    page +=
        "This figure is only a rough probe: the test site did not take a streamed upload, so "
        "Pelliton timed one request carrying 16000 bytes until the answer began. It says little "
        "about what the upload can carry. ";
  } else {
    page +=
        "Pelliton sent several streams to this service at once; the figure is what the service "
        "received after the rate had settled, over the time that took. ";
  }
  page +=
      "One measurement is a snapshot: other programs using the connection, Wi-Fi signal and "
      "the time of day all change it. Run the test a few times and compare.</p>\n"
      "<p class=\"note\">1 Mbit/s is 1000 kbit/s. Providers sell connections in Mbit/s; "
      "divide by 8 for megabytes per second.</p>\n"
      "<p class=\"when\">";
  if (!details.date.empty()) page += "Measured " + HtmlEscape(details.date);
  if (details.site) {
    page += details.date.empty() ? "Measured" : "";
    page += " against the test site " + HtmlEscape(*details.site);
  }
  page += details.date.empty() && !details.site ? "" : ".";
  page +=
      "</p>\n"
      "<p><a href=\"";
  page += speed_protocol::kExpertPath;
  page +=
      "\">Help with network problems</a></p>\n"
      "</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace pelliton::speedd
