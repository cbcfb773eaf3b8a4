// http.hpp - the exporter's web server: civetweb (the server prometheus-cpp
// is built on) serving a landing page on / and the collector's families on
// /metrics, with bounds that keep it answering while idle, slow or
// keep-alive clients hold connections.
#pragma once

#include <prometheus/collectable.h>

#include <memory>
#include <optional>
#include <string>

struct mg_context;
struct mg_connection;

namespace ztkexporter {

// civetweb's "listening_ports" value for a --listen ADDRESS:PORT: an IPv4
// address in dotted form and a port 0..65535 (0: any free port).  nullopt
// for anything else; in particular a bare port, which the server would
// take for every address.
std::optional<std::string> listeningPort(const std::string& listen);

class HttpServer {
  public:
    // Serves `collectable` on `port` (listeningPort's form).  On failure
    // error() says why and port() is 0.
    HttpServer(const std::string& port, std::shared_ptr<prometheus::Collectable> collectable);
    ~HttpServer() { stop(); }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool running() const { return ctx_ != nullptr; }
    const std::string& error() const { return error_; }
    // The port listened on (the one chosen when asked for 0).
    int port() const;
    // Closes the listening socket and every connection; the handlers have
    // returned when it does.
    void stop();

  private:
    static int landingPage(::mg_connection* conn, void* self);
    static int metrics(::mg_connection* conn, void* self);

    std::shared_ptr<prometheus::Collectable> collectable_;
    mg_context* ctx_ = nullptr;
    std::string error_;
};

}  // namespace ztkexporter
