// Helpers of the upkeep tests: a snapshot of a folder tree (to show nothing changed), sizes on
// disk measured by `du` as an independent figure, and a second process holding a file lock.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ayuda.h"
#include "herramientas/json.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"

namespace prueba {

// Every entry below `raiz` (links not followed): "d" for a folder, "l:<target>" for a link,
// "f:<content>" for a file.
inline std::map<std::string, std::string> foto(const fs::path& raiz) {
  std::map<std::string, std::string> r;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(raiz, ec))) return r;
  for (auto it = fs::recursive_directory_iterator(raiz, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto rel = it->path().lexically_relative(raiz).string();
    if (it->is_symlink()) r[rel] = "l:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) r[rel] = "d";
    else r[rel] = "f:" + leer(it->path());
  }
  return r;
}

// The names of the top level of `dir`, sorted.
inline std::vector<std::string> nombres(const fs::path& dir) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Bytes `rutas` occupy on disk by `du` (links not followed, each path counted whole).
inline std::int64_t du(const std::vector<fs::path>& rutas) {
  if (rutas.empty()) return 0;
  std::vector<std::string> argv{"du", "-P", "-s", "-B1", "-c", "--"};
  for (const auto& r : rutas) argv.push_back(r.string());
  auto res = plataforma::ejecutar(argv, con_salida());
  EXPECT_EQ(res.codigo, 0) << res.salida;
  const auto fin = res.salida.rfind('\n', res.salida.size() - 2);
  return std::stoll(res.salida.substr(fin == std::string::npos ? 0 : fin + 1));
}

// Allocated bytes of one entry (its own status).
inline std::int64_t bloques(const fs::path& ruta) {
  struct stat st{};
  EXPECT_EQ(::lstat(ruta.c_str(), &st), 0) << ruta;
  return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// A file of `bytes` bytes (parents made).
inline void relleno(const fs::path& ruta, size_t bytes, char c = 'x') { escribir(ruta, std::string(bytes, c)); }

// Another process holding an flock on `archivo` (which must exist) until destroyed.
class Retenido {
 public:
  explicit Retenido(const fs::path& archivo)
      : soltar_(prueba::carpeta("soltar") / "soltar") {
    plataforma::OpcionesProceso o;
    o.capturar_salida = true;
    p_ = plataforma::Proceso::lanzar({PROYECTO_AYUDANTE, "retener", archivo.string(), soltar_.string()}, o);
    char c;
    std::string linea;
    while (linea.find("listo") == std::string::npos && ::read(p_.fd_salida(), &c, 1) == 1) linea += c;
    EXPECT_NE(linea.find("listo"), std::string::npos);
  }
  ~Retenido() {
    escribir(soltar_, "");
    p_.esperar(10.0);
    std::error_code ec;
    fs::remove(soltar_, ec);
  }

 private:
  static int& contador() {
    static int n = 0;
    return n;
  }
  fs::path soltar_;
  plataforma::Proceso p_;
};

// A project folder as it looks after some work, with everything upkeep must tell apart:
//   <raiz>/Boda José              the project (P), created in a folder that already held
//                                 previo.mp4, its companion ._previo.mp4 and notas/
//   P/camara_adentro/clip1.mp4    camera "Novia", a camera folder inside the project
//   P/registros/fiesta/clip3.mp4  camera "Fiesta", inside a program folder
//   <raiz>/cam_b/clip2.mp4        camera "Lateral", outside
//   program files, ".tmp" leftovers, "._" companions, the link P/vista -> <raiz>/fuera_vista,
//   the user's files (velandra, ajustes.json, respaldo, the clock file relojes_usuario.json),
//   files no list names (rescates.json, firolento.json, audios_enlazados.json, zepetal.json,
//   mio.txt) and the link enlace.json -> <raiz>/externo.json.
struct ProyectoPrueba {
  fs::path raiz, dir, cam_adentro, cam_fiesta, cam_b;
  std::string P;  // the project folder's text
};

inline ProyectoPrueba proyecto_prueba(const fs::path& raiz) {
  ProyectoPrueba r;
  r.raiz = raiz;
  r.dir = raiz / "Boda José";
  r.P = r.dir.string();
  r.cam_adentro = r.dir / "camara_adentro";
  r.cam_fiesta = r.dir / "registros" / "fiesta";
  r.cam_b = raiz / "cam_b";
  escribir(r.dir / "previo.mp4", "video de antes");
  escribir(r.dir / "._previo.mp4", "meta");
  escribir(r.dir / "notas" / "n.txt", "notas de antes " + r.P + "/notas/n.txt");
  proyecto::crear(r.dir, "Boda", {{"Novia", r.cam_adentro.string()}, {"Fiesta", r.cam_fiesta.string()}, {"Lateral", r.cam_b.string()}});
  escribir(r.cam_adentro / "clip1.mp4", "clip1");
  escribir(r.cam_fiesta / "clip3.mp4", "clip3");
  escribir(r.cam_b / "clip2.mp4", "clip2");

  const std::string c1 = r.cam_adentro.string() + "/clip1.mp4", c3 = r.cam_fiesta.string() + "/clip3.mp4",
                    c2 = r.cam_b.string() + "/clip2.mp4";
  Json fa = Json::object();
  for (const auto& v : {c1, c3, c2}) fa[v] = Json{{"type", "video"}, {"metadata", {{"duration_seconds", 10.0}}}};
  fa[r.P + "/miniaturas/m.jpg"] = Json{{"type", "photo"}};
  escribir(r.dir / "footage_analysis.json", herramientas::volcar(fa, herramientas::kFormaIndent2));
  escribir(r.dir / "transcripts.json", herramientas::volcar(Json{{c1, {{"texto", "hola"}}}}, herramientas::kFormaIndent2));
  escribir(r.dir / "mesa.json",
           herramientas::volcar(Json{{"miniatura", r.P + "/miniaturas/hoja.jpg"}, {"carpeta", r.P}, {"vecina", r.P + "2/x.jpg"}},
                                herramientas::kFormaUtf8));
  escribir(r.dir / "mesa.json.tmp", "{");
  escribir(r.dir / "proyecto.json.tmp", "{");
  escribir(r.dir / "._proyecto.json", "meta");
  escribir(r.dir / "mesa.lock", "");
  escribir(r.dir / "medios.lock", "");
  relleno(r.dir / "proxies" / "v1.mp4", 5000);
  escribir(r.dir / "proxies" / "._v1.mp4", "meta");
  escribir(r.dir / "._proxies", "meta");
  relleno(r.dir / "ondas" / "ondas-1.pack", 3000);
  escribir(r.dir / "medios.json",
           herramientas::volcar(Json{{"version", 1},
                                     {"archivos", {{c1, {{"clave", "k1"}, {"proxy", "proxies/v1.mp4"}, {"onda", "ondas/ondas-1.pack#0-10"}}},
                                                   {c2, {{"clave", "k2"}}}}}},
                                herramientas::kFormaUtf8));
  escribir(r.dir / "miniaturas" / "hoja.json", "{}");
  relleno(r.dir / "miniaturas" / "cuadros" / "f1.jpg", 700);
  escribir(r.dir / "timeline.xml", "<xmeml>\r\n<pathurl>" + r.P + "/miniaturas/a.jpg</pathurl>\r\n</xmeml>\r\n");
  escribir(r.dir / "speech_candidates.json", herramientas::volcar(Json{{"candidates", {{{"video_file", c1}}}}}, herramientas::kFormaIndent2));
  escribir(r.dir / "registros" / "log.txt", "registro");
  escribir(r.raiz / "fuera_vista" / "vista-1.jpg", "imagen de otro lado");
  fs::create_directory_symlink(r.raiz / "fuera_vista", r.dir / "vista");
  escribir(r.dir / "velandra.json", "{\"archivos\": {}}");
  relleno(r.dir / "velandra" / "a_corregido.wav", 4000);
  escribir(r.dir / "ajustes.json", "{}");
  escribir(r.dir / "respaldo" / "velandra.1.json", "{}");
  escribir(r.dir / "relojes_usuario.json", herramientas::volcar(Json{{"manual", {{"cam_camara_adentro", {{"corr", 1.5}}}}}}, herramientas::kFormaIndent2Utf8));
  for (const char* n : {"rescates.json", "firolento.json", "audios_enlazados.json", "zepetal.json"}) escribir(r.dir / n, "[]");
  escribir(r.dir / "mio.txt", std::string("\xff\xfe ruta: ") + r.P + "/miniaturas/a.jpg\n");
  escribir(r.raiz / "externo.json", "{\"r\": \"" + r.P + "/x\"}");
  fs::create_symlink(r.raiz / "externo.json", r.dir / "enlace.json");
  return r;
}

}  // namespace prueba
