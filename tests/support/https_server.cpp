/*
 * Builds a small certificate authority with OpenSSL and an HTTPS test server with httplib on a
 * loopback port. TestAuthority makes a self-signed P-256 root at construction and signs server
 * certificates naming one DNS name and one IP. HttpsServer writes an issued certificate and key
 * into a fresh temporary folder as PEM files and serves from them. The expected order is
 * construct, optionally keep_connections_open, then start; the destructor stops the server and
 * removes the folder. Setup failures throw std::runtime_error through require.
 */
#include "support/https_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tessarine::testing {

namespace {

// Deleters let unique_ptr free OpenSSL objects when require throws midway.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// Generates a key on the P-256 curve; a null result means generation failed.
KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation");
  return key;
}

// The context names both issuer and subject so "hash" and "keyid:always" can read their keys; -1
// appends the extension, and the local copy is freed after adding.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Version value 2 means X.509 v3. Validity runs from an hour ago to a day ahead. With no issuer
// the certificate names itself as issuer, as the root does with serial 1.
CertPtr new_certificate(const std::string& common_name, EVP_PKEY* subject_key, X509* issuer,
                        long serial) {
  CertPtr cert(X509_new());
  require(cert != nullptr, "certificate");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
  X509_set_pubkey(cert.get(), subject_key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) {
  require(X509_sign(cert, key, EVP_sha256()) > 0, "signing");
}

// The PEM text is copied out before BIO_free, because data points into the BIO's memory.
std::string cert_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

std::string key_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  require(static_cast<bool>(out), "writing a PEM file");
}

}  // namespace

// Serial 1 is the root's, so issued certificates start at 2.
struct TestAuthority::Keys {
  KeyPtr key;
  CertPtr cert;
  long next_serial = 2;
};

// The root passes itself as issuer to each extension; its subject key identifier must be added
// before signing, and root_pem_ is what clients trust.
TestAuthority::TestAuthority(const std::string& name) : keys_(std::make_unique<Keys>()) {
  keys_->key = new_key();
  keys_->cert = new_certificate(name, keys_->key.get(), nullptr, 1);
  add_extension(keys_->cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(keys_->cert.get(), keys_->cert.get(), NID_key_usage,
                "critical,keyCertSign,cRLSign");
  add_extension(keys_->cert.get(), keys_->cert.get(), NID_subject_key_identifier, "hash");
  sign(keys_->cert.get(), keys_->key.get());
  root_pem_ = cert_pem(keys_->cert.get());
}

TestAuthority::~TestAuthority() = default;

TestAuthority::Issued TestAuthority::issue_server(const std::string& dns, const std::string& ip) {
  KeyPtr key = new_key();
  CertPtr cert = new_certificate(dns, key.get(), keys_->cert.get(), keys_->next_serial++);
  add_extension(cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), keys_->cert.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), keys_->cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), keys_->cert.get(), NID_authority_key_identifier, "keyid:always");
  const std::string names = "DNS:" + dns + ",IP:" + ip;
  add_extension(cert.get(), keys_->cert.get(), NID_subject_alt_name, names.c_str());
  sign(cert.get(), keys_->key.get());
  return Issued{cert_pem(cert.get()), key_pem(key.get())};
}

// mkdtemp replaces the Xs in place, so it writes through pattern.data(). By default a connection
// serves a single request.
HttpsServer::HttpsServer(const TestAuthority::Issued& identity) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-tls-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
  folder_ = pattern;
  cert_file_ = folder_ + "/server.pem";
  key_file_ = folder_ + "/server.key";
  write_file(cert_file_, identity.certificate_pem);
  write_file(key_file_, identity.key_pem);
  server_ = std::make_unique<httplib::SSLServer>(cert_file_.c_str(), key_file_.c_str());
  require(server_->is_valid(), "server certificate");
  server_->set_keep_alive_max_count(1);
}

// The error_code overload keeps cleanup from throwing in a destructor.
HttpsServer::~HttpsServer() {
  stop();
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

// Call before start(): the settings and the worker pool must be in place when the listening thread
// begins.
void HttpsServer::keep_connections_open() {
  // nginx's defaults: a thousand requests a connection, and answers sent at
  // once (with Nagle's wait, each answer's last piece waits for an ACK the
  // client delays, about 40 ms a request).
  server_->set_keep_alive_max_count(1000);
  server_->set_tcp_nodelay(true);
  // An open connection holds a worker: enough for a client's parallel
  // downloads, each with a connection to both hosts.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
}

// bind_to_any_port returns the chosen port or a negative value on failure.
void HttpsServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  require(port_ > 0, "binding a port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works once the accept loop runs.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping_ is set first so handlers in stall return and the join can finish; joinable makes a
// second call, such as the destructor's, do nothing.
void HttpsServer::stop() {
  stopping_ = true;
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

// Both addresses pass verification only if the identity was issued for localhost and 127.0.0.1.
std::string HttpsServer::base() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::string HttpsServer::base_localhost() const {
  return "https://localhost:" + std::to_string(port_);
}

// Sleeps in 10 ms steps up to limit and leaves soon after stop(): with a 5 s limit and a stop at
// 30 ms it returns by about 40 ms.
void HttpsServer::stall(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tessarine::testing
