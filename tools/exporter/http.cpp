// http.cpp - the landing page and /metrics through civetweb, and the bounds
// the server runs with.
#include "http.hpp"

#include <arpa/inet.h>
#include <civetweb.h>
#include <prometheus/text_serializer.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace ztkexporter {

namespace {

// Each connection holds a worker while its request is read and while it is
// kept alive between requests.  The workers outnumber the clients an
// appliance has (a Prometheus pair, a proxy, someone with curl) many
// times over, and a client that sends nothing, or a header line now and
// then, is dropped when the request time-out ends: idle or slow clients
// cannot take every worker for long.  Beyond the workers, accepted
// connections wait in the queue and the kernel's backlog holds the rest.
const char* const kOptions[] = {
    "num_threads",
    "32",
    "connection_queue",
    "64",
    "listen_backlog",
    "64",
    // The whole request, header included, within this; also each write.
    "request_timeout_ms",
    "5000",
    // Real keep-alive, said so in the answer's Connection header; an idle
    // kept-alive connection is closed after this.
    "enable_keep_alive",
    "yes",
    "keep_alive_timeout_ms",
    "2000",
    "max_request_size",
    "8192",
    "enable_directory_listing",
    "no",
};

const char kLandingPage[] =
    "<!DOCTYPE html>\n<html><head><title>ztk-exporter</title></head>\n<body>\n<h1>ztk-exporter</h1>\n"
    "<p>The board's sensors, states and events for Prometheus: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";

const char kTextFormat[] = "text/plain; version=0.0.4; charset=utf-8";

// civetweb writes the Date header with gmtime(), whose result is one
// buffer for the whole process: the workers start their answers one at a
// time.
std::mutex g_headerLock;

// An answer's status line and header, Content-Length `length`.
void sendHeader(mg_connection* conn, int status, const char* type, size_t length, bool allow = false)
{
    std::lock_guard<std::mutex> lock(g_headerLock);
    mg_response_header_start(conn, status);
    if (allow) mg_response_header_add(conn, "Allow", "GET, HEAD", -1);
    mg_response_header_add(conn, "Content-Type", type, -1);
    mg_response_header_add(conn, "Content-Length", std::to_string(length).c_str(), -1);
    mg_response_header_send(conn);
}

// Answers GET with `body`, HEAD with its header alone, anything else 405.
int respond(mg_connection* conn, int status, const char* type, const std::string& body)
{
    const char* method = mg_get_request_info(conn)->request_method;
    const bool head = std::strcmp(method, "HEAD") == 0;
    if (!head && std::strcmp(method, "GET") != 0) {
        static const char kNotAllowed[] = "Only GET and HEAD are served.\n";
        sendHeader(conn, 405, "text/plain; charset=utf-8", sizeof kNotAllowed - 1, true);
        mg_write(conn, kNotAllowed, sizeof kNotAllowed - 1);
        return 405;
    }
    sendHeader(conn, status, type, body.size());
    if (!head) mg_write(conn, body.data(), body.size());
    return status;
}

// The handlers are registered by prefix; only the exact path is theirs.
bool exactly(mg_connection* conn, const char* path)
{
    return std::strcmp(mg_get_request_info(conn)->local_uri, path) == 0;
}

int notFound(mg_connection* conn)
{
    return respond(conn, 404, "text/plain; charset=utf-8", "Not found: see /metrics\n");
}

}  // namespace

std::optional<std::string> listeningPort(const std::string& listen)
{
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string address = listen.substr(0, colon), port = listen.substr(colon + 1);
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) return std::nullopt;
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) > 65535)
        return std::nullopt;
    return address + ":" + std::to_string(std::stoul(port));
}

HttpServer::HttpServer(const std::string& port, std::shared_ptr<prometheus::Collectable> collectable)
    : collectable_(std::move(collectable))
{
    std::vector<const char*> options = {"listening_ports", port.c_str()};
    options.insert(options.end(), std::begin(kOptions), std::end(kOptions));
    options.push_back(nullptr);
    mg_callbacks callbacks{};
    // The server's own log lines would go to standard error unasked; what
    // goes wrong at start is in error() instead.
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
    mg_init_data init{&callbacks, this, options.data()};
    char text[256] = {};
    mg_error_data error{nullptr, text, sizeof text};
    ctx_ = mg_start2(&init, &error);
    if (!ctx_) {
        error_ = text[0] ? text : "the web server did not start";
        return;
    }
    mg_set_request_handler(ctx_, "/metrics", metrics, this);
    mg_set_request_handler(ctx_, "/", landingPage, this);
}

int HttpServer::port() const
{
    if (!ctx_) return 0;
    mg_server_port ports[1] = {};
    return mg_get_server_ports(ctx_, 1, ports) >= 1 ? ports[0].port : 0;
}

void HttpServer::stop()
{
    if (ctx_) mg_stop(ctx_);
    ctx_ = nullptr;
}

int HttpServer::landingPage(mg_connection* conn, void*)
{
    if (!exactly(conn, "/")) return notFound(conn);
    return respond(conn, 200, "text/html; charset=utf-8", kLandingPage);
}

int HttpServer::metrics(mg_connection* conn, void* self)
{
    if (!exactly(conn, "/metrics")) return notFound(conn);
    try {
        const std::vector<prometheus::MetricFamily> families =
            static_cast<HttpServer*>(self)->collectable_->Collect();
        // The collector serves nothing once the exporter is stopping.
        if (families.empty()) return respond(conn, 503, "text/plain; charset=utf-8", "Stopping.\n");
        return respond(conn, 200, kTextFormat, prometheus::TextSerializer().Serialize(families));
    } catch (const std::exception&) {
        return respond(conn, 500, "text/plain; charset=utf-8", "The metrics could not be built.\n");
    }
}

}  // namespace ztkexporter
