#include "platform/http_request.h"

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

}  // namespace pelliton
