// One HTTP or HTTPS request and its reply through OpenSSL's own HTTP client, for time-stamp,
// OCSP and CRL requests. The environment's proxy settings (http_proxy, https_proxy, no_proxy)
// are honoured; TLS servers are checked against the system's trusted certificates.
#ifndef FOLVEX_HTTPCLIENT_H
#define FOLVEX_HTTPCLIENT_H

#include <string>

namespace folvex {

struct HttpRequest {
    std::string url;          // "http://host[:port]/path" or "https://..."
    std::string contentType;  // of the body; a request without one is a GET
    std::string body;
    std::string expectedType;  // the reply's content type; empty: any
    int timeoutSeconds = 10;
    size_t maxReply = 1 << 20;
};

// False on a malformed address, a connection or TLS failure, a time-out, an HTTP error, a
// reply of another type or one larger than maxReply.
bool httpExchange(const HttpRequest& request, std::string& reply);

}  // namespace folvex

#endif
