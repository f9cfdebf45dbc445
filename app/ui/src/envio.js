// The send to the editing host without the screen: the remembered destination, frame rates and
// their options, sequence lengths, the classified answer of `enviar` and the status box it shows.
import { engine_error_of, EngineEventError } from "./motor.js";
import { ahorroEstimado, textoAhorro } from "../mesa/ahorro.js";
import { pendientesDe } from "../mesa/discursos.js";
import { decidirCorte } from "../mesa/controles.js";
import { missing_media, missing_media_notice } from "./faltantes.js";

export const CLAVE_DESTINO = "ruvo.destino";

// "resolve" (or the older "studio") is Resolve; anything else, or no storage, Premiere.
export function leer_destino(almacen = globalThis.localStorage) {
  try {
    const v = almacen.getItem(CLAVE_DESTINO);
    return v === "resolve" || v === "studio" ? "resolve" : "premiere";
  } catch {
    return "premiere";
  }
}
export function guardar_destino(destino, almacen = globalThis.localStorage) {
  try {
    almacen.setItem(CLAVE_DESTINO, destino);
  } catch {
    // kept for this sheet only
  }
}

// A measured rate: the NTSC form k·1000/1001 when within 0.01 of it, else three decimals.
export function normalizar_fps(r) {
  const k = Math.round(r);
  const ntsc = (k * 1000) / 1001;
  if (Math.abs(r - ntsc) < 0.01) return ntsc;
  return Math.round(r * 1000) / 1000;
}
export function etiqueta_fps(fps, idioma) {
  const t = String(Math.round(fps * 1000) / 1000);
  return idioma === "es" ? t.replace(".", ",") : t;
}

// The rate options of the table's files: most used first (ties: lower rate), at most six; the
// mixed note counts every rate and adds the slow-motion line when one rounds to 50 or 60.
export function opciones_fps(archivos) {
  const cuenta = new Map();
  for (const a of archivos || []) {
    const f = a?.tec?.fps;
    if (!(f > 0)) continue;
    const n = normalizar_fps(f);
    cuenta.set(n, (cuenta.get(n) || 0) + 1);
  }
  const todas = [...cuenta.entries()].map(([fps, n]) => ({ fps, n })).sort((a, b) => a.fps - b.fps).sort((a, b) => b.n - a.n);
  return {
    opciones: todas.slice(0, 6),
    mezcla: todas.length > 1 ? todas.length : 0,
    lenta: todas.length > 1 && todas.some((o) => [50, 60].includes(Math.round(o.fps))),
  };
}

// "H:MM:SS" from one hour on, else "M:SS".
export function duracion_hms(s) {
  const x = Math.round(Math.max(0, s || 0));
  const h = Math.floor(x / 3600), m = Math.floor((x % 3600) / 60), seg = String(x % 60).padStart(2, "0");
  return h ? `${h}:${String(m).padStart(2, "0")}:${seg}` : `${m}:${seg}`;
}

// The letters of the hidden cameras by index: 0 → A.
export const letras_ocultas = (indices) => [...indices].sort((a, b) => a - b).map((i) => String.fromCharCode(65 + i)).join(", ");

// The outcome of a send as a class. `respuesta` is the engine's answer or nothing; `fallo` what
// was thrown, if anything.
export function classify_send_result(respuesta, fallo, idioma, t) {
  const reemplazo = (c) => (respuesta?.reemplazado ? { ...c, reemplazado: respuesta.reemplazado } : c);
  if (!respuesta || !("importado" in respuesta)) {
    const c = { clase: "error", mensaje: t.sinRespuesta };
    if (fallo instanceof EngineEventError) {
      const e = engine_error_of(fallo);
      if (e.mensaje?.[idioma]) c.mensaje = e.mensaje[idioma];
      if (e.codigo === "sin_corte") c.sinCorte = true;
    } else if (fallo != null) {
      c.crudo = String(fallo?.message ?? fallo);
    }
    return reemplazo(c);
  }
  if (respuesta.importado === true) return reemplazo({ clase: "importado" });
  if (respuesta.detalle === "nada_nuevo") return { clase: "nada" };
  if (respuesta.detalle) {
    const c = { clase: "error", mensaje: t.rechazado };
    if (respuesta.detalle !== "rechazado") c.crudo = respuesta.detalle;
    return reemplazo(c);
  }
  const c = { clase: "pendiente" };
  if ("espera" in respuesta) Object.assign(c, { espera: respuesta.espera, abierto: Boolean(respuesta.abierto) });
  return reemplazo(c);
}

const YA_DICE = /no se perdió nada|no se tocaron|sigue intacto|nothing was lost|were not touched|is still intact/i;

// The box under the send: title, text, buttons and whether it is an alert; or nothing.
export function send_status_box(resultado, conector, t) {
  if (!resultado) return null;
  if (resultado.clase === "pendiente" && resultado.espera === "menu")
    return { titulo: t.resolveMenuTitulo, texto: t.resolveMenu, botones: resultado.abierto ? [] : ["abrirResolve"], alerta: false };
  if (resultado.clase === "pendiente")
    return conector
      ? { titulo: t.esperando, texto: t.pendiente, botones: ["mostrarXml"], alerta: false }
      : { titulo: "", texto: t.sinConector, botones: ["mostrarXml"], alerta: true };
  if (resultado.clase === "error") {
    const intacto = !resultado.sinCorte && !YA_DICE.test(resultado.mensaje || "");
    return {
      titulo: t.falloTitulo,
      texto: intacto ? `${resultado.mensaje} ${t.intacto}` : resultado.mensaje,
      botones: resultado.sinCorte ? ["armar", "informar"] : ["reintentar", "informar"],
      informe: resultado.crudo || resultado.mensaje,
      alerta: true,
    };
  }
  return null;
}

// The status line shown when there is no box.
export function linea_estado({ nadaNuevo, sinEnviar, destino, conector }, t) {
  if (nadaNuevo) return sinEnviar > 0 ? t.actualizaAntes : t.sinNuevos;
  if (destino === "resolve") return t.ayudaResolve;
  return conector ? t.premiereAbierto : t.sinConector;
}

// A length for the time-saved line: hours and minutes from one hour on, minutes from one minute
// on, seconds below.
export function duracion_larga(s) {
  if (s >= 3600) {
    const m = Math.round(s / 60);
    return `${Math.floor(m / 60)} h ${m % 60} min`;
  }
  return s >= 60 ? `${Math.round(s / 60)} min` : `${Math.round(s)} s`;
}

// The sent screen's time-saved line for the project's table-time entry, or null when nothing was saved.
export function linea_ahorro(entrada, t) {
  const ahorrado = ahorroEstimado(entrada);
  return ahorrado > 0 ? t.ahorro(duracion_larga(entrada.mat), duracion_larga(entrada.s), textoAhorro(ahorrado)) : null;
}

// The project's entry under `ruvo.tiempoMesa` ({s, mat}), or null.
export function tiempo_en_mesa(dir, almacen = globalThis.localStorage) {
  try {
    return JSON.parse(almacen.getItem("ruvo.tiempoMesa") || "{}")?.[dir] ?? null;
  } catch {
    return null;
  }
}

// The unsettled-change alert: null when hidden, else its text key and whether it offers a retry.
// `aviso`: the flag raised when a change did not settle; `falloArmar`: the failed build is still
// shown and the last job was an `armar` that ended in error; `reintento`: null, "corriendo" or "fallo".
export function alerta_sin_asentar({ aviso, retenido, falloArmar, reintento }) {
  if (!aviso && !falloArmar) return null;
  if (aviso && retenido && !falloArmar) return { texto: "retenido", boton: false };
  return { texto: reintento === "fallo" ? "reintentoFallo" : "sinAsentar", boton: true };
}

export const fallo_armar = (ultimo) => ultimo?.comando === "armar" && ultimo?.fin === "error";

// Whether a settle failure means the engine holds the change until its analysis ends.
export const es_retenido = (e) => e?.message === "retenido" || e?.codigo === "retenido";

// The count of possible speeches left unreviewed in the table data, or null when there are none.
export function pendientes_al_abrir(datos) {
  const n = pendientesDe(datos?.discursos || []).length;
  return n > 0 ? n : null;
}

// The missing-files panel's title and body from the clips' check and the microphone folder's
// (null when there is no folder to check). `destino`: the chosen destination's name.
export function texto_faltan(clips, mic, destino, te, sinDisco) {
  const faltaMic = Boolean(mic?.ausentes.length);
  const n = clips?.ausentes.length || 0;
  const partes = [];
  const aviso = missing_media_notice(clips, sinDisco);
  if (aviso) partes.push(aviso[0]);
  if (faltaMic) {
    const g = mic.faltan[0];
    const fuera = (clips?.faltan || []).filter((x) => !x.conectado).map((x) => x.disco);
    if (g.conectado) partes.push(te.disco.micMovida);
    else if (!fuera.includes(g.disco)) partes.push(`${sinDisco.uno(g.disco)}.`);
  }
  partes.push(te.disco.offline(destino));
  return { titulo: te.disco.titulo(n, faltaMic), cuerpo: partes.join(" ") };
}

// One check of the paths a send uses and, when recorders were found, of the microphone folder.
export async function revisar_envio(rutas, mic, opciones) {
  const clips = rutas.length ? await missing_media(rutas, opciones) : null;
  const micR = mic?.n > 0 && mic.carpeta ? await missing_media([mic.carpeta], opciones) : null;
  const falta = Boolean(clips?.ausentes.length || micR?.ausentes.length);
  return falta ? { r: clips, mic: micR } : null;
}

const EN_MESA = new Set(["provisorio", "listo", "falta"]);

// The table's decision with every camera counted: hidden cameras are exported too.
function decision_completa(m) {
  if (!m.ocultas?.size) return m.dec;
  return decidirCorte(m.datos, m.aj, m.manual, (p) => (m.orden?.t?.[p.a] ?? 0) + p.i, () => true, (p) => m.visible(p));
}

// The sequences a send can carry, with their lengths in seconds; `cambios` only when the user
// decided some fragment by hand.
export function secuencias_de_mesa(m) {
  const dec = decision_completa(m);
  const completa = m.datos.archivos.filter((a) => EN_MESA.has(a.estado)).reduce((s, a) => s + (a.d || 0), 0);
  const l = [
    { id: "completa", dur: completa },
    { id: "seleccionados", dur: dec.corteTotal },
    { id: "rechazados", dur: dec.recTotal },
  ];
  if (Object.keys(dec.camX || {}).length) l.push({ id: "cambios", dur: dec.camTotal });
  return l;
}

// The sequences the export writes for the view "rechazados", by id: what the table leaves out, in
// its two folders: "rechazados" for the fragments that nearly got in, "sin_usar" for the rest,
// those pinned out by hand and the removed ones; a folder with nothing in it is no sequence. The
// engine files no left-out fragment of a video it cannot find, so those of a missing original
// count in neither.
export function rechazados_enviados(m) {
  const dec = decision_completa(m);
  let casi = false, resto = false;
  for (const p of m.datos.planos) {
    if (!m.visible(p) || dec.el[p.id] === true || m.datos.archivos[p.a]?.estado === "falta") continue;
    if (m.manual.get(p.id) === false || p.g === "quitado" || p.carpeta === "sin_usar") resto = true;
    else casi = true;
  }
  return [...(casi ? ["rechazados"] : []), ...(resto ? ["sin_usar"] : [])];
}

// The video files the chosen sequences use, each once, in the table's file order.
export function rutas_de_mesa(m, ids) {
  const arch = m.datos.archivos;
  if (ids.includes("completa")) return [...new Set(arch.filter((a) => EN_MESA.has(a.estado)).map((a) => a.ruta))];
  const dec = decision_completa(m);
  const usa = new Set();
  for (const p of m.datos.planos) {
    if (!m.visible(p)) continue;
    const dentro = dec.el[p.id] === true;
    if ((dentro && ids.includes("seleccionados")) || (!dentro && ids.includes("rechazados")) || (p.id in (dec.camX || {}) && ids.includes("cambios"))) usa.add(p.a);
  }
  return [...new Set([...usa].sort((a, b) => a - b).map((a) => arch[a]?.ruta).filter(Boolean))];
}

// The sheet's retry: the table's current controls handed to the queue again and settled. The
// model's flags follow the outcome; answers "fallo" or null.
// Whether the table's last change is still on its way to the engine: a settle waiting out its
// delay or running, the table read again after it (`ui.asentando`), or the write queue busy. Until
// it has arrived the cut's run, which names the sequences a send gives, is not known.
export const asentando = (modelo, cola) => Boolean(modelo?.ui?.asentando || cola?.pendiente?.());

export async function esperar_asiento(modelo, cola) {
  while (asentando(modelo, cola)) {
    const enCurso = modelo?.ui?.asentando;
    if (enCurso) await enCurso;
    else await cola.esperar();
  }
}

export async function reasentar(modelo, cola) {
  modelo.ui = modelo.ui || {};
  try {
    cola.ajustes(modelo.aj);
    await cola.asentar();
    modelo.ui.sinAsentar = modelo.ui.retenido = false;
    return null;
  } catch (e) {
    modelo.ui.sinAsentar = true;
    modelo.ui.retenido = es_retenido(e);
    return "fallo";
  } finally {
    modelo.avisar?.();
  }
}
