// The one way tests make a temporary folder: a fresh folder under $TMPDIR (else /tmp), named
// `<prefijo>-XXXXXX` by mkdtemp (never a process id, never a fixed path), deleted with everything
// in it when its owner goes.
//   - `Carpeta`: owned by one object (a fixture member, a local), deleted with it;
//   - `carpeta(prefijo)`: owned by the test program, deleted when the program ends (by the process
//     that made it, never by a child that inherited the list), for tests that keep a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace prueba {

class Carpeta {
 public:
  explicit Carpeta(const std::string& prefijo = "ruvo-prueba") {
    const char* t = std::getenv("TMPDIR");
    std::string plantilla = (t && *t ? std::string(t) : std::string("/tmp")) + "/" + prefijo + "-XXXXXX";
    if (!::mkdtemp(plantilla.data())) throw std::runtime_error("no se pudo crear una carpeta temporal");
    ruta_ = plantilla;
  }
  ~Carpeta() {
    if (ruta_.empty() || ::getpid() != dueno_) return;  // a forked child leaves its parent's folders alone
    std::error_code ec;
    if (std::filesystem::remove_all(ruta_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    // A test took a permission away: give the owner's back throughout, then remove.
    namespace fs = std::filesystem;
    fs::permissions(ruta_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(ruta_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    ec.clear();
    fs::remove_all(ruta_, ec);
  }
  Carpeta(const Carpeta&) = delete;
  Carpeta& operator=(const Carpeta&) = delete;
  // Moving hands the folder over: the moved-from object removes nothing.
  Carpeta(Carpeta&& o) noexcept : ruta_(std::move(o.ruta_)), dueno_(o.dueno_) { o.ruta_.clear(); }

  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(const std::string& nombre) const { return ruta_ / nombre; }
  // Writes `texto` at `nombre` (its folders made as needed).
  void escribir(const std::string& nombre, const std::string& texto) const {
    std::filesystem::create_directories((ruta_ / nombre).parent_path());
    std::ofstream(ruta_ / nombre, std::ios::binary) << texto;
  }

 private:
  std::filesystem::path ruta_;
  pid_t dueno_ = ::getpid();
};

// A fresh folder that lives until the test program ends.
inline std::filesystem::path carpeta(const std::string& prefijo) {
  struct Lista {
    std::mutex m;
    std::vector<std::unique_ptr<Carpeta>> carpetas;
  };
  static Lista lista;  // destroyed at exit, folders with it
  auto c = std::make_unique<Carpeta>(prefijo);
  const std::filesystem::path r = c->ruta();
  std::lock_guard l(lista.m);
  lista.carpetas.push_back(std::move(c));
  return r;
}

}  // namespace prueba
