// Shared pieces of the module's tests: an element tree from text, whole-file reads, and a fake
// ffprobe in RUVO_FFMPEG_DIR that records its arguments and answers from files beside it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mandoval/internos.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace mandoval_prueba {

namespace fs = std::filesystem;

inline std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void ejecutable(const fs::path& p, const std::string& texto) {
  std::ofstream(p, std::ios::binary) << texto;
  fs::permissions(p, fs::perms::owner_all);
}

// A fake ffprobe: every call appends its arguments (one per line, then "--") to `llamadas`;
// a call with -show_packets prints `paquete.json`, any other `sonda.json`. `modo` "cuelga" makes
// it sleep, "basura" print text that is not JSON.
class FfprobeFalso {
 public:
  FfprobeFalso() {
    ejecutable(c_ / "ffprobe",
               "#!/bin/sh\n"
               "d=$(dirname \"$0\")\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/llamadas\"; done\n"
               "echo -- >> \"$d/llamadas\"\n"
               "m=$(cat \"$d/modo\" 2>/dev/null)\n"
               "[ \"$m\" = cuelga ] && exec sleep 30\n"
               "[ \"$m\" = basura ] && { echo 'no soy json'; exit 0; }\n"
               "case \" $* \" in *' -show_packets '*) cat \"$d/paquete.json\" 2>/dev/null ;; "
               "*) cat \"$d/sonda.json\" 2>/dev/null ;; esac\n");
  }
  void sonda(const std::string& json) const { c_.escribir("sonda.json", json); }
  void paquete(const std::string& json) const { c_.escribir("paquete.json", json); }
  void modo(const std::string& m) const { c_.escribir("modo", m); }
  // The calls so far, each as its argument list.
  std::vector<std::vector<std::string>> llamadas() const {
    std::vector<std::vector<std::string>> v(1);
    std::istringstream s(leer(c_ / "llamadas"));
    for (std::string l; std::getline(s, l);) {
      if (l == "--") v.emplace_back();
      else v.back().push_back(l);
    }
    v.pop_back();
    return v;
  }
  const fs::path& carpeta() const { return c_.ruta(); }

 private:
  prueba::Carpeta c_{"mandoval-ffprobe"};
  prueba::Entorno dir_{"RUVO_FFMPEG_DIR", c_.ruta().string()};
};

// A parsed fragment and its root.
struct Arbol {
  explicit Arbol(const std::string& texto) : doc(mandoval::leer_xml_texto(texto)), raiz(xmlDocGetRootElement(doc.get())) {}
  mandoval::Doc doc;
  mandoval::Nodo raiz;
};

}  // namespace mandoval_prueba
