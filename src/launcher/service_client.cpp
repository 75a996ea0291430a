#include "launcher/service.hpp"

namespace tessarine {

struct ServiceTransfer {};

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

long ServiceResponse::status() const { return 0; }

std::expected<std::string, ServiceFailure> ServiceResponse::read_body(std::size_t) {
  return std::unexpected(ServiceFailure::body_unreadable);
}

Result<ServiceClient> build_service_client(const HttpSettings&) {
  return fail("Couldn't start the network client: it isn't built yet.");
}

std::expected<ServiceResponse, ServiceFailure> service_get(ServiceClient, std::string_view) {
  return std::unexpected(ServiceFailure::not_answered);
}

}  // namespace tessarine
