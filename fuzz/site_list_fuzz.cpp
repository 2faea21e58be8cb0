// The test-site list: the service's reply split into the download and the upload address.
//
// Input: one byte that picks how the reply is cut into chunks, then the reply.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "speed/site_splitter.h"
#include "worker/probe_engine.h"

namespace {

using pelliton::SITE_TEXT_SIZE;

constexpr char kOldUpload[] = "old";
constexpr uint8_t kUnwritten = 0xEE;

struct Fields {
  Fields() {
    std::memset(download.get(), kUnwritten, SITE_TEXT_SIZE);
    std::memset(upload.get(), kUnwritten, SITE_TEXT_SIZE);
    std::memcpy(upload.get(), kOldUpload, sizeof kOldUpload);
  }
  // Exactly SITE_TEXT_SIZE bytes each, so a write past a field is caught.
  std::unique_ptr<char[]> download{new char[SITE_TEXT_SIZE]};
  std::unique_ptr<char[]> upload{new char[SITE_TEXT_SIZE]};
};

// A field holds the text's first SITE_TEXT_SIZE - 1 bytes and a terminator after them.
bool Holds(const char* field, const std::string& text) {
  const size_t n = text.size() < SITE_TEXT_SIZE - 1 ? text.size() : SITE_TEXT_SIZE - 1;
  return std::memcmp(field, text.data(), n) == 0 && field[n] == '\0';
}

void Split(const std::string& reply, size_t chunkSize, Fields& fields) {
  pelliton::SiteSplitter splitter(fields.download.get(), fields.upload.get(), SITE_TEXT_SIZE);
  for (size_t at = 0; at < reply.size(); at += chunkSize) {
    const std::string chunk = reply.substr(at, chunkSize);
    for (char c : chunk) splitter.Put(c);
  }
  splitter.End();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelliton::fuzz::FuzzInput input(data, size);
  const size_t chunkSize = 1 + input.TakeByte() % 64;
  const std::string reply = input.TakeRest();

  Fields whole;
  Split(reply, reply.size() + 1, whole);
  Fields pieces;
  Split(reply, chunkSize, pieces);

  // Both fields stay texts within their 300 bytes.
  for (const Fields* f : {&whole, &pieces}) {
    FUZZ_CHECK(std::memchr(f->download.get(), '\0', SITE_TEXT_SIZE) != nullptr);
    FUZZ_CHECK(std::memchr(f->upload.get(), '\0', SITE_TEXT_SIZE) != nullptr);
  }
  // The cut into chunks changes nothing.
  FUZZ_CHECK(std::memcmp(whole.download.get(), pieces.download.get(), SITE_TEXT_SIZE) == 0);
  FUZZ_CHECK(std::memcmp(whole.upload.get(), pieces.upload.get(), SITE_TEXT_SIZE) == 0);

  const size_t bar = reply.find('|');
  if (bar == std::string::npos) {
    // No "|": all of it is the download address; the upload field keeps what it held.
    FUZZ_CHECK(Holds(whole.download.get(), reply));
    FUZZ_CHECK(std::strcmp(whole.upload.get(), kOldUpload) == 0);
    for (size_t i = sizeof kOldUpload; i < SITE_TEXT_SIZE; ++i) {
      FUZZ_CHECK(static_cast<uint8_t>(whole.upload[i]) == kUnwritten);
    }
  } else {
    // The first "|" divides; later ones belong to the upload address.
    FUZZ_CHECK(Holds(whole.download.get(), reply.substr(0, bar)));
    FUZZ_CHECK(Holds(whole.upload.get(), reply.substr(bar + 1)));
  }
  return 0;
}
