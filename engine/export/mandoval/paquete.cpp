// The order package: the parsed copy of the send's timeline document, its fixes in their fixed
// order, the folder walk that writes one XMEML document per sequence and the order record.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>

#include "filas/metraje.h"
#include "filas/paquete.h"
#include "filas/xmeml.h"
#include "herramientas/json.h"
#include "mandoval/internos.h"
#include "mandoval/mandoval.h"
#include "plataforma/interrupcion.h"

namespace mandoval {

namespace {

// Premiere label -> Resolve clip colour.
const std::map<std::string, std::string>& COLORES() {
  // Labels missing here leave the file without a "color" key, and the script then sets no colour.
  // Several labels may share one colour, as Blue and Iris do with Navy.
  static const std::map<std::string, std::string> m = {
      {"Cerulean", "Blue"}, {"Blue", "Navy"},      {"Magenta", "Pink"},  {"Forest", "Green"},
      {"Lavender", "Violet"}, {"Caribbean", "Teal"}, {"Rose", "Apricot"}, {"Violet", "Purple"},
      {"Green", "Lime"},    {"Purple", "Orange"},  {"Yellow", "Yellow"}, {"Iris", "Navy"},
      {"Mango", "Orange"},  {"Tan", "Tan"},        {"Brown", "Brown"},   {"Teal", "Teal"}};
  return m;
}

const Json& AVISOS() {
  // These texts travel inside the order and the script fills each %s in turn: `distinto` takes the
  // project's rate and then the cut's, `fijar` takes one. Both languages need the same keys.
  // `coma` is the decimal sign, so 23.976 reads "23,976" in Spanish.
  static const Json a = {
      {"es",
       {{"distinto", "Quelmora no creó nada. Tu proyecto está a %s y el corte a %s. Usa un proyecto nuevo."},
        {"fijar", "Quelmora no creó nada. No se pudo poner tu proyecto a %s. Usa un proyecto nuevo."},
        {"con_df", " con drop frame"},
        {"sin_df", " sin drop frame"},
        {"coma", ","}}},
      {"en",
       {{"distinto", "Quelmora created nothing. Your project is at %s and the cut at %s. Use a new project."},
        {"fijar", "Quelmora created nothing. Your project could not be set to %s. Use a new project."},
        {"con_df", " drop frame"},
        {"sin_df", " non drop frame"},
        {"coma", "."}}}};
  return a;
}

const std::map<long long, std::string>& NTSC() {
  static const std::map<long long, std::string> m = {
      {24, "23.976"}, {30, "29.97"}, {48, "47.952"}, {60, "59.94"}, {120, "119.88"}};
  return m;
}

// At least two digits: 7 gives "07", 100 gives "100". It names the documents and the sequences
// that have no name.
std::string ordinal(long long n) {
  char b[32];
  std::snprintf(b, sizeof b, "%02lld", n);
  return b;
}

// Camera of each analysed file; empty when the analysis cannot be read or is not an object.
std::map<std::string, std::string> camaras(const fs::path& carpeta) {
  std::map<std::string, std::string> m;
  Json fa;
  try {
    fa = herramientas::leer_json(carpeta / "footage_analysis.json");
  } catch (const std::exception&) {
    // Called inside the handler so that an interruption is not taken for an unreadable analysis
    // and lost.
    plataforma::relanzar_interrupcion();
    return m;
  }
  if (!fa.is_object()) return m;
  for (const auto& [k, v] : fa.items()) {
    if (!v.is_object()) continue;
    const Json& c = filas::Metraje(v).camara_guardada();
    // A falsy camera is kept as empty text, a string as it is, and any other value as its JSON
    // text, so 3 becomes "3".
    m[k] = !herramientas::verdadero(c) ? "" : c.is_string() ? c.get<std::string>() : herramientas::volcar(c);
  }
  return m;
}

void escribir_plano(const fs::path& ruta, const std::string& texto) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  if (!f) throw std::system_error(errno, std::generic_category(), "no se pudo escribir " + ruta.string());
  f << texto;
  // Buffered data may fail only when it reaches the disk, so the stream is flushed before the
  // second check. EIO stands in when the failure left no errno.
  f.flush();
  if (!f) throw std::system_error(errno ? errno : EIO, std::generic_category(), "no se pudo escribir " + ruta.string());
}

// One instance walks all the top-level bins: `vistos`, `n` and `principal` carry over from one to
// the next, so numbers do not repeat and a file is listed once in the whole order. The reference
// members must outlive it.
struct Recorrido {
  const Defs& defs;
  Nodo formato;
  bool df;
  const std::map<std::string, std::string>& inicios;
  const fs::path& destino;
  const std::string& abrir;
  std::set<std::string> vistos;
  long long n = 0;
  Nodo principal = nullptr;

  Json nodo(Nodo b) {
    Json nd = {{"nombre", texto(hijo(b, "name"))},
               {filas::paquete::kArchivos, Json::array()},
               {"carpetas", Json::array()},
               {"lineas", Json::array()}};
    for (Nodo c : hijos(hijo(b, "children"))) {
      const std::string que = nombre(c);
      if (que == "bin") {
        nd["carpetas"].push_back(nodo(c));
      } else if (que == "clip") {
        const auto col = COLORES().find(texto(camino(c, "labels/label2")));
        for (Nodo f : todos(c, "file")) {
          const std::string u = texto(hijo(f, "pathurl"));
          if (u.empty()) continue;
          const std::string ruta = _ruta(u);
          // The first clip that names a path decides its folder and colour; later clips with the
          // same file add nothing, even under another label.
          if (!vistos.insert(ruta).second) continue;
          Json e = {{"ruta", ruta}};
          if (col != COLORES().end()) e["color"] = col->second;
          if (const auto t = inicios.find(ruta); t != inicios.end()) e["tc"] = t->second;
          filas::paquete::archivos_editables(nd).push_back(std::move(e));
        }
      } else if (que == "sequence") {
        // Counts named sequences too, so document numbers follow the walk: an unnamed third
        // sequence is called "Quelmora 03" and written to 03.xml.
        ++n;
        std::string nombre_linea = texto(hijo(c, "name"));
        if (nombre_linea.empty()) nombre_linea = "Quelmora " + ordinal(n);
        const fs::path doc = destino / (ordinal(n) + ".xml");
        escribir_plano(doc, _sola(c, defs, formato, df));
        nd["lineas"].push_back({{"nombre", nombre_linea}, {"xml", doc.string()}});
        // The first sequence serves until one named `abrir` appears, the same rule by which the
        // script picks the timeline to open.
        if (!principal || nombre_linea == abrir) principal = c;
      }
    }
    return nd;
  }
};

bool hay_lineas(const Json& nodos) {
  for (const Json& c : nodos)
    if (!c["lineas"].empty() || hay_lineas(c["carpetas"])) return true;
  return false;
}

}  // namespace

// A missing timebase counts as 25. With ntsc TRUE in any case, 24 gives "23.976" from the table,
// and a timebase outside it is computed: 25 gives "24.975". Otherwise the whole number is
// returned.
std::string _fps(Nodo seq) {
  Nodo tb_n = camino(seq, "rate/timebase");
  const long long tb = con_texto(tb_n) ? entero(tb_n) : 25;
  std::string ntsc = texto(camino(seq, "rate/ntsc"));
  for (char& c : ntsc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ntsc == "TRUE") {
    if (const auto x = NTSC().find(tb); x != NTSC().end()) return x->second;
    char b[64];
    std::snprintf(b, sizeof b, "%.3f", static_cast<double>(tb) * 1000.0 / 1001.0);
    return b;
  }
  return std::to_string(tb);
}

std::string _ruta(const std::string& u) {
  std::string s = u;
  if (const size_t h = s.find('#'); h != std::string::npos) s.erase(h);
  // A scheme: letters, digits, "+", "-", "." after a first letter, then ":".
  size_t i = 0;
  if (!s.empty() && std::isalpha(static_cast<unsigned char>(s[0]))) {
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
      ++i;
    if (i < s.size() && s[i] == ':')
      s.erase(0, i + 1);
  }
  if (s.rfind("//", 0) == 0) {
    const size_t b = s.find_first_of("/?", 2);
    s = b == std::string::npos ? "" : s.substr(b);
  }
  if (const size_t q = s.find('?'); q != std::string::npos) s.erase(q);
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // A "%" without two hexadecimal digits after it is kept as it is, so "100%.mov" survives.
    if (s[k] == '%' && k + 2 < s.size() + 0 && hex(s[k + 1]) >= 0 && hex(s[k + 2]) >= 0) {
      out += static_cast<char>(hex(s[k + 1]) * 16 + hex(s[k + 2]));
      k += 2;
    } else {
      out += s[k];
    }
  }
  return out;
}

std::string _localhost(const std::string& u) {
  return u.rfind("file:///", 0) == 0 ? "file://localhost/" + u.substr(8) : u;
}

// Works on a deep copy, because `seq` and the nodes in `defs` belong to the shared document and
// are needed again for the following sequences.
std::string _sola(Nodo seq, const Defs& defs, Nodo formato, bool df) {
  Nodo s = copia(seq);
  // The copy is never attached to the tree, so freeing the document would not free it; the
  // destructor does, also when a step throws.
  struct Liberar {
    Nodo n;
    ~Liberar() { xmlFreeNode(n); }
  } liberar{s};
  xmlDoc* d = seq->doc;
  Nodo media = hijo(s, "media");
  Nodo rate = hijo(s, "rate");
  // Adds a zero drop-frame start only where the sequence has no timecode of its own, with the
  // sequence's rate, and places it before `media`.
  if (df && !hijo(s, "timecode") && media && rate) {
    Nodo t = nuevo(d, "timecode");
    xmlAddChild(t, copia(rate));
    xmlAddChild(t, nuevo(d, "string", std::string("00:00:00;00")));
    xmlAddChild(t, nuevo(d, "frame", std::string("0")));
    xmlAddChild(t, nuevo(d, "displayformat", std::string("DF")));
    xmlAddPrevSibling(media, t);
  }
  // A sequence without video borrows the format of the first sequence that has one and gets an
  // empty track, placed ahead of the other media.
  if (media && !hijo(media, filas::xmeml::kVideo) && formato) {
    Nodo v = nuevo(d, filas::xmeml::kVideo);
    xmlAddChild(v, copia(formato));
    xmlAddChild(v, nuevo(d, "track"));
    if (media->children)
      xmlAddPrevSibling(media->children, v);
    else
      xmlAddChild(media, v);
  }
  _escala_sobre_ajuste(s, defs);
  std::set<std::string> vistos;
  for (Nodo f : todos(s, "file")) {
    const std::string fid = atributo(f, "id");
    // A file may be defined in another sequence, leaving only its id here. The first mention of an
    // id in the copy receives the full definition and later ones stay as references. Requiring no
    // child elements also means that freeing `f` cannot invalidate a later entry of the list being
    // walked.
    if (!fid.empty() && !vistos.count(fid) && hijos(f).empty()) {  // blanks alone are no content
      if (const auto x = defs.find(fid); x != defs.end()) {
        Nodo c = copia(x->second);
        // xmlReplaceNode unlinks the old node without freeing it, hence the next call.
        xmlReplaceNode(f, c);
        xmlFreeNode(f);
      }
    }
    vistos.insert(fid);
  }
  for (Nodo p : todos(s, "pathurl")) poner_texto(p, _localhost(texto(p)));
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n" + serializar(s) +
         "\n</xmeml>\n";
}

Json paquete_con(const fs::path& xml, const fs::path& destino, const std::string& pid, const std::string& carpeta,
                 const std::string& abrir, const std::string& idioma, double limite_s) {
  Doc doc = leer_xml(xml);
  Nodo raiz = xmlDocGetRootElement(doc.get());
  // The probes come first because the trimming needs their results. These fixes change the tree in
  // place, and the definitions gathered below point into it, so `doc` must live until the walk
  // ends.
  const Sondas sondas = _timecodes(raiz, limite_s);
  _recortar(raiz, sondas);
  _audio_lento(raiz);

  const std::vector<Nodo> secuencias = todos(raiz, "sequence");
  Nodo formato = nullptr;
  for (Nodo s : secuencias)
    if ((formato = camino(s, "media/video/format"))) break;
  Defs defs;
  for (Nodo f : todos(raiz, "file"))
    if (hijo(f, "pathurl")) defs[atributo(f, "id")] = f;

  // One drop-frame flag for the whole order, taken from the first sequence named `abrir` or else
  // from the first one. The first file there whose definition has a timecode settles it, whether
  // it says DF or not.
  bool df = false;
  if (!secuencias.empty()) {
    Nodo decide = secuencias.front();
    for (Nodo s : secuencias)
      if (texto(hijo(s, "name")) == abrir) {
        decide = s;
        break;
      }
    for (Nodo f : todos(decide, "file")) {
      const auto x = defs.find(atributo(f, "id"));
      Nodo def = x == defs.end() ? f : x->second;
      if (Nodo tc = hijo(def, "timecode")) {
        df = texto(hijo(tc, "displayformat")) == "DF";
        break;
      }
    }
  }

  std::map<std::string, std::string> inicios = _altos(raiz);
  // Where both maps know a file, this start replaces the one from `_altos`.
  for (auto& [k, v] : _inicios_propios(raiz, df)) inicios[k] = v;

  // Must precede the walk, which writes each sequence's document into this folder.
  fs::create_directories(destino);
  Recorrido r{defs, formato, df, inicios, destino, abrir, {}};
  Json carpetas = Json::array();
  for (Nodo b : hijos(camino(raiz, "project/children"), "bin")) carpetas.push_back(r.nodo(b));

  const auto camara = camaras(xml.parent_path());
  for (Json& c : carpetas) _repartir(c, camara);

  // Used when there is no sequence or its format lacks a value; width and height fall back
  // separately.
  long long ancho = 1920, alto = 1080;
  if (r.principal)
    if (Nodo sc = camino(r.principal, "media/video/format/samplecharacteristics")) {
      if (Nodo w = hijo(sc, "width"); con_texto(w)) ancho = entero(w);
      if (Nodo h = hijo(sc, "height"); con_texto(h)) alto = entero(h);
    }
  const Json& avisos = AVISOS();
  // An unknown language takes the Spanish texts. An order without sequences still gets a record,
  // with "25" as its rate, so the caller has to ask `con_lineas`.
  return Json{{"v", VERSION_CONECTOR},
              {"id", pid},
              {"carpeta", carpeta},
              {"abrir", abrir},
              {"aviso", avisos.contains(idioma) ? avisos[idioma] : avisos["es"]},
              {filas::paquete::kFps, r.principal ? _fps(r.principal) : std::string("25")},
              {"df", df},
              {"ancho", ancho},
              {"alto", alto},
              {"carpetas", std::move(carpetas)}};
}

Json paquete(const fs::path& xml, const fs::path& destino, const std::string& pid, const std::string& carpeta,
             const std::string& abrir, const std::string& idioma) {
  return paquete_con(xml, destino, pid, carpeta, abrir, idioma, 30.0);
}

bool con_lineas(const Json& pedido) { return hay_lineas(herramientas::miembro(pedido, "carpetas")); }

}  // namespace mandoval
