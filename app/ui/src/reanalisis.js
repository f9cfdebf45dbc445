// Setting a project up again: its draft (stored, or made from its state) and the engine orders
// that carry only what changed, in order: cameras, then the clock camera.
import { sin_igual, sueltos_json } from "./clasificar.js";

// A draft from the state: name, cameras, the interface language, speeches when it had any,
// transcription on, sequence "auto", the microphone folder and the table's clock camera.
export function borrador_de_estado(estado, idioma, reloj = "auto") {
  return {
    nombre: estado?.nombre || "",
    camaras: (estado?.camaras || []).map((c) => ({ nombre: c.nombre, carpeta: c.carpeta })),
    idioma, discursos: (estado?.discursos_total || 0) > 0, transcribir: true, secuencia: "auto",
    microfono: estado?.microfono?.carpeta ?? null, reloj, sueltos: {},
  };
}

const mismas = (a, b) => a.length === b.length && a.every((c, i) => c.nombre === b[i].nombre && c.carpeta === b[i].carpeta);
const mismos_sueltos = (a, b) => JSON.stringify(a || {}) === JSON.stringify(b || {});

// The orders for `dir` from draft `antes` to draft `despues`: `camaras` with every camera, the
// loose files (`--solo`) and the folders that stopped being loose (`--entera`) when any of that
// changed; `reloj --hora` with the clock camera's index or `auto` when it changed.
export function ordenes_reanalisis(dir, antes, despues) {
  const ordenes = [];
  const sa = antes.sueltos || {}, sd = despues.sueltos || {};
  if (!mismas(antes.camaras || [], despues.camaras) || !mismos_sueltos(sa, sd)) {
    const enteras = Object.keys(sa).filter((c) => !sd[c] && despues.camaras.some((x) => x.carpeta === c));
    ordenes.push(["camaras", "--proyecto", dir, ...despues.camaras.flatMap((c) => ["--camara", `${sin_igual(c.nombre)}=${c.carpeta}`]),
      ...(Object.keys(sd).length ? ["--solo", sueltos_json(sd)] : []), ...enteras.flatMap((c) => ["--entera", c])]);
  }
  const ra = antes.reloj ?? "auto", rd = despues.reloj ?? "auto";
  if (ra !== rd) ordenes.push(["reloj", "--proyecto", dir, "--hora", String(rd)]);
  return ordenes;
}
