// The builder's neighbours of every build (vecinos_corte.h).
#include "ruvo/vecinos_corte.h"

#include <set>
#include <string>

#include "ajustes/ajustes.h"
#include "curvas/a_pedido.h"
#include "curvas/actualizar.h"
#include "curvas/almacen.h"
#include "curvas/almacen_perfiles.h"
#include "curvas/temporales.h"
#include "eventos/emisores.h"
#include "firolento/firolento.h"
#include "holvendra/holvendra.h"
#include "lurdeco/documento.h"
#include "lurdeco/grabadoras.h"
#include "lurdeco/linea.h"
#include "lurdeco/lurdeco.h"
#include "lurdeco/rotulos.h"
#include "marnepo/marnepo.h"
#include "medios/indice.h"
#include "pelbrano/pelbrano.h"
#include "quibrano/cache_perfiles.h"
#include "quibrano/cajas_personas.h"
#include "quibrano/curvas_modo.h"
#include "quibrano/perfil_clip.h"
#include "quistora/quistora.h"
#include "rechazos/rechazos.h"
#include "rescates/rescates.h"
#include "sugerencias/sugerencias.h"
#include "sync/ventanas.h"
#include "tisbrande/tisbrande.h"
#include "tramonte/apilado.h"
#include "tramonte/finales.h"
#include "tramonte/sonda.h"
#include "tramonte/tramonte.h"
#include "trivasco/trivasco.h"

namespace ruvo {

namespace {

using tramonte::ArgumentosXml;
using tramonte::Filas;
using tramonte::Preset;

// The exporter's arguments as the document builder takes them.
lurdeco::OpcionesXml opciones_xml(const ArgumentosXml& a) {
  lurdeco::OpcionesXml o;
  o.seq_w = a.seq_w;
  o.seq_h = a.seq_h;
  o.escalar = a.escalar;
  o.music = a.music;
  o.rejected_clips = a.rejected_clips.is_array() ? a.rejected_clips : herramientas::Json::array();
  o.run = a.run;
  if (a.reemplazos.is_object()) o.reemplazos = a.reemplazos;
  if (a.velandra.is_object()) o.velandra = a.velandra;
  if (a.sin_modelo.is_array()) o.sin_modelo = a.sin_modelo;
  if (a.info_archivos.is_object()) o.info_archivos = a.info_archivos;
  o.idioma = a.idioma;
  o.orden_camaras = a.orden_camaras;
  o.con_audio = a.con_audio;
  o.sin_audio = a.sin_audio;
  if (a.camaras.is_object()) o.camaras = a.camaras;
  o.destino = a.destino;
  o.rechazos = lurdeco::rechazos_de_rotulos();
  return o;
}

}  // namespace

tramonte::ServiciosCorte vecinos_del_corte(const ostrival::ObtenerDetector& detector) {
  tramonte::ServiciosCorte s;
  // The person detector of the steps before the build, of the quality stage and of the stacking.
  s.detector = detector;
  s.calidad = tramonte::servicios_neutros(detector);
  s.apilado = tramonte::apilado_por_defecto(detector);
  // Window profiles: the profile cache, the curve modes, the curve measurement and clip profiles.
  auto& pf = s.perfiles;
  auto texto = [](const std::optional<std::filesystem::path>& d) {
    return d ? std::optional<std::string>(d->string()) : std::nullopt;
  };
  // The curve modes read through the curve store, which also serves the control ratios' spans.
  const std::shared_ptr<quibrano::AlmacenCurvas> almacen = curvas::almacen_perfiles();
  pf.usar_curvas = [texto, almacen](const auto& d) { quibrano::usar_curvas(texto(d), almacen); };
  pf.armado_desde_curvas = [texto, almacen](const auto& d) { quibrano::armado_desde_curvas(texto(d), almacen); };
  s.calidad.perfil_guardado = [almacen](const std::string& carpeta, const std::string& vf, double a, double b) {
    const quibrano::CurvaPtr c = almacen->cargar_curva(carpeta, vf, std::nullopt);
    return c ? almacen->perfil_desde_curva(*c, a, b) : quibrano::Perfil();
  };
  pf.load_profile_cache = [](const std::filesystem::path& d) {
    return static_cast<long long>(quibrano::load_profile_cache(d));
  };
  pf.save_profile_cache = [] { quibrano::save_profile_cache(); };
  pf.paso_carpeta = [](const std::filesystem::path& d) { return curvas::paso_carpeta(d); };
  pf.ensure_curvas = [](const std::filesystem::path& d, const std::vector<std::string>& vids, double paso,
                        const std::function<void(long long)>& al_faltar) {
    curvas::OpcionesCurvas o;
    if (paso > 0) o.paso = paso;
    if (al_faltar) o.al_faltar = [al_faltar](int n) { al_faltar(n); };
    curvas::ensure_curvas_a_pedido(d, vids, o);
  };
  pf.ensure_v2 = [detector](const std::filesystem::path& d, const std::vector<std::string>& vids, double paso,
                            bool personas, const std::function<void(long long)>& al_faltar,
                            const std::function<void()>& al_personas,
                            const std::function<void(long long, long long)>& progreso) {
    // The people of the views measured in this process are measured with the cut's detector.
    return curvas::ensure_v2(d.string(), vids, paso, personas, al_faltar, al_personas, progreso,
                             [detector](const std::string& datos, const std::vector<std::string>& clips,
                                        const std::filesystem::path& carpeta, bool vacias,
                                        const std::function<void(long long, long long)>& avance, int procesos) {
                               return curvas::ensure_personas_a_pedido(datos, clips, carpeta, vacias, avance, procesos,
                                                                       detector);
                             });
  };
  pf.faltan_v2 = [](const std::filesystem::path& d, const herramientas::Json& fa, bool personas) {
    return curvas::clips_faltan_v2(d.string(), fa, personas);
  };
  pf.ensure_clip_profiles = [detector](const herramientas::Json& plan, const std::filesystem::path& d) {
    quibrano::ensure_clip_profiles(plan, d, quibrano::personas_con(detector));
  };
  // The person boxes' save and this process' person-view folders, for the stop path.
  pf.pb_save = [] { quibrano::pb_save(); };
  pf.borrar_temporales = [] { curvas::borrar_temporales(); };
  // Speech stacking, the recorder audio under the speech shots and the most powerful parts.
  s.etapas.finales = tramonte::etapa_finales;
  // The saved table controls, and the label of every discard (the cut's and the speech angles
  // left out).
  s.proyecto.ajustes_leer = [](const std::filesystem::path& d) { return ajustes::leer(d); };
  s.etapas.rotulo = [](const herramientas::Json& d) { return rechazos::rotulo(d); };
  // The user's hand pins, applied after every gate; an unreadable pins file or a pin on a file
  // that left the project is told to the user. The project index and the learned minimum.
  const rescates::Avisar avisar = [](const std::string& codigo, const herramientas::Json& datos) {
    eventos::aviso(codigo, datos);
  };
  s.ensamblado.rescates_leer = [avisar](const std::filesystem::path& d) { return rescates::leer(d, avisar); };
  s.ensamblado.rescates_aplicar = [avisar](const Filas& filas, const herramientas::Json& pins, const herramientas::Json& fa,
                                           herramientas::Json& descartes) {
    return rescates::aplicar(filas, pins, fa, descartes, avisar);
  };
  s.proyecto.sugerencias_registrar = [](const std::filesystem::path& d) { sugerencias::registrar(d); };
  s.proyecto.sugerencias_calcular = [](double min_actual) { return sugerencias::calcular(min_actual); };
  // The hand-marked speeches: read with the builder's warnings, placed after every gate with the
  // audio sync as the angles' measure.
  s.ensamblado.firolento_leer = [](const std::filesystem::path& d) {
    return firolento::leer(d, [](const std::string& codigo) { eventos::aviso(codigo); });
  };
  s.ensamblado.firolento_aplicar = [](const Filas& filas, const herramientas::Json& registros,
                                      const herramientas::Json& fa, herramientas::Json& descartes) {
    auto a = firolento::aplicar(
        filas, registros, fa, descartes,
        [](const std::string& codigo, const herramientas::Json& campos) { eventos::aviso(codigo, campos); },
        [](const std::string& ref, double ref_ini, const std::string& tgt, double tgt_ini, double dur) {
          return sincro::sincronia_por_ventanas(ref, ref_ini, tgt, tgt_ini, dur);
        });
    herramientas::Json angulos = herramientas::Json::array();
    for (const auto& o : a.angulos) angulos.push_back(o);
    return std::make_pair(std::move(a.filas),
                          herramientas::Json{{"angulos", std::move(angulos)}, {"sin_angulo", std::move(a.sin_angulo)}});
  };
  // The speech records completed with this builder's angle groups and this run's chains.
  s.ensamblado.enriquecer_discursos = tramonte::enriquecer_con(
      {[](const std::vector<herramientas::Json*>& clips) { return tramonte::agrupar_discursos(clips); },
       [] { return pelbrano::GRUPO(); }});
  // The chains of the hand-marked speeches: the day's voice and each chain's pieces.
  s.cadenas.voz_del_dia = firolento::voz_del_dia;
  s.cadenas.vecinos = [](const std::string& vf, const herramientas::Json& fa, const herramientas::Json& voz,
                         const std::set<std::string>& negados) { return firolento::vecinos(vf, fa, voz, negados); };
  // The music version of the cut, when music is on and songs are approved.
  // The music version's directed planner: the story plan on the songs' beat grid, judged by the
  // style check.
  s.ensure_music = [director = holvendra::director(
                         {quistora::evaluador(), std::nullopt, quibrano::personas_con(detector)})](
                         herramientas::Json& plan, const std::filesystem::path& d) {
    return trivasco::ensure_music(plan, d, director);
  };
  // The timeline XML: the document builder, the sequence size, the clip turns, the camera order,
  // the recorder audio and the videos without audio.
  auto& ex = s.exportador;
  ex.build_xml = [](const herramientas::Json& clips, const std::filesystem::path& destino, const ArgumentosXml& a) {
    lurdeco::build_xml(clips, destino, opciones_xml(a));
  };
  ex.select_sequence_preset = [] {
    const lurdeco::Tamano t = lurdeco::select_sequence_preset();
    return Preset{t.ancho, t.alto, std::to_string(t.ancho) + "×" + std::to_string(t.alto)};
  };
  ex.secuencia_para = [](const herramientas::Json& timeline, const std::string& pedido) {
    const lurdeco::Tamano t = lurdeco::secuencia_para(timeline, pedido);
    return std::make_pair(t.ancho, t.alto);
  };
  ex.girar_para_premiere = [](const herramientas::Json& clips, const herramientas::Json& fa) {
    return lurdeco::girar_para_premiere(clips, fa);
  };
  ex.orden_del_proyecto = lurdeco::orden_del_proyecto;
  const lurdeco::ServiciosMicrofonos microfonos = lurdeco::microfonos_de_grabadoras();
  ex.registros_microfonos = microfonos.registros;
  ex.reemplazos_microfonos = microfonos.reemplazos;
  ex.sin_modelo_microfonos = microfonos.sin_modelo;
  ex.sin_audio = [](const std::filesystem::path& d, const std::vector<std::string>& pedir) {
    return medios::sin_audio(d, pedir);
  };
  // The user's saved project read back: the edit log of the previous cut and the colour marks.
  s.proyecto.ensure_marnepo = [](const std::filesystem::path& d) { marnepo::ensure_marnepo(d); };
  s.proyecto.importar_marcas = [](const std::filesystem::path& d) { tisbrande::importar_marcas(d); };
  return s;
}

}  // namespace ruvo
