// Finding the saved project, its video tracks, and the clip-name rule.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "herramientas/archivos.h"
#include "marnepo/marnepo.h"
#include "plataforma/interrupcion.h"
#include "plataforma/texto.h"
#include "proyecto/actualizar.h"
#include "proyecto/manifiesto.h"

namespace marnepo {

namespace {

constexpr std::string_view EXTENSION = ".prproj";

[[noreturn]] void fallo_sistema(const char* que, const fs::path& ruta) {
  throw fs::filesystem_error(que, ruta, std::error_code(errno, std::generic_category()));
}

bool es_candidato(std::string_view nombre) {
  return nombre.size() >= EXTENSION.size() && nombre.substr(nombre.size() - EXTENSION.size()) == EXTENSION &&
         nombre.substr(0, 2) != "._";
}

// Every project file name under `raiz`, at any depth, hidden folders included; links to folders
// are not followed and a folder that cannot be read is left out. The root itself must be readable
// (a missing root has nothing).
void listar(const fs::path& raiz, std::vector<fs::path>& encontrados) {
  std::vector<fs::path> pendientes = {raiz};
  bool es_raiz = true;
  while (!pendientes.empty()) {
    const fs::path carpeta = std::move(pendientes.back());
    pendientes.pop_back();
    DIR* d = ::opendir(carpeta.c_str());
    if (!d) {
      if (es_raiz && errno != ENOENT && errno != ENOTDIR) fallo_sistema("no se puede listar", carpeta);
      es_raiz = false;
      continue;
    }
    es_raiz = false;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      unsigned char tipo = e->d_type;
      if (tipo == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        tipo = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      if (tipo == DT_DIR) pendientes.push_back(carpeta / e->d_name);
      if (es_candidato(n)) encontrados.push_back(carpeta / e->d_name);
    }
    ::closedir(d);
  }
}

// The modification time; none when the file went away meanwhile.
std::optional<double> mtime(const fs::path& ruta) {
  try {
    return hora_de_archivo(ruta);
  } catch (const fs::filesystem_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  }
}

fs::path sin_barra(fs::path p) {
  p = p.lexically_normal();
  if (p.filename().empty() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// The footage folder the search goes around: the manifest's first camera folder in a project
// folder, else the parent of the output folder; none for a project without cameras.
std::optional<fs::path> carpeta_footage(const fs::path& data_folder) {
  const fs::path data = sin_barra(fs::absolute(data_folder));
  std::error_code ec;
  if (fs::exists(data / proyecto::ARCHIVO, ec)) {
    const Json p = proyecto::leer(data);
    const Json& camaras = p["camaras"];
    if (camaras.empty()) return std::nullopt;
    return sin_barra(fs::absolute(camaras[0]["carpeta"].get<std::string>()));
  }
  return data.parent_path();
}

// Whether `nombre` occurs in the project's text, read as a stream. The text is read to its end
// even after the name, so that a file past a bound is refused here, where it is remembered.
bool menciona(const fs::path& prproj, const std::string& nombre, const Limites& limites) {
  std::string cola;
  bool visto = nombre.empty();
  leer_texto(prproj, limites, [&](std::string_view t) {
    if (visto) return;
    cola.append(t);
    visto = ::memmem(cola.data(), cola.size(), nombre.data(), nombre.size()) != nullptr;
    if (cola.size() >= nombre.size()) cola.erase(0, cola.size() - (nombre.size() - 1));
  });
  return visto;
}

std::string minusculas(const std::string& s) {
  std::string r;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(r);
  return r;
}

// What identifies one state of a file for the memory of refused projects.
struct Huella {
  std::uint64_t tamano = 0;
  long long hora_ns = 0;
  bool operator==(const Huella&) const = default;
};

std::optional<Huella> huella(const fs::path& ruta) {
  struct stat st;
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  return Huella{static_cast<std::uint64_t>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

constexpr const char* RECHAZADOS = "rechazados";
constexpr std::size_t RECORDADOS = 16;

std::optional<Huella> huella_de(const Json& e) {
  const Json& t = herramientas::miembro(e, "tamano");
  const Json& h = herramientas::miembro(e, "hora_ns");
  if (!herramientas::miembro(e, "ruta").is_string() || !t.is_number_integer() || !h.is_number_integer()) return std::nullopt;
  return Huella{t.get<std::uint64_t>(), h.get<long long>()};
}

// The refused projects the state remembers, by path; none when the state cannot be read.
std::vector<std::pair<std::string, Huella>> rechazados(const fs::path& estado) {
  std::vector<std::pair<std::string, Huella>> r;
  std::error_code ec;
  if (!fs::exists(estado, ec)) return r;
  try {
    const Json doc = herramientas::leer_json(estado);
    const Json& lista = herramientas::miembro(doc, RECHAZADOS);
    if (!lista.is_array()) return r;
    for (const Json& e : lista)
      if (const auto h = huella_de(e)) r.emplace_back(e["ruta"].get<std::string>(), *h);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
  }
  return r;
}

// Remembers `ruta` as refused in its state `h`; the entries of files gone or changed since are
// dropped, and only the newest RECORDADOS stay.
void recordar_rechazo(const fs::path& estado, const fs::path& ruta, const Huella& h, const std::string& motivo) {
  _cambiar_estado(estado, [&](Json& doc) {
    Json lista = Json::array();
    const Json& antes = herramientas::miembro(doc, RECHAZADOS);
    if (antes.is_array())
      for (const Json& e : antes) {
        const auto v = huella_de(e);
        if (!v || e["ruta"].get<std::string>() == ruta.string() || huella(e["ruta"].get<std::string>()) != v) continue;
        lista.push_back(e);
      }
    lista.push_back({{"ruta", ruta.string()}, {"tamano", h.tamano}, {"hora_ns", h.hora_ns}, {"motivo", motivo}});
    if (lista.size() > RECORDADOS)
      lista.erase(lista.begin(), lista.begin() + static_cast<std::ptrdiff_t>(lista.size() - RECORDADOS));
    doc[RECHAZADOS] = std::move(lista);
  });
}

}  // namespace

void _cambiar_estado(const fs::path& estado, const std::function<void(Json&)>& cambiar) {
  proyecto::con_cerrojo(estado, [&] {
    Json doc = Json::object();
    std::error_code ec;
    if (fs::exists(estado, ec)) {
      try {
        doc = herramientas::leer_json(estado);
      } catch (const std::exception&) {
        plataforma::relanzar_interrupcion();  // unreadable: replaced whole
      }
      if (!doc.is_object()) doc = Json::object();
    }
    cambiar(doc);
    herramientas::escribir_json(estado, doc, herramientas::kFormaIndent2);
  });
}

std::optional<fs::path> find_project(const fs::path& data_folder, double despues, const Limites& limites) {
  const std::optional<fs::path> footage = carpeta_footage(data_folder);
  if (!footage) return std::nullopt;
  const fs::path padre = footage->parent_path();
  std::vector<fs::path> listados;
  listar(padre, listados);
  // The parent's walk holds the footage folder's unless that folder is a link it did not follow.
  std::error_code ec;
  if (padre == *footage || fs::is_symlink(*footage, ec)) listar(*footage, listados);

  std::set<fs::path> vistos;
  std::vector<std::pair<double, fs::path>> nuevos;
  for (auto& r : listados) {
    if (!vistos.insert(r).second) continue;
    const std::optional<double> t = mtime(r);
    if (t && *t > despues) nuevos.emplace_back(*t, r);
  }
  std::sort(nuevos.begin(), nuevos.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  if (nuevos.size() > CANDIDATOS) nuevos.resize(CANDIDATOS);

  const std::string nombre = footage->filename().string();
  const fs::path estado = sin_barra(fs::absolute(data_folder)) / ESTADO;
  const auto memoria = rechazados(estado);
  for (const auto& [t, r] : nuevos) {
    const std::optional<Huella> h = huella(r);
    if (h && std::find(memoria.begin(), memoria.end(), std::make_pair(r.string(), *h)) != memoria.end()) {
      std::cout << "  [Premiere] " << r.filename().string() << " se rechazó antes y no cambió: no se lee" << std::endl;
      continue;
    }
    try {
      if (menciona(r, nombre, limites)) return r;
    } catch (const ErrorTope& e) {
      plataforma::relanzar_interrupcion();
      std::cout << "  [Premiere] " << e.what() << ": no se lee" << std::endl;
      // Remembered as it was before the read; a file changed meanwhile is read again next time.
      if (h && huella(r) == h && fs::is_directory(estado.parent_path(), ec)) {
        try {
          recordar_rechazo(estado, r, *h, e.what());
        } catch (const std::exception& f) {
          plataforma::relanzar_interrupcion();
          std::cout << "  [Premiere] no se pudo recordar el rechazo en " << ESTADO << ": " << f.what() << std::endl;
        }
      }
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();  // being saved, not gzip, unreadable: the next one
    }
  }
  return std::nullopt;
}

std::vector<Pista> _sequence_tracks(const fs::path& prproj, const Limites& limites) {
  const Grafo g = leer_grafo(prproj, limites);
  std::vector<Pista> r;
  r.reserve(g.pistas.size());
  for (const auto& refs : g.pistas) {
    Pista p;
    for (const std::int32_t ref : refs) {
      const Objeto* item = g.resolver(ref);
      const Objeto* sub = item ? g.resolver(item->subclip) : nullptr;
      if (!sub) continue;
      const std::string nombre = sub->nombre == NINGUNO ? "" : plataforma::recortar(g.texto(sub->nombre));
      const Objeto* clip = g.resolver(sub->clip);
      if (nombre.empty() || !clip || clip->in == NINGUNO || clip->out == NINGUNO) continue;
      const std::string &in = g.texto(clip->in), &out = g.texto(clip->out);
      if (in.empty() || out.empty()) continue;
      p.push_back({nombre, numero_de(in) / TICKS, numero_de(out) / TICKS});
    }
    r.push_back(std::move(p));
  }
  return r;
}

std::string base_de_nombre(const std::string& nombre) {
  const std::size_t corte = nombre.find(" [");
  return minusculas(plataforma::recortar(nombre.substr(0, corte)));
}

std::pair<std::string, std::string> formas_de_archivo(const std::string& video_file) {
  const std::size_t barra = video_file.rfind('/');
  const std::string nombre = barra == std::string::npos ? video_file : video_file.substr(barra + 1);
  // The last extension, not counting the dots the name begins with.
  const std::size_t primero = nombre.find_first_not_of('.');
  const std::size_t punto = nombre.rfind('.');
  const std::string tallo =
      primero != std::string::npos && punto != std::string::npos && punto > primero ? nombre.substr(0, punto) : nombre;
  return {minusculas(nombre), minusculas(tallo)};
}

bool mismo_archivo(const std::string& nombre, const std::string& video_file) {
  const std::string base = base_de_nombre(nombre);
  const auto [entero, tallo] = formas_de_archivo(video_file);
  return base == entero || base == tallo;
}

}  // namespace marnepo
