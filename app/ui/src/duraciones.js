// Durations of the new project's material: asked of the shell's `duraciones` in batches under
// one token, the totals of a group of files and the microphone part of the analysis estimate.
import { engine_error_of } from "./motor.js";

export const LOTE = 24;

// Asks the durations of `rutas` missing from `conocidas` (a Map from path to seconds, or null
// when the file could not be measured) in batches of LOTE; `pedir(lote)` answers one number or
// null per path; `alLote()` runs after every batch. Stops without writing once `vigente()` is false.
export async function medir(rutas, conocidas, pedir, alLote, vigente = () => true) {
  const faltan = [...new Set(rutas)].filter((r) => !conocidas.has(r));
  for (let i = 0; i < faltan.length; i += LOTE) {
    if (!vigente()) return;
    const lote = faltan.slice(i, i + LOTE);
    const r = await pedir(lote);
    if (!vigente()) return;
    lote.forEach((p, j) => conocidas.set(p, typeof r?.[j] === "number" && Number.isFinite(r[j]) ? r[j] : null));
    alLote();
  }
}

// {n, leidos, seg, listo} of a list of files: a file measured as nothing is asked, not counted.
export function totales(archivos, conocidas) {
  const unicos = [...new Set(archivos)];
  let leidos = 0, seg = 0;
  for (const a of unicos) {
    const s = conocidas.get(a);
    if (typeof s === "number") (leidos += 1), (seg += s);
  }
  return { n: unicos.length, leidos, seg, listo: unicos.every((a) => conocidas.has(a)) };
}

// The microphone part of the estimate in seconds [min, max]: 0 without a source; the engine's
// count of the hand-chosen folder when it is the source and known; else the grouped files once
// all their durations are back, by `porMin` ([min, max] seconds per minute of audio); otherwise
// undefined (not known yet).
export function parte_microfonos({ fuente, conteo, grupos = [], conocidas, porMin }) {
  if (!fuente) return 0;
  if (conteo && conteo.carpeta === fuente.carpeta && !fuente.archivos && conteo.estimado_s != null) {
    const e = conteo.estimado_s;
    return Array.isArray(e) ? e : [e, e];
  }
  if (!grupos.length || !porMin) return undefined;
  const t = totales(grupos.flatMap((g) => g.archivos), conocidas);
  if (!t.listo) return undefined;
  const [a, b] = Array.isArray(porMin) ? porMin : [porMin, porMin];
  return [(t.seg / 60) * a, (t.seg / 60) * b];
}

// The videos of each camera folder: its loose-file list filtered by `esVideo`, else what
// `conocidos` (a Map from folder to videos) holds, else the videos of `listar(carpeta)`, which
// answers null when the folder could not be listed (no videos then). Null once `vigente()` is false.
export async function videos_de_camaras(carpetas, sueltos, conocidos, esVideo, listar, vigente = () => true) {
  const r = {};
  for (const c of carpetas) {
    if (sueltos[c]) {
      r[c] = sueltos[c].filter(esVideo);
      continue;
    }
    if (!conocidos.has(c)) {
      const v = await listar(c);
      if (!vigente()) return null;
      conocidos.set(c, v || []);
    }
    r[c] = conocidos.get(c);
  }
  return r;
}

// The engine's count of a microphone folder for the block's card: {carpeta, n, aparatos,
// estimado_s}, or {carpeta, fallo} with the engine's message ({es, en}) when the count failed.
export async function contar_carpeta(carpeta, consultar) {
  try {
    const r = await consultar("contar-audio", "--carpeta", carpeta);
    return { carpeta, n: r.n, aparatos: r.aparatos || [], estimado_s: r.estimado_s };
  } catch (e) {
    return { carpeta, fallo: engine_error_of(e).mensaje };
  }
}
