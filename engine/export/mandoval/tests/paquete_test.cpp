// The order package on documents the timeline writer wrote: the per-sequence documents, the
// record, the send's document left unchanged, and the analysis file missing or unusable.
#include <gtest/gtest.h>

#include "ajustes_base/ajustes.h"
#include "corte.h"
#include "falsos.h"
#include "mandoval/mandoval.h"

namespace {

using namespace mandoval;
using mandoval_prueba::Arbol;
using mandoval_prueba::Corte;
using mandoval_prueba::FfprobeFalso;
using mandoval_prueba::leer;

const fs::path DATOS = fs::path(RUVO_SOURCE_DIR) / "engine/export/mandoval/tests/datos";
const std::string PID = "0123456789abcdef0123456789abcdef";

// `texto` with the fixture folder named "@CARPETA@", compared with (or, with
// RUVO_REHACER_DORADOS=1, written into) the golden file `nombre`.
void dorado(std::string texto, const fs::path& carpeta, const std::string& nombre) {
  for (const std::string& raiz : {carpeta.string()})
    for (size_t p; (p = texto.find(raiz)) != std::string::npos;) texto.replace(p, raiz.size(), "@CARPETA@");
  if (config::interruptor("RUVO_REHACER_DORADOS")) {
    fs::create_directories(DATOS);
    std::ofstream(DATOS / nombre, std::ios::binary) << texto;
  }
  EXPECT_TRUE(texto == leer(DATOS / nombre)) << "difiere de " << nombre << ":\n" << texto;
}

// Every per-sequence document: its header, well-formed, one sequence right under xmeml, each
// file's first mention a whole definition in the localhost form and every later one a reference.
void comprobar_documento(const fs::path& p) {
  const std::string t = leer(p);
  EXPECT_TRUE(t.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n<sequence"))
      << p;
  EXPECT_TRUE(t.ends_with("</sequence>\n</xmeml>\n")) << p;
  Arbol a(t);
  ASSERT_EQ(hijos(a.raiz).size(), 1u);
  std::set<std::string> vistos;
  for (Nodo f : todos(a.raiz, "file")) {
    const std::string id = atributo(f, "id");
    if (vistos.insert(id).second) {
      EXPECT_TRUE(texto(hijo(f, "pathurl")).starts_with("file://localhost/")) << p << " " << id;
    } else {
      EXPECT_EQ(f->children, nullptr) << p << " " << id;
    }
  }
}

std::vector<const Json*> nodos(const Json& lista) {
  std::vector<const Json*> v;
  for (const Json& n : lista) {
    v.push_back(&n);
    for (const Json* h : nodos(n["carpetas"])) v.push_back(h);
  }
  return v;
}

class Paquete : public ::testing::Test {
 protected:
  FfprobeFalso ff;
  Corte corte;
  fs::path destino = corte.c / "pedidos" / PID;
  Paquete() { ff.sonda("{}"); }
  Json correr(const std::string& abrir = "") {
    return paquete(corte.xml, destino, PID, "Quelmora · Boda", abrir.empty() ? corte.secuencias.front() : abrir);
  }
};

TEST_F(Paquete, DocumentosYRegistro) {
  corte.analisis();
  const std::string antes = leer(corte.xml);
  const Json m = correr();
  EXPECT_EQ(leer(corte.xml), antes) << "the send's document is never written";
  dorado(herramientas::volcar(m, herramientas::kFormaIndent2Utf8), corte.c.ruta(), "pedido.json");

  std::vector<std::string> nombres;
  for (const Json* n : nodos(m["carpetas"]))
    for (const Json& l : (*n)["lineas"]) nombres.push_back(l["nombre"]);
  EXPECT_EQ(nombres, corte.secuencias) << "one entry per sequence, in walk order";
  for (size_t i = 0; i < nombres.size(); ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "%02zu.xml", i + 1);
    ASSERT_TRUE(fs::exists(destino / n));
    comprobar_documento(destino / n);
    dorado(leer(destino / n), corte.c.ruta(), std::string("corte_") + n);
  }
  EXPECT_TRUE(con_lineas(m));

  // Every file listed once; the loose camera-less file went to camera B's folder with its colour.
  std::map<std::string, int> veces;
  for (const Json* n : nodos(m["carpetas"]))
    for (const Json& a : (*n)["archivos"]) ++veces[a["ruta"]];
  for (const auto& [r, k] : veces) EXPECT_EQ(k, 1) << r;
  EXPECT_EQ(veces.count(corte.suelto.string()), 1u);
  for (const Json* n : nodos(m["carpetas"]))
    EXPECT_FALSE((*n)["nombre"] == "Videos" && !(*n)["archivos"].empty()) << "the loose folder is gone";
}

TEST_F(Paquete, AnalisisInservibleDejaElRegistroEntero) {
  const Json sin = correr();
  for (const std::string crudo : {"[1, 2]", "{\"x\": \"\xff\xfe\"}", "no json", "{\"a\": 1}"}) {
    corte.analisis(crudo);
    const Json m = correr();
    EXPECT_EQ(m, sin) << crudo;
  }
  // Without cameras the loose folder stays, with the camera-less file.
  bool suelta = false;
  for (const Json* n : nodos(sin["carpetas"]))
    for (const Json& h : (*n)["carpetas"])
      if (h["nombre"] == (*n)["nombre"] && !h["archivos"].empty() && h["archivos"][0]["ruta"] == corte.suelto.string())
        suelta = true;
  EXPECT_TRUE(suelta);
  for (const char* k : {"v", "id", "carpeta", "abrir", "aviso", "fps", "df", "ancho", "alto", "carpetas"})
    EXPECT_TRUE(sin.contains(k)) << k;
}

// A written document edited the way the writer never writes it: a second definition of a path
// under another id and a sequence without a name.
TEST_F(Paquete, IdsDobladosYSecuenciaSinNombre) {
  Doc d = leer_xml(corte.xml);
  Nodo raiz = xmlDocGetRootElement(d.get());
  std::vector<Nodo> clips;
  for (Nodo c : todos(raiz, "clip")) clips.push_back(c);
  ASSERT_GE(clips.size(), 2u);
  // A copy of the first master clip, its file under a new id, appended to the last bin.
  Nodo otra = copia(clips.front());
  for (Nodo f : todos(otra, "file")) xmlSetProp(f, BAD_CAST "id", BAD_CAST "file-doble");
  xmlAddChild(hijo(todos(raiz, "bin").back(), "children"), otra);
  // Labels: Purple, Iris and none on the master clips in walk order.
  const std::vector<std::string> etiquetas = {"Purple", "Iris", ""};
  for (size_t i = 0; i < clips.size() && i < etiquetas.size(); ++i) poner_texto(camino(clips[i], "labels/label2"), etiquetas[i]);
  const auto seqs = todos(raiz, "sequence");
  ASSERT_EQ(seqs.size(), 2u);
  Nodo sin_nombre = hijo(seqs[1], "name");
  xmlUnlinkNode(sin_nombre);
  xmlFreeNode(sin_nombre);
  xmlSaveFile(corte.xml.c_str(), d.get());

  const Json m = paquete(corte.xml, destino, PID, "Q", "ninguna");
  std::map<std::string, int> veces;
  std::vector<std::string> nombres;
  for (const Json* n : nodos(m["carpetas"])) {
    for (const Json& a : (*n)["archivos"]) ++veces[a["ruta"]];
    for (const Json& l : (*n)["lineas"]) nombres.push_back(l["nombre"]);
  }
  for (const auto& [r, k] : veces) EXPECT_EQ(k, 1) << r;
  std::vector<Json> colores;
  for (const Json* n : nodos(m["carpetas"]))
    for (const Json& a : (*n)["archivos"]) colores.push_back(a.contains("color") ? a["color"] : Json(nullptr));
  ASSERT_GE(colores.size(), 3u);
  EXPECT_EQ(colores[0], "Orange");
  EXPECT_EQ(colores[1], "Navy");
  EXPECT_EQ(colores[2], nullptr);
  EXPECT_EQ(nombres[1], "Quelmora 02");
  EXPECT_EQ(texto(hijo(Arbol(leer(destino / "02.xml")).raiz, "name")), "") << "the document keeps its sequence as it is";
  // `abrir` names no sequence: the first of the walk is the principal one.
  EXPECT_EQ(m["fps"], "25");
  EXPECT_EQ(m["ancho"], 1920);
}

// Files at 29.97 whose probe shows a drop-frame tag: the order and every sequence count in drop
// frame, and each file definition carries its source timecode.
TEST_F(Paquete, DropFrameDesdeLaSecuenciaQueDecide) {
  ff.sonda(R"({"format": {"tags": {"timecode": "01:00:00;00"}}})");
  Doc d = leer_xml(corte.xml);
  for (Nodo f : todos(xmlDocGetRootElement(d.get()), "file"))
    if (Nodo r = hijo(f, "rate")) {
      poner_texto(hijo(r, "timebase"), "30");
      poner_texto(hijo(r, "ntsc"), "TRUE");
    }
  xmlSaveFile(corte.xml.c_str(), d.get());
  const Json m = correr();
  EXPECT_EQ(m["df"], true);
  for (const auto& e : fs::directory_iterator(destino)) {
    Arbol a(leer(e.path()));
    Nodo seq = hijo(a.raiz, "sequence");
    EXPECT_EQ(texto(camino(seq, "timecode/string")), "00:00:00;00") << e.path();
    EXPECT_EQ(texto(camino(seq, "timecode/displayformat")), "DF");
    for (Nodo f : todos(seq, "file"))
      if (hijo(f, "pathurl")) { EXPECT_EQ(texto(camino(f, "timecode/frame")), "107892") << e.path(); }
  }
}

TEST(PaqueteSinDocumento, Falla) {
  FfprobeFalso ff;
  prueba::Carpeta c("mandoval-mal");
  c.escribir("mal.xml", "<xmeml><project>");
  EXPECT_THROW(paquete(c / "mal.xml", c / "p", PID, "Q", ""), std::runtime_error);
  EXPECT_THROW(paquete(c / "no_esta.xml", c / "p", PID, "Q", ""), std::runtime_error);
  c.escribir("vacio.xml", "<?xml version=\"1.0\"?>\n<xmeml version=\"5\"><project><children/></project></xmeml>");
  const Json m = paquete(c / "vacio.xml", c / "p", PID, "Q", "", "en");
  EXPECT_FALSE(con_lineas(m));
  EXPECT_EQ(m["fps"], "25");
  EXPECT_EQ(m["df"], false);
  EXPECT_EQ(m["aviso"]["coma"], ".");
  EXPECT_TRUE(fs::is_empty(c / "p"));
}

// The timeline writer's own golden documents.
TEST(PaqueteDorados, DocumentosDelEscritor) {
  FfprobeFalso ff;
  ff.sonda("{}");
  const fs::path datos = fs::path(RUVO_SOURCE_DIR) / "engine/export/lurdeco/tests/datos";
  for (const char* n : {"evento.xml", "evento_cuatro.xml", "musica.xml"}) {
    prueba::Carpeta c("mandoval-dorado");
    // The golden documents name their media folder "@CARPETA@": here, this folder.
    std::string t = leer(datos / n);
    for (size_t p; (p = t.find("@CARPETA@")) != std::string::npos;) t.replace(p, 9, c.ruta().string());
    c.escribir(n, t);
    const std::string antes = leer(c / n);
    const Json m = paquete(c / n, c / "p", PID, "Q", "");
    EXPECT_EQ(leer(c / n), antes);
    Arbol original(antes);
    size_t k = 0;
    for (const Json* x : nodos(m["carpetas"])) k += (*x)["lineas"].size();
    EXPECT_EQ(k, todos(original.raiz, "sequence").size()) << n;
    for (const auto& e : fs::directory_iterator(c / "p")) comprobar_documento(e.path());
  }
}

TEST(Fps, Textos) {
  struct Caso {
    std::string rate, esperado;
  };
  for (const Caso& c : std::vector<Caso>{{"<timebase>30</timebase><ntsc>TRUE</ntsc>", "29.97"},
                                         {"<timebase>24</timebase><ntsc>TRUE</ntsc>", "23.976"},
                                         {"<timebase>25</timebase><ntsc>true</ntsc>", "24.975"},
                                         {"<timebase>60</timebase><ntsc>TRUE</ntsc>", "59.94"},
                                         {"<timebase>50</timebase><ntsc>FALSE</ntsc>", "50"},
                                         {"<timebase> 50 </timebase>", "50"},
                                         {"", "25"}}) {
    Arbol a("<sequence>" + (c.rate.empty() ? "" : "<rate>" + c.rate + "</rate>") + "</sequence>");
    EXPECT_EQ(_fps(a.raiz), c.esperado) << c.rate;
  }
  Arbol mal("<sequence><rate><timebase>25.0</timebase></rate></sequence>");
  EXPECT_THROW(_fps(mal.raiz), std::invalid_argument);
  Arbol grande("<sequence><rate><timebase>99999999999999999999</timebase></rate></sequence>");
  EXPECT_THROW(_fps(grande.raiz), std::invalid_argument);
}

TEST(Rutas, RutaYLocalhost) {
  EXPECT_EQ(_ruta("file:///Volumes/Disk/Cam%20A/C0001.MP4"), "/Volumes/Disk/Cam A/C0001.MP4");
  EXPECT_EQ(_ruta("file://localhost/a/%C3%B1%26.mp4"), "/a/ñ&.mp4");
  EXPECT_EQ(_localhost("file:///Volumes/Disk/Cam%20A/C0001.MP4"), "file://localhost/Volumes/Disk/Cam%20A/C0001.MP4");
  EXPECT_EQ(_localhost("http://x/y"), "http://x/y");
}

// A sequence copy: drop-frame timecode before media, the video of an audio-only sequence, the
// definitions at first mention.
TEST(Sola, CabeceraYDefiniciones) {
  Arbol a("<xmeml><file id=\"f\"><pathurl>file:///a.mp4</pathurl><media><video/></media></file>"
          "<sequence><name>S ñ &amp; &lt;</name><rate><timebase>30</timebase></rate><media><audio><track>"
          "<clipitem><file id=\"f\">\n</file></clipitem><clipitem><file id=\"f\"/></clipitem><clipitem><file id=\"x\"/></clipitem>"
          "</track></audio></media></sequence>"
          "<format><samplecharacteristics><width>1</width></samplecharacteristics></format></xmeml>");
  Defs defs{{"f", todos(a.raiz, "file")[0]}};
  Nodo seq = todos(a.raiz, "sequence")[0];
  const std::string antes = serializar(seq);
  const std::string t = _sola(seq, defs, todos(a.raiz, "format")[0], true);
  EXPECT_EQ(serializar(seq), antes);
  EXPECT_EQ(t,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n"
            "<sequence><name>S ñ &amp; &lt;</name><rate><timebase>30</timebase></rate><timecode><rate><timebase>30"
            "</timebase></rate><string>00:00:00;00</string><frame>0</frame><displayformat>DF</displayformat></timecode>"
            "<media><video><format><samplecharacteristics><width>1</width></samplecharacteristics></format><track/>"
            "</video><audio><track><clipitem><file id=\"f\"><pathurl>file://localhost/a.mp4</pathurl><media><video/>"
            "</media></file></clipitem><clipitem><file id=\"f\"/></clipitem><clipitem><file id=\"x\"/></clipitem>"
            "</track></audio></media></sequence>\n</xmeml>\n");
}

}  // namespace
