#include "platform/http_request.h"

namespace pelliton {

HttpConnection::HttpConnection(HttpClient& client, const char* serverName, const char* agent)
    : client_(client),
      session_(client.Open(agent)),
      connection_(client.Connect(session_, serverName)) {}

HttpConnection::~HttpConnection() {
  client_.CloseHandle(connection_);
  client_.CloseHandle(session_);
}

HttpRequest::HttpRequest(HttpConnection& connection, const char* objectName, Method method)
    : client_(connection.client_),
      request_(method == Method::kPost ? client_.OpenPostRequest(connection.connection_, objectName)
                                       : client_.OpenRequest(connection.connection_, objectName)) {}

HttpRequest::~HttpRequest() {
  client_.CloseHandle(request_);
}

}  // namespace pelliton
