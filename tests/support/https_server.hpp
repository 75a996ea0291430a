// A real HTTPS server on 127.0.0.1 for tests of the service client, with a
// certificate authority made up at run time.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace tessarine::testing {

// A throw-away CA that issues server certificates for 127.0.0.1 and localhost.
class TestAuthority {
 public:
  explicit TestAuthority(const std::string& name = "Tessarine Test Root");
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The CA certificate in PEM form, as a client's trusted roots.
  const std::string& root_pem() const { return root_pem_; }

  struct Issued {
    std::string certificate_pem;
    std::string key_pem;
  };
  // A leaf certificate for the given DNS name and IP address.
  Issued issue_server(const std::string& dns = "localhost", const std::string& ip = "127.0.0.1");

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string root_pem_;
};

// An httplib SSL server running on its own thread. Register routes through
// routes() before start(); stop() (or the destructor) releases stalled
// handlers first, so a test never waits for them.
class HttpsServer {
 public:
  explicit HttpsServer(const TestAuthority::Issued& identity);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  httplib::Server& routes() { return *server_; }
  // Connections are closed after each answer unless this is called before
  // start(): then they stay open for many requests, as a web server's do.
  void keep_connections_open();
  void start();
  void stop();

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" with no trailing "/".
  std::string base() const;
  std::string base_localhost() const;

  // For handlers that must hang: sleeps until the limit passes or the server stops.
  void stall(std::chrono::milliseconds limit) const;
  bool stopping() const { return stopping_.load(); }

 private:
  std::string cert_file_;
  std::string key_file_;
  std::string folder_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace tessarine::testing
