// The launcher's service client: the shared HTTP client with the launcher's
// settings, one fresh session per request so that nothing (connections,
// cookies, caches) carries from one request to the next.

#include <optional>
#include <string>
#include <utility>

#include "launcher/service.hpp"
#include "net/http.hpp"

namespace tessarine {

namespace {

constexpr const char* kUserAgent = "Tessarine-Launcher/1.0.0";

net::Settings service_settings(const HttpSettings& settings) {
  net::Settings net_settings;
  net_settings.roots = net::RootStore::pinned;
  net_settings.pinned_roots_pem = settings.trusted_roots_pem;
  net_settings.follow_redirects = true;
  net_settings.max_redirects = settings.max_redirects;
  net_settings.https_only = true;
  // One limit from the request until the body is read; no separate ones.
  net_settings.total_limit = settings.time_limit;
  // The launcher reads no environment variable but HOME, so proxy
  // variables must not redirect its traffic.
  net_settings.proxy_from_environment = false;
  net_settings.user_agent = kUserAgent;
  // One plain exchange per request: no protocol upgrade, and a request on
  // the wire that is exactly what we set here.
  net_settings.http1_only = true;
  return net_settings;
}

}  // namespace

struct ServiceTransfer {
  std::optional<net::Session> session;    // until the request is sent
  std::optional<net::Response> response;  // after
};

ServiceClient::ServiceClient(std::unique_ptr<ServiceTransfer> transfer)
    : transfer_(std::move(transfer)) {}
ServiceClient::ServiceClient(ServiceClient&&) noexcept = default;
ServiceClient& ServiceClient::operator=(ServiceClient&&) noexcept = default;
ServiceClient::~ServiceClient() = default;

ServiceResponse::ServiceResponse(std::unique_ptr<ServiceTransfer> transfer)
    : transfer_(std::move(transfer)) {}
ServiceResponse::ServiceResponse(ServiceResponse&&) noexcept = default;
ServiceResponse& ServiceResponse::operator=(ServiceResponse&&) noexcept = default;
ServiceResponse::~ServiceResponse() = default;

long ServiceResponse::status() const {
  return transfer_ && transfer_->response ? transfer_->response->status() : 0;
}

std::expected<std::string, ServiceFailure> ServiceResponse::read_body(std::size_t max_bytes) {
  if (!transfer_ || !transfer_->response) return std::unexpected(ServiceFailure::body_unreadable);
  auto body = transfer_->response->read_body(max_bytes);
  if (body) return std::move(*body);
  // The time limit, a broken connection and a second read are all unreadable.
  if (body.error().failure == net::Failure::body_too_large) {
    return std::unexpected(ServiceFailure::body_too_large);
  }
  return std::unexpected(ServiceFailure::body_unreadable);
}

Result<ServiceClient> build_service_client(const HttpSettings& settings) {
  auto session = net::open_session(service_settings(settings));
  if (!session) return fail("Couldn't start the network client: " + session.error().detail);
  auto transfer = std::make_unique<ServiceTransfer>();
  transfer->session.emplace(std::move(*session));
  return ServiceClient(std::move(transfer));
}

std::expected<ServiceResponse, ServiceFailure> service_get(ServiceClient client,
                                                           std::string_view address) {
  auto transfer = std::move(client.transfer_);
  if (!transfer || !transfer->session) return std::unexpected(ServiceFailure::not_answered);
  net::Request request;
  request.method = "GET";
  request.address = std::string(address);
  request.headers = {{"Accept", "*/*"}};
  // Every way of getting no final response (a bad address, no connection,
  // TLS, redirects, the time limit) is the same failure to the launcher.
  auto response = transfer->session->send(request);
  if (!response) return std::unexpected(ServiceFailure::not_answered);
  transfer->response.emplace(std::move(*response));
  return ServiceResponse(std::move(transfer));
}

}  // namespace tessarine
