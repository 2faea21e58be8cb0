#include "platform/http_request.h"

#include <algorithm>

namespace pelliton {

HttpRequest::HttpRequest(HttpConnection& connection, const char* objectName, Method method)
    : request_(connection.connection_
                   ? connection.connection_->OpenRequest(objectName != nullptr ? objectName : "",
                                                         method == Method::kPost)
                   : nullptr) {}

// A failed opening answers as a request that was never sent: false, and nothing counted.
bool HttpRequest::WriteBody(const void* data, uint32_t size, uint32_t* written) {
  if (request_) return request_->WriteBody(data, size, written);
  if (written != nullptr) *written = 0;
  return false;
}

bool HttpRequest::Status(int* code) {
  if (request_) return request_->Status(code);
  if (code != nullptr) *code = 0;
  return false;
}

bool HttpRequest::DataAvailable(uint32_t* count) {
  if (request_) return request_->DataAvailable(count);
  if (count != nullptr) *count = 0;
  return false;
}

bool HttpRequest::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (request_) return request_->Read(buffer, count, read);
  if (read != nullptr) *read = 0;
  return false;
}

std::string HttpRequest::ReadBody(size_t cap) {
  constexpr uint32_t kChunk = 64 * 1024;
  std::string body;
  while (body.size() <= cap) {
    uint32_t count = 0;
    if (!DataAvailable(&count) || count == 0) break;
    const size_t at = body.size();
    body.resize(at + std::min(count, kChunk));
    uint32_t read = 0;
    Read(body.data() + at, static_cast<uint32_t>(body.size() - at), &read);
    body.resize(at + read);
    if (read == 0) break;
  }
  return body;
}

}  // namespace pelliton
