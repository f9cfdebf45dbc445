// What is fixed when the application is built: its identity, the one window, the content policy
// of its pages, the framework operations the pages may call (the gate list) and the packaged
// interface, kept Brotli-compressed and served decompressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmora {

inline constexpr const char* NOMBRE = "Quelmora";
inline constexpr const char* VERSION = "0.1.44";
inline constexpr const char* IDENTIFICADOR = "com.quelmora.app";
// The scheme the packaged pages are served on, and the page the window opens.
inline constexpr const char* ESQUEMA = "quelmora";
inline constexpr const char* ORIGEN = "quelmora://app";
inline constexpr const char* PAGINA = "/index.html";
// The maker's service, the one remote origin the page may connect to.
inline constexpr const char* SERVICIO = "https://servicio.quelmora.app";

struct Ventana {
  const char* etiqueta = "main";
  int ancho = 1280, alto = 800;
  int ancho_minimo = 640, alto_minimo = 640;
};

// One packaged file: its path, its MIME type and its Brotli-compressed bytes.
struct Recurso {
  std::string_view ruta;
  std::string_view tipo;
  const unsigned char* datos;
  std::size_t comprimido;
  std::size_t tamano;
};

struct Contexto {
  Ventana ventana;
  std::string politica;                     // the Content-Security-Policy header
  std::vector<std::string> puertas;         // "plugin:<plug-in>|<operation>" the pages may call
  const Recurso* recursos = nullptr;
  std::size_t n_recursos = 0;
};

// `csp_extra`: the origins of the framework's own bridge, added to connect-src.
Contexto generate_context(const std::string& csp_extra = "");

// The gate list.
std::vector<std::string> puertas();
// The content policy text.
std::string politica_de_contenido(const std::string& csp_extra);

// Whether the gate list opens `orden` ("plugin:opener|open_url" and the like).
bool puerta_abierta(const Contexto& c, const std::string& orden);
// Addresses the opener may open: http, https, mailto and tel.
bool direccion_abrible(std::string_view url);

// The decompressed bytes of the packaged file at `ruta` ("/" is the page); nullopt when absent.
struct Servido {
  std::string tipo;
  std::string cuerpo;
};
std::optional<Servido> servir(const Contexto& c, std::string_view ruta);

// The application data folder: the engine's data folder and the identifier; nullopt when the
// home folder cannot be found.
std::optional<std::filesystem::path> carpeta_app();

}  // namespace quelmora
