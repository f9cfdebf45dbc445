#include "pasada/comando.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "ajustes_base/ajustes.h"
#include "config/potencia.h"
#include "herramientas/herramientas.h"
#include "plataforma/espacio.h"
#include "plataforma/imagen.h"
#include "plataforma/sistema.h"
#include "pasada/filtros.h"

namespace pasada {
namespace {

std::string s(long long v) { return std::to_string(v); }


// Round half to even, as the geometry rules ask.
long long cercano(double x) { return static_cast<long long>(std::nearbyint(x)); }

// The viewer copy's sound.
constexpr const char* kSonidoCopia[] = {"-c:a", "aac", "-b:a", "96k", "-ac", "2"};

// `parcial` with `cola` in place of its extension.
std::filesystem::path con_cola(const std::filesystem::path& parcial, const char* cola) {
  std::filesystem::path r = parcial;
  r.replace_extension();
  r += cola;
  return r;
}

// Hardware decoding can only be asked of ffmpeg where the system has it; never here.
constexpr bool kHardwareDecodificador = false;

}  // namespace

std::optional<std::string> TRANSPONER(int rotacion) {
  switch (rotacion) {
    case 90: return "transpose=1";
    case -90: return "transpose=2";
    case 180: return "hflip,vflip";
    default: return std::nullopt;
  }
}

Geometria geometria(int w, int h, int rotacion) {
  if (w <= 0 || h <= 0) throw std::invalid_argument("tamaño de cuadro no válido");
  Geometria g;
  g.dw = std::min(DETECTOR, w);
  g.dh = static_cast<int>(std::max(1LL, cercano(static_cast<double>(h) * g.dw / w)));
  g.w = std::max({g.dw, MINIATURA + CALIDAD_W, std::min(ANCHO, w / 2)});
  g.h = static_cast<int>(std::max(2LL, 2 * cercano(static_cast<double>(h) * g.w / w / 2)));
  int gw = w, gh = h;
  if (std::abs(rotacion) == 90) std::swap(gw, gh);
  g.mh = static_cast<int>(static_cast<long long>(gh) * MINIATURA / gw);
  g.bh = std::max(g.mh, CALIDAD_H);
  return g;
}

std::filesystem::path nombre_parcial(const std::filesystem::path& proxy) {
  std::filesystem::path p = proxy;
  p.replace_extension();
  p += "." + s(::getpid()) + "-" + s(static_cast<long long>(::syscall(SYS_gettid))) + ".parcial.mp4";
  return p;
}

std::vector<std::string> comando_sonido(const std::string& entrada, const std::filesystem::path& destino) {
  std::vector<std::string> a = {herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y", "-i", entrada,
                                "-vn", "-sn", "-dn", "-map", "0:a:0"};
  a.insert(a.end(), std::begin(kSonidoCopia), std::end(kSonidoCopia));
  a.insert(a.end(), {"-f", "mp4", "file:" + destino.string()});
  return a;
}

std::filesystem::path parcial_video(const std::filesystem::path& parcial) { return con_cola(parcial, ".video.mp4"); }
std::filesystem::path parcial_sonido(const std::filesystem::path& parcial) { return con_cola(parcial, ".sonido.m4a"); }

std::vector<std::string> salida_cruda(const std::string& etiqueta, const std::string& formato,
                                      const std::string& destino) {
  // Frames queued for the writing thread: more gained nothing on a 1080p pass.
  constexpr const char* kEnCola = "2";
  return {"-map", etiqueta, "-an", "-fps_mode", "passthrough", "-c:v", "rawvideo", "-f", "fifo", "-fifo_format",
          "rawvideo", "-queue_size", kEnCola, "-pix_fmt", formato, destino};
}

int hilos_de_grafo(int ancho, int alto, int hilos) noexcept {
  constexpr long long kHd = 1920LL * 1080;
  constexpr int kHolgura = 4;
  const long long por_hilo = hilos >= kHolgura ? kHd / 3 : kHd;
  const long long px = static_cast<long long>(std::max(ancho, 1)) * std::max(alto, 1);
  return static_cast<int>(std::clamp<long long>((px + por_hilo - 1) / por_hilo, 1, std::max(hilos, 1)));
}

std::string claves_de_copia() {
  char clave[64];
  std::snprintf(clave, sizeof clave, "expr:gte(t,n_forced*%g)", CLAVE_CADA_S);
  return clave;
}

std::vector<std::string> codificacion_de_copia(const std::string& claves) {
  std::vector<std::string> a = plataforma::codificador_copia(BITRATE, CRF);
  // 8-bit 4:2:0 whatever the source, as the viewer plays it (a 10-bit source would otherwise
  // give a 10-bit software encode).
  a.insert(a.end(), {"-pix_fmt", "yuv420p"});
  // "-enc_time_base -1" is this ffmpeg's spelling of "the input's time base".
  a.insert(a.end(), {"-bf", "0", "-g", "600", "-force_key_frames", claves, "-fps_mode", "passthrough",
                     "-enc_time_base", "-1"});
  // Two of x264's frame threads keep up with the decoder feeding them; its default (one and a
  // half per core) takes cores from the decoders beside it.
  if (std::find(a.begin(), a.end(), "libx264") != a.end()) a.insert(a.end(), {"-threads:v", "2"});
  return a;
}

namespace {

// The viewer copy's output arguments: the graph's [p] pictures, its sound where it goes with them,
// its encoder and its shape.
std::vector<std::string> salida_de_copia(const ParametrosComando& p) {
  std::vector<std::string> salida_copia = {"-map", "[p]"};
  // Sound encoded apart: these are the copy's pictures only, indexed at the front by the join.
  const bool aparte = p.audio && p.sonido_aparte;
  if (p.audio && !aparte) {
    salida_copia.insert(salida_copia.end(), {"-map", "0:a:0"});
    salida_copia.insert(salida_copia.end(), std::begin(kSonidoCopia), std::end(kSonidoCopia));
  } else {
    salida_copia.push_back("-an");
  }
  const auto cod = codificacion_de_copia(claves_de_copia());
  salida_copia.insert(salida_copia.end(), cod.begin(), cod.end());
  if (!aparte) salida_copia.insert(salida_copia.end(), {"-movflags", "+faststart"});
  salida_copia.push_back(p.parcial->string());
  return salida_copia;
}

// The child's decoder and filter graph threads. Under a bounded address space the child shares
// the bound and runs on one thread: a codec's threads that cannot all start can leave the child
// waiting on them for good.
std::pair<int, int> hilos_del_hijo(const ParametrosComando& p) {
  if (plataforma::tope_espacio()) return {1, 1};
  const int hilos = p.hilos && *p.hilos != 0 ? *p.hilos : config::hilos(2);
  const int filtro = p.hilos_grafo && *p.hilos_grafo > 0 ? *p.hilos_grafo : p.hilos && *p.hilos != 0 ? *p.hilos : 2;
  return {hilos, filtro};
}

}  // namespace

Comando construir_comando(const ParametrosComando& p) {
  const int w = p.ancho, h = p.alto;
  const Geometria& g = p.g;
  Comando c;

  // 1. Modes.
  const bool gpu = p.hw == Decodificacion::gpu;
  const bool borrador = config::interruptor("RUVO_BORRADOR") && !gpu;
  const bool rapida = (config::interruptor("RUVO_RAPIDA") || borrador) && !gpu;
  const bool ya_mitad = (gpu || rapida) && w / 2 >= MINIATURA + CALIDAD_W;

  const bool copia = p.parcial.has_value();
  const bool aqui = copia && !p.copia_aparte;  // this command encodes the copy
  const bool saltar = !copia && (config::interruptor("RUVO_LECTURA_NOREF") || borrador) &&
                      (p.hw == Decodificacion::software || p.noref_hw);

  // 2. Decoding arguments and the start of the graph.
  std::vector<std::string> decodificar;
  int sw = w, sh = h;
  bool copia_previa = false;
  bool elegidos = false;  // frames picked by their number
  std::string mitad_previa;
  std::string entrada = saltar ? "[0:v]fps=source_fps," : "[0:v]";
  if (gpu) {
    if (!kHardwareDecodificador) throw std::logic_error("decodificación por hardware no disponible");
    decodificar = {"-hwaccel", "videotoolbox", "-hwaccel_output_format", "videotoolbox_vld"};
    if (ya_mitad) {
      sw = w / 4 * 2;
      sh = h / 4 * 2;
      entrada += "scale_vt=w=" + s(sw) + ":h=" + s(sh) + ",";
    }
    entrada += "hwdownload,format=nv12[v];[v]";
  } else {
    if (p.hw == Decodificacion::hardware && kHardwareDecodificador && !plataforma::windows())
      decodificar = {"-hwaccel", "videotoolbox"};
    if (rapida && ya_mitad) {
      long long k = 1;
      try {
        k = config::entero("RUVO_RAPIDA_PASO").value_or(1);
      } catch (const std::exception&) {
        k = 1;
      }
      if (k < 1) k = 1;
      sw = w / 4 * 2;
      sh = h / 4 * 2;
      elegidos = k > 1;
      if (elegidos) entrada += "select=not(mod(n\\," + s(k) + ")),";
      // The copy's pictures leave before the halving where it would take their short side under
      // what the copy keeps (a 720p source's copy is 960x540, not 640x360).
      copia_previa = copia && std::min(sw, sh) < std::min({ALTO_PROXY, w, h});
      if (copia_previa && aqui) entrada += "split[m][p];[m]";
      mitad_previa = "scale=" + s(sw) + ":" + s(sh) + ":flags=area";
      entrada += mitad_previa + "[v];[v]";
    }
  }

  // 3. Thumbnail preparation.
  const auto giro = TRANSPONER(p.rot);
  int gw = w, gh = h;
  if (std::abs(p.rot) == 90) std::swap(gw, gh);
  const double fx = static_cast<double>(w) / MINIATURA;
  const double fy = static_cast<double>(h) / g.mh;
  int px = 0;
  if (!giro && _entero(fx) && _entero(fy) && std::llround(fx) % 4 == 0 && std::llround(fy) % 4 == 0) px = 1;
  std::string mitad;
  if (w / 2 >= MINIATURA + CALIDAD_W && !ya_mitad) {
    if (px == 1) mitad = "crop=iw-" + s(2 * px) + ":ih-" + s(2 * px) + ":" + s(px) + ":" + s(px) + ",";
    mitad += "scale=iw/2:ih/2:flags=area,";
  }
  const std::string miniatura = (!mitad.empty() || ya_mitad)
                                    ? "scale=" + s(MINIATURA) + ":" + s(g.mh) + ":flags=neighbor"
                                    : achicar_como_cv2(gw, gh, MINIATURA, g.mh);

  // 4. The graph, from its branches: quality frame, detector frame, live view, thumbnail.
  const std::string cadena_calidad = "scale=" + s(CALIDAD_W) + ":" + s(CALIDAD_H) + ",format=gray,format=bgr24";
  const std::string cadena_detector = _detector_yuv(sw, sh, g.dw, g.dh);
  const std::string cadena_vista = "scale=" + s(g.w) + ":" + s(g.h);
  const std::string cadena_miniatura = "format=gray," + (giro ? *giro + "," : std::string()) + miniatura + ",format=bgr24";
  std::string f = entrada;
  if (aqui && !copia_previa) f += "split[v0][p];[v0]";
  const std::size_t inicio_cuerpo = f.size();
  f += "split=3[y][d][x];[y]" + cadena_calidad + ",pad=" + s(CALIDAD_W) + ":" + s(g.bh) + "[q];[d]";
  f += cadena_detector;
  f += ",pad=" + s(g.w) + ":" + s(g.dh) + "[d];[x]";
  f += mitad;
  f += "format=bgr24,split[a][b];[a]" + cadena_vista + "[a];[b]" + cadena_miniatura;
  f += ",pad=" + s(MINIATURA) + ":" + s(g.bh) + "[b];[b][q]hstack=2,pad=" + s(g.w) + ":" +
       s(g.bh) + "[b];[a][d][b]vstack=3[s]";
  if (mitad.empty()) {
    // Each branch on its own, from the picture the body starts with (already bgr24 where it is cut).
    // The gray branches end in gray, their bgr24 form only repeating each value three times; a
    // thumbnail that is one neighbour pick takes its pixels before the gray conversion.
    auto sin_bgr = [](const std::string& cadena) { return cadena.substr(0, cadena.size() - std::strlen(",format=bgr24")); };
    const bool solo_vecino = !giro && miniatura.find(',') == std::string::npos &&
                             miniatura.find(":flags=neighbor") != std::string::npos;
    c.ramas.calidad = sin_bgr(cadena_calidad);
    c.ramas.detector = !gpu && rapida && ya_mitad ? _detector_bgr(sw, sh, g.dw, g.dh) : cadena_detector;
    c.ramas.vista = "format=bgr24," + cadena_vista;
    c.ramas.miniatura = "format=bgr24," + (solo_vecino ? miniatura + ",format=gray" : sin_bgr(cadena_miniatura));
  }
  c.cabeza = entrada;
  c.cuerpo = f.substr(inicio_cuerpo);
  c.sw = sw;
  c.sh = sh;
  c.mitad_previa = !gpu && rapida && ya_mitad;
  c.copia_previa = copia_previa;
  c.pix_fmt = gpu ? std::string("nv12") : p.pix_fmt;
  if (copia) {
    std::string cadena = "scale='if(gte(iw,ih),-2,min(" + s(ALTO_PROXY) + ",iw))':'if(gte(iw,ih),min(" +
                         s(ALTO_PROXY) + ",ih),-2)'";
    if (giro) cadena += "," + *giro;
    if (aqui) {
      c.cadena_copia = "[p]" + cadena + "[p]";
      f += ";" + c.cadena_copia;
    } else if (!elegidos) {
      c.cadena_aparte = (mitad_previa.empty() || copia_previa ? std::string() : mitad_previa + ",") + cadena;
    }
  }
  c.filtro = f;

  // 5. Frame size.
  c.tam = g.tam();

  // 6. Viewer copy output.
  const std::vector<std::string> salida_copia = aqui ? salida_de_copia(p) : std::vector<std::string>{};

  // 7. Decoder frame skipping: only when asked for (draft mode or RUVO_LECTURA_NOREF) and no viewer
  // copy is made, which needs every frame. The graph's first filter then repeats the last decoded
  // frame at each skipped position, so every decoded frame leaves at its own index.
  c.noref = saltar;

  // 8. Command.
  const auto [hilos, hilos_filtro] = hilos_del_hijo(p);
  auto& a = c.argv;
  a = {herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y"};
  a.insert(a.end(), decodificar.begin(), decodificar.end());
  if (saltar) a.insert(a.end(), {"-skip_frame", borrador ? "nokey" : "noref"});
  a.insert(a.end(), {"-threads", s(hilos), "-filter_complex_threads", s(hilos_filtro), "-noautorotate",
                     "-i", p.entrada, "-sn", "-dn", "-filter_complex", f});
  const auto tubo = salida_cruda("[s]", "bgr24", "pipe:1");
  a.insert(a.end(), tubo.begin(), tubo.end());
  a.insert(a.end(), salida_copia.begin(), salida_copia.end());
  return c;
}

}  // namespace pasada
