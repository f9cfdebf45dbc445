// An HTTPS server of the test's own on 127.0.0.1: a certificate and an Ed25519 key pair made
// here, the names it was asked for recorded, and the source that points the shell at it. The
// test adds its handlers to `srv` and then calls `arrancar`.
#pragma once

#include <httplib.h>
#include <sodium.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/instalador.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace prueba {

inline std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::string b64(const unsigned char* d, std::size_t n) {
  std::string r(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(r.data(), r.size(), d, n, sodium_base64_VARIANT_ORIGINAL);
  r.resize(std::strlen(r.c_str()));
  return r;
}

struct ServidorHttps {
  Carpeta dir;
  std::unique_ptr<httplib::SSLServer> srv;
  std::thread hilo;
  int puerto = 0;
  std::mutex m;
  std::vector<std::string> pedidos;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];

  explicit ServidorHttps(const char* nombre) : dir(nombre) {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    ::plataforma::OpcionesProceso o;
    o.capturar_error = true;
    auto r = ::plataforma::ejecutar({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                             (dir / "clave.pem").string(), "-out", (dir / "cert.pem").string(), "-days",
                                             "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                                            o);
    EXPECT_EQ(r.codigo, 0) << r.error;
    srv = std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "clave.pem").c_str());
  }
  ServidorHttps(const ServidorHttps&) = delete;
  ~ServidorHttps() {
    if (!hilo.joinable()) return;
    srv->stop();
    hilo.join();
  }
  void arrancar() {
    puerto = srv->bind_to_any_port("127.0.0.1");
    hilo = std::thread([this] { srv->listen_after_bind(); });
    while (!srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string firma(const std::string& texto) {
    unsigned char s[crypto_sign_BYTES];
    crypto_sign_detached(s, nullptr, reinterpret_cast<const unsigned char*>(texto.data()), texto.size(), sk);
    return b64(s, sizeof s);
  }
  // The shell's source for the folder `carpeta` ("/base/4/") of this server, with its key.
  quelmora::base::Fuente fuente(const std::string& carpeta) {
    quelmora::base::Fuente f;
    f.url = "https://127.0.0.1:" + std::to_string(puerto) + carpeta;
    f.clave = b64(pk, sizeof pk);
    f.certificados = (dir / "cert.pem").string();
    return f;
  }
  std::vector<std::string> tomar_pedidos() {
    std::lock_guard l(m);
    return std::exchange(pedidos, {});
  }
};

}  // namespace prueba
