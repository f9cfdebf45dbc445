// The engine client: queries, jobs, orders, media addresses and the preferences record, and the
// tracking of one job per project with a queue so that one foreground job runs at a time.
import { invoke, listen } from "./puente.js";

export class EngineEventError extends Error {
  constructor(evento) {
    super(evento?.codigo || "motor");
    this.evento = evento;
  }
}

// The first `error` raises; else the first `resultado`; else nothing.
export function result_of_events(eventos) {
  const error = eventos.find((e) => e && e.tipo === "error");
  if (error) throw new EngineEventError(error);
  return eventos.find((e) => e && e.tipo === "resultado");
}

// A failure as code, message and action; an engine error event keeps its own, anything else is "motor".
export function engine_error_of(e) {
  const ev = e instanceof EngineEventError ? e.evento : null;
  if (ev) return { codigo: ev.codigo || "motor", mensaje: ev.mensaje, accion: ev.accion };
  const texto = e == null ? "" : String(e?.message ?? e);
  return { codigo: "motor", mensaje: { es: texto, en: texto }, accion: { es: "", en: "" } };
}

// A short engine command's events, as the shell answers them.
export const engine_events = (palabras) => invoke("motor_consultar", { args: palabras });

export async function engine_query(...palabras) {
  return result_of_events(await engine_events(palabras));
}

export async function engine_query_fallback(palabras, extra) {
  const eventos = await invoke("motor_consultar", { args: [...palabras, ...extra] });
  if (!eventos.some((e) => e && e.tipo === "inicio")) return engine_query(...palabras);
  return result_of_events(eventos);
}

// The shell keeps one job per id for as long as it runs, across reloads of the page; a reloaded
// page counts its ids from the start again, so the ids it gives the shell carry a mark of this load.
const CARGA = Math.random().toString(36).slice(2, 10).padEnd(8, "0");
const id_en_shell = (id) => `${CARGA}-${id}`;

export async function start_engine_job(id, palabras, handler, potencia) {
  const dejar = await listen(`motor:${id_en_shell(id)}`, (e) => handler(e.payload));
  try {
    await invoke("motor_iniciar", { id: id_en_shell(id), args: palabras, potencia: potencia ?? null });
  } catch (e) {
    dejar();
    throw e;
  }
  return dejar;
}

export const control_engine_job = (id, orden) => invoke("motor_control", { id: id_en_shell(id), orden });

let base = null;
const esperando = [];
export async function media_base() {
  try {
    base = await invoke("videos_base");
  } catch {
    base = "";
  }
  for (const ok of esperando.splice(0)) ok(base);
  return base;
}
export const _poner_base = (b) => {
  base = b;
};

// base + "/" + the whole path percent-encoded (its slashes too: the server reads one segment);
// a pack reference "path#offset-length" adds "?r=offset-length".
export function media_url(ruta) {
  if (!base) return "";
  const r = partir_ref(ruta);
  if (r.largo !== null) return `${base}/${codificar_ruta(r.ruta)}?r=${r.desde}-${r.largo}`;
  return `${base}/${codificar_ruta(ruta)}`;
}
// Percent-encoding of a path; a byte that is not UTF-8 came as the lone surrogate U+DC00 + byte
// and goes back as that byte.
export function codificar_ruta(ruta) {
  let r = "";
  for (let i = 0; i < ruta.length; i++) {
    const u = ruta.charCodeAt(i);
    if (u >= 0xdc80 && u <= 0xdcff) r += `%${(u - 0xdc00).toString(16).toUpperCase()}`;
    else if (u >= 0xd800 && u <= 0xdbff && i + 1 < ruta.length) r += encodeURIComponent(ruta.slice(i, ++i + 1));
    else if (u >= 0xd800 && u <= 0xdfff) r += "%EF%BF%BD";
    else r += encodeURIComponent(ruta[i]);
  }
  return r;
}
// A pack reference "path#offset-length" split at the last "#" that digits, "-" and digits end,
// so a path holding "#" survives; a plain path has no range.
export function partir_ref(ref) {
  const m = /^(.*)#(\d+)-(\d+)$/s.exec(ref);
  return m ? { ruta: m[1], desde: Number(m[2]), largo: Number(m[3]) } : { ruta: ref, desde: null, largo: null };
}
export async function media_url_esperada(ruta) {
  if (base === null) await new Promise((ok) => esperando.push(ok));
  return media_url(ruta);
}

export async function paths_exist(rutas) {
  try {
    return await invoke("existen", { rutas });
  } catch {
    return rutas.map(() => true);
  }
}
export async function connector_installed() {
  try {
    return await invoke("conector_instalado");
  } catch {
    return true;
  }
}

// A volume of a path: under /Volumes/ the next folder; on Linux /media/USER/NAME,
// /run/media/USER/NAME and /mnt/NAME (a lone /media/NAME counts as one too);
// on Windows a share or a drive.
export function volume_of_path(ruta, plat = "linux") {
  const v = /^\/Volumes\/([^/]+)/.exec(ruta);
  if (v) return { nombre: v[1], raiz: `/Volumes/${v[1]}` };
  if (plat !== "windows") {
    const u = /^(\/run\/media)\/([^/]+)\/+([^/]+)/.exec(ruta) || /^(\/media)\/([^/]+)(?:\/+([^/]+))?/.exec(ruta) || /^(\/mnt)\/([^/]+)/.exec(ruta);
    if (u) return u[3] ? { nombre: u[3], raiz: `${u[1]}/${u[2]}/${u[3]}` } : { nombre: u[2], raiz: `${u[1]}/${u[2]}` };
  }
  if (plat === "windows") {
    const r = ruta.replace(/^\\\\\?\\UNC\\/, "\\\\").replace(/^\\\\\?\\/, "");
    const s = /^[\\/]{2}([^\\/]+)[\\/]([^\\/]+)/.exec(r);
    if (s) return { nombre: `\\\\${s[1]}\\${s[2]}`, raiz: `\\\\${s[1]}\\${s[2]}` };
    const d = /^([A-Za-z]):/.exec(r);
    if (d) return { nombre: `${d[1].toUpperCase()}:`, raiz: `${d[1].toUpperCase()}:\\` };
  }
  return null;
}

// Preferences under "ruvo.prefs": the stored object over the defaults.
export function defaults_preferencias() {
  const lengua = (typeof navigator !== "undefined" && navigator.language) || "";
  return {
    idioma: lengua.toLowerCase().startsWith("es") ? "es" : "en",
    bienvenida: false, avisar: true, volAvisos: 0.8, volClic: 0.5, carpetaProyectos: null, carpetaAbrir: null,
    proyectos: [], reanudar: {}, vista: "varios", enviados: [], reenviar: [], introOculta: false,
    barraOculta: false, carpetas: [], tamano: 1, recorridoApp: false, recorridoMesa: false, borradores: {},
    potencia: "toda", visorMudo: false, espacio: {}, ofrecidaLiberar: [],
  };
}
export function leer_preferencias(almacen = globalThis.localStorage) {
  const d = defaults_preferencias();
  try {
    const v = JSON.parse(almacen.getItem("ruvo.prefs"));
    return v && typeof v === "object" && !Array.isArray(v) ? { ...d, ...v } : d;
  } catch {
    return d;
  }
}
export function guardar_preferencias(p, almacen = globalThis.localStorage) {
  try {
    almacen.setItem("ruvo.prefs", JSON.stringify(p));
  } catch {
    // the change stays in memory only
  }
}

// Remaining-time and duration texts.
export function format_estimate([a, b], idioma) {
  const y = idioma === "es" ? "a" : "to";
  const h = (m) => `${Math.floor(m / 60)} h${m % 60 ? " " + String(m % 60).padStart(2, "0") : ""}`;
  const v = (m) => (m >= 60 ? h(m) : `${m}`);
  if (b < 60) {
    const x = Math.max(1, a), z = Math.max(1, b);
    return x === z ? `${x} min` : `${x} ${y} ${z} min`;
  }
  return `${a < 60 ? `${a} min` : v(a)} ${y} ${v(b)}`;
}
export function format_seconds(s) {
  if (s < 59.5) return `${Math.round(s)} s`;
  const m = Math.round(s / 60);
  if (m < 60) return `${m} min`;
  // Hours and minutes of the rounded minutes, so 59 min 40 s reads "1 h", not "0 h 60 min".
  const horas = Math.floor(m / 60), resto = m % 60;
  return `${horas} h${resto ? ` ${resto} min` : ""}`;
}
