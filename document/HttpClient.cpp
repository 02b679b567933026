// The HTTP exchange: OSSL_HTTP_transfer with a TLS layer pushed on the connection for https,
// through the proxy's CONNECT tunnel when the environment names one for the server.
#include "HttpClient.h"

#include <openssl/bio.h>
#include <openssl/http.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

namespace folvex {

namespace {

// Sends one GET or POST and gathers the reply in a string, up to a size limit. httpExchange splits
// the address, prepares a TLS context for https and hands OSSL_HTTP_transfer the callback
// tlsLayer, which wraps the bare connection once it is made and unwraps it at the end. The two
// share a Tls object on httpExchange's stack, which has to be filled in before the transfer
// starts.
struct BioFree {
    void operator()(BIO* b) const { BIO_free_all(b); }
};
struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// What tlsLayer receives through its void pointer. The context is borrowed from the unique_ptr in
// httpExchange; while it is null, an https request is not sent.
struct Tls {
    SSL_CTX* context = nullptr;
    std::string host, port;
    bool viaProxy = false;
    int timeout = 10;
};

// Connecting: tunnel through the proxy when there is one, then TLS to the server with its
// name checked. Disconnecting: the TLS layer is taken off again.
BIO* tlsLayer(BIO* bio, void* arg, int connect, int detail)
{
    Tls* tls = static_cast<Tls*>(arg);
    if (connect && detail) {
        // With a proxy the bare connection ends at the proxy, so the tunnel must stand before a
        // TLS handshake can reach the server.
        if (tls->viaProxy && OSSL_HTTP_proxy_connect(bio, tls->host.c_str(), tls->port.c_str(), nullptr,
                                                     nullptr, tls->timeout, nullptr, nullptr) != 1)
            return nullptr;
        BIO* ssl = BIO_new_ssl(tls->context, 1);
        if (!ssl)
            return nullptr;
        SSL* connection = nullptr;
        BIO_get_ssl(ssl, &connection);
        // The first call sends the host name in the handshake, so a server with several
        // certificates can pick one; the second makes verification fail when the certificate is
        // for another name.
        if (!connection || SSL_set_tlsext_host_name(connection, tls->host.c_str()) != 1 ||
            SSL_set1_host(connection, tls->host.c_str()) != 1) {
            // Frees the TLS BIO alone: bio has not been pushed under it yet.
            BIO_free(ssl);
            return nullptr;
        }
        return BIO_push(ssl, bio);
    }
    if (!connect && detail >= 0) {
        BIO* below = BIO_pop(bio);
        if (below) {
            BIO_free(bio);
            return below;
        }
    }
    return bio;
}

}  // namespace

bool httpExchange(const HttpRequest& request, std::string& reply)
{
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    int ssl = 0;
    if (OSSL_HTTP_parse_url(request.url.c_str(), &ssl, nullptr, &host, &port, nullptr, &path, nullptr,
                            nullptr) != 1)
        return false;
    bool ok = false;
    Tls tls;
    std::unique_ptr<SSL_CTX, CtxFree> context;
    if (ssl) {
        context.reset(SSL_CTX_new(TLS_client_method()));
        // tls.context is set only when all these steps succeed; otherwise it stays null and the
        // test below skips the transfer.
        if (context && SSL_CTX_set_default_verify_paths(context.get()) == 1 &&
            SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) == 1) {
            SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
            tls.context = context.get();
            tls.host = host;
            tls.port = port;
            tls.timeout = request.timeoutSeconds;
            // The proxy the client itself will use for this server, if any.
            tls.viaProxy = OSSL_HTTP_adapt_proxy(nullptr, nullptr, host, 1) != nullptr;
        }
    }
    // BIO_new_mem_buf takes its length as an int, hence the limit on the body.
    if (request.body.size() <= static_cast<size_t>(INT_MAX) && (!ssl || tls.context)) {
        std::unique_ptr<BIO, BioFree> body(
            request.contentType.empty()
                ? nullptr
                : BIO_new_mem_buf(request.body.data(), static_cast<int>(request.body.size())));
        if (request.contentType.empty() || body) {
            std::unique_ptr<BIO, BioFree> answer(OSSL_HTTP_transfer(
                nullptr, host, port, path, ssl, nullptr, nullptr, nullptr, nullptr, ssl ? tlsLayer : nullptr,
                ssl ? &tls : nullptr, 0, nullptr,
                request.contentType.empty() ? nullptr : request.contentType.c_str(), body.get(),
                request.expectedType.empty() ? nullptr : request.expectedType.c_str(), 0, request.maxReply,
                request.timeoutSeconds, 0));
            if (answer) {
                reply.clear();
                char buffer[16384];
                for (int n; (n = BIO_read(answer.get(), buffer, sizeof buffer)) > 0;) {
                    reply.append(buffer, static_cast<size_t>(n));
                    // The reply may pass the limit by up to one buffer before this stops it; the
                    // result is then false, though reply holds the partial data.
                    if (reply.size() > request.maxReply)
                        break;
                }
                ok = !reply.empty() && reply.size() <= request.maxReply;
            }
        }
    }
    OPENSSL_free(host);
    OPENSSL_free(port);
    OPENSSL_free(path);
    return ok;
}

}  // namespace folvex
