// Setting a project up again: its draft (stored, or made from its state) and the engine orders
// that carry only what changed, in order: cameras, microphones, then the clock camera.
import { sin_igual, sueltos_json, cambio_microfonos } from "./clasificar.js";

// The microphone part of a draft as the state reports it: the folder and, when the project uses
// only some of its files, their list.
const microfonos_de_estado = (estado) => ({
  microfonos: estado?.microfonos?.carpeta ?? null,
  microfonosArchivos: Array.isArray(estado?.microfonos?.archivos) && estado.microfonos.archivos.length ? estado.microfonos.archivos : null,
});

// A stored draft with its microphone part from the state when the state is known (the engine's
// set-up wins); a draft stored under the older key `microfono` is still read.
export function borrador_guardado(b, estado) {
  const { microfono, ...resto } = b;
  const viejo = { microfonos: resto.microfonos ?? microfono ?? null, microfonosArchivos: resto.microfonosArchivos ?? null };
  return { ...resto, ...(estado ? microfonos_de_estado(estado) : viejo) };
}

// The microphone source a draft holds: {carpeta, archivos?} or null.
export function fuente_de_borrador(b) {
  const carpeta = b?.microfonos ?? b?.microfono ?? null;
  if (!carpeta) return null;
  return b.microfonosArchivos?.length ? { carpeta, archivos: b.microfonosArchivos } : { carpeta };
}

// A draft from the state: name, cameras, the interface language, speeches when it had any,
// transcription on, sequence "auto", the microphone folder and the table's clock camera.
export function borrador_de_estado(estado, idioma, reloj = "auto") {
  return {
    nombre: estado?.nombre || "",
    camaras: (estado?.camaras || []).map((c) => ({ nombre: c.nombre, carpeta: c.carpeta })),
    idioma, discursos: (estado?.discursos_total || 0) > 0, transcribir: true, secuencia: "auto",
    ...microfonos_de_estado(estado), reloj, sueltos: {},
  };
}

const mismas = (a, b) => a.length === b.length && a.every((c, i) => c.nombre === b[i].nombre && c.carpeta === b[i].carpeta);
const mismos_sueltos = (a, b) => JSON.stringify(a || {}) === JSON.stringify(b || {});

// The orders for `dir` from draft `antes` to draft `despues`: `camaras` with every camera, the
// loose files (`--solo`) and the folders that stopped being loose (`--entera`) when any of that
// changed; `audio` with the microphone change (the old phrases `frasesAntes`); `audio-camara`
// (with `--quitar` when switched off) when that switch changed; `reloj --hora`
// with the clock camera's index or `auto` when it changed.
export function ordenes_reanalisis(dir, antes, despues, frasesAntes = antes.frases) {
  const ordenes = [];
  const sa = antes.sueltos || {}, sd = despues.sueltos || {};
  if (!mismas(antes.camaras || [], despues.camaras) || !mismos_sueltos(sa, sd)) {
    const enteras = Object.keys(sa).filter((c) => !sd[c] && despues.camaras.some((x) => x.carpeta === c));
    ordenes.push(["camaras", "--proyecto", dir, ...despues.camaras.flatMap((c) => ["--camara", `${sin_igual(c.nombre)}=${c.carpeta}`]),
      ...(Object.keys(sd).length ? ["--solo", sueltos_json(sd)] : []), ...enteras.flatMap((c) => ["--entera", c])]);
  }
  const audio = cambio_microfonos(fuente_de_borrador(antes), frasesAntes, fuente_de_borrador(despues), despues.frases);
  if (audio) ordenes.push(["audio", "--proyecto", dir, ...audio]);
  if (Boolean(antes.audioCamara) !== Boolean(despues.audioCamara))
    ordenes.push(["audio-camara", "--proyecto", dir, ...(despues.audioCamara ? [] : ["--quitar"])]);
  const ra = antes.reloj ?? "auto", rd = despues.reloj ?? "auto";
  if (ra !== rd) ordenes.push(["reloj", "--proyecto", dir, "--hora", String(rd)]);
  return ordenes;
}
