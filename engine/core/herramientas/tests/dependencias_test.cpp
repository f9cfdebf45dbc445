// Every system file the engine or its tests name comes from a Debian package that
// scripts/install-deps.sh installs, directly or through the dependencies apt follows with
// --no-install-recommends (recommended packages do not count: the script leaves them out).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "herramientas/herramientas.h"
#include "plataforma/subproceso.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFuentes = RUVO_SOURCE_DIR;

// Paths named in the code that no package is expected to own, each with its reason.
const std::map<std::string, std::string> kSinPaquete = {
    {"/usr/local/share/opencv4/haarcascades", "a self-built OpenCV's folder, tried after Debian's"},
    {"/usr/share/opencv/haarcascades", "an older OpenCV's folder, tried after Debian's"},
    {"/var/empty", "stands for no folder at all"},
};

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> palabras(const std::string& texto) {
  std::vector<std::string> r;
  std::istringstream in(texto);
  for (std::string w; in >> w;) r.push_back(w);
  return r;
}

// The names in the script's `packages=( ... )` list.
std::set<std::string> paquetes_del_script(const std::string& script) {
  const auto ini = script.find("packages=(");
  const auto fin = script.find(')', ini);
  if (ini == std::string::npos || fin == std::string::npos) return {};
  std::set<std::string> r;
  std::istringstream lineas(script.substr(ini + 10, fin - ini - 10));
  for (std::string l; std::getline(lineas, l);) {
    if (auto c = l.find('#'); c != std::string::npos) l.erase(c);
    for (auto& w : palabras(l)) r.insert(w);
  }
  return r;
}

// Absolute system paths written as whole literals in the sources (a literal glued to a macro,
// like RUVO_BINARY_DIR "/bin/ruvo", is a suffix and does not count). A shell line counts by its
// first word.
std::map<std::string, std::string> rutas_del_codigo() {
  static const std::regex literal(R"re((^|[^A-Za-z0-9_ ]\s*|[=(,{]\s*)"(/(usr|bin|sbin|lib|etc|opt|var)/[^"\s]*)[^"]*")re");
  std::map<std::string, std::string> r;
  for (const char* area : {"engine", "tests", "cmake"}) {
    for (auto it = fs::recursive_directory_iterator(kFuentes / area); it != fs::recursive_directory_iterator(); ++it) {
      const auto& p = it->path();
      const auto ext = p.extension().string();
      if (!it->is_regular_file() || !(ext == ".cpp" || ext == ".h" || ext == ".cmake" || p.filename() == "CMakeLists.txt"))
        continue;
      const std::string texto = leer(p);
      for (auto m = std::sregex_iterator(texto.begin(), texto.end(), literal); m != std::sregex_iterator(); ++m) {
        const std::string ruta = (*m)[2];
        r.emplace(ruta, fs::relative(p, kFuentes).string());
      }
    }
  }
  return r;
}

std::string ejecutar(const std::vector<std::string>& argv, int* codigo = nullptr) {
  plataforma::OpcionesProceso o;
  o.capturar_error = true;
  const auto r = plataforma::ejecutar(argv, o);
  if (codigo) *codigo = r.codigo;
  return r.salida;
}

// The packages owning `ruta` by `dpkg -S` (empty: none installed owns it).
std::set<std::string> duenos(const std::string& ruta) {
  int codigo = 0;
  const std::string salida = ejecutar({"dpkg-query", "-S", ruta}, &codigo);
  std::set<std::string> r;
  if (codigo != 0) return r;
  std::istringstream in(salida);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("diversion ", 0) == 0) continue;
    const auto dos = l.find(": ");
    if (dos == std::string::npos) continue;
    std::istringstream nombres(l.substr(0, dos));
    for (std::string n; std::getline(nombres, n, ',');) {
      n = palabras(n).empty() ? "" : palabras(n)[0];
      if (auto a = n.find(':'); a != std::string::npos) n.erase(a);
      if (!n.empty()) r.insert(n);
    }
  }
  return r;
}

struct Instalado {
  bool esencial = false;
  std::vector<std::string> depende;  // Depends and Pre-Depends, every alternative
  std::vector<std::string> provee;
};

std::vector<std::string> nombres_de_lista(const std::string& lista) {
  std::vector<std::string> r;
  std::string limpio;
  int parentesis = 0;
  for (char c : lista) {  // version constraints and architecture qualifiers dropped
    if (c == '(') ++parentesis;
    else if (c == ')') --parentesis;
    else if (parentesis == 0) limpio += (c == ',' || c == '|') ? ' ' : c;
  }
  for (auto& w : palabras(limpio)) {
    if (auto a = w.find(':'); a != std::string::npos) w.erase(a);
    r.push_back(w);
  }
  return r;
}

// Every installed package with its essential flag, dependencies and provided names.
std::map<std::string, Instalado> instalados() {
  const std::string salida =
      ejecutar({"dpkg-query", "-W", "-f", "${Package}\t${db:Status-Status}\t${Essential}\t${Depends}, ${Pre-Depends}\t${Provides}\n"});
  std::map<std::string, Instalado> r;
  std::istringstream in(salida);
  for (std::string l; std::getline(in, l);) {
    std::vector<std::string> campos;
    std::istringstream cs(l);
    for (std::string c; std::getline(cs, c, '\t');) campos.push_back(c);
    if (campos.size() < 4 || campos[1] != "installed") continue;
    Instalado& p = r[campos[0]];
    p.esencial = campos[2] == "yes";
    p.depende = nombres_de_lista(campos[3]);
    if (campos.size() > 4) p.provee = nombres_de_lista(campos[4]);
  }
  return r;
}

// The script's packages and all they pull in, with the names they provide, plus the essential set.
std::set<std::string> cierre(const std::set<std::string>& raices, const std::map<std::string, Instalado>& hay) {
  std::map<std::string, std::vector<std::string>> proveedores;
  for (const auto& [n, p] : hay)
    for (const auto& v : p.provee) proveedores[v].push_back(n);
  std::set<std::string> r;
  std::vector<std::string> pila(raices.begin(), raices.end());
  for (const auto& [n, p] : hay)
    if (p.esencial) pila.push_back(n);
  while (!pila.empty()) {
    const std::string n = pila.back();
    pila.pop_back();
    if (!r.insert(n).second) continue;
    if (auto it = proveedores.find(n); it != proveedores.end())
      for (const auto& q : it->second) pila.push_back(q);
    if (auto it = hay.find(n); it != hay.end()) {
      for (const auto& v : it->second.provee) r.insert(v);
      for (const auto& d : it->second.depende) pila.push_back(d);
    }
  }
  return r;
}

TEST(Dependencias, ElScriptNombraLosPaquetesDeCadaArchivoDelSistema) {
  if (!herramientas::binario("dpkg-query")) GTEST_SKIP() << "no dpkg on this machine";
  const std::set<std::string> script = paquetes_del_script(leer(kFuentes / "scripts/install-deps.sh"));
  ASSERT_FALSE(script.empty()) << "no package list in scripts/install-deps.sh";
  const auto hay = instalados();
  for (const auto& p : script) EXPECT_TRUE(hay.count(p)) << p << " is named by install-deps.sh but not installed";
  const auto alcanzados = cierre(script, hay);

  const auto rutas = rutas_del_codigo();
  ASSERT_TRUE(rutas.count("/usr/share/opencv4/haarcascades")) << "the scan found none of the known paths";
  for (const auto& [ruta, donde] : rutas) {
    if (kSinPaquete.count(ruta)) continue;
    const auto de = duenos(ruta);
    // Packages install below /usr; elsewhere a path that is not there is a test's own stand-in.
    if (de.empty() && ruta.rfind("/usr/", 0) != 0 && !fs::exists(ruta)) continue;
    if (de.empty()) {
      ADD_FAILURE() << ruta << " (named in " << donde
                    << ") belongs to no installed package: add its package to scripts/install-deps.sh";
      continue;
    }
    bool alcanzado = false;
    for (const auto& p : de) alcanzado = alcanzado || alcanzados.count(p);
    std::string lista;
    for (const auto& p : de) lista += (lista.empty() ? "" : ", ") + p;
    EXPECT_TRUE(alcanzado) << ruta << " (named in " << donde << ") comes from " << lista
                           << ", which scripts/install-deps.sh does not install";
  }
}

TEST(Dependencias, LaListaDelScriptSeLeeEntera) {
  const auto p = paquetes_del_script(
      "set -e\npackages=(\n  uno dos  # comment tres\n  cuatro\n)\nfor p in \"${packages[@]}\"; do :; done\n");
  EXPECT_EQ(p, (std::set<std::string>{"uno", "dos", "cuatro"}));
  EXPECT_EQ(nombres_de_lista("libc6 (>= 2.34), python3:any | python3-minimal (<< 3.12), "),
            (std::vector<std::string>{"libc6", "python3", "python3-minimal"}));
}

}  // namespace
