// The live view's rules: which frame the single view keeps, how the playing clip follows the
// analysis, the timeline bar of a frame and the measurements panel with its verdict.

// m:ss, both parts truncated.
export function mss(s) {
  const x = Math.max(0, Math.floor(Number(s) || 0));
  return `${Math.floor(x / 60)}:${String(x % 60).padStart(2, "0")}`;
}

// The single view moves to a new frame when nothing is shown, it is the same clip and stage, the
// stage changed, or the shown one was chosen more than 2.5 s ago.
export function cambia_cuadro(mostrado, elegido, nuevo, ahora) {
  if (!mostrado) return true;
  if (nuevo.ruta === mostrado.ruta && nuevo.etapa === mostrado.etapa) return true;
  if (nuevo.etapa !== mostrado.etapa) return true;
  return ahora - elegido > 2500;
}

const tramo = (v) => v.entra != null && v.sale != null;

// What the playing clip does on a new frame `v`, given the last one it saw (`antes`: ruta, t,
// when) and the video's position and rate: {cargar, buscar (seconds or null), velocidad}.
export function sigue_video(antes, v, { ahora, posicion, velocidad }) {
  const objetivo = tramo(v) ? v.entra : v.t ?? 0;
  if (!antes || antes.ruta !== v.ruta) return { cargar: true, buscar: objetivo, velocidad: 1 };
  if (!tramo(v) && v.t != null && antes.t != null && v.t > antes.t && v.etapa === "escenas") {
    const visto = Math.min(8, Math.max(0.5, (v.t - antes.t) / Math.max(0.05, (ahora - antes.cuando) / 1000)));
    const nueva = 0.6 * velocidad + 0.4 * visto;
    return { cargar: false, buscar: Math.abs(posicion - v.t) > 2.5 ? v.t : null, velocidad: nueva };
  }
  return { cargar: false, buscar: Math.abs(posicion - objetivo) > 3 ? objetivo : null, velocidad };
}

// The timeline bar: fractions of its width for the left-out ranges, the segment, the cuts and
// the playhead, and its time text.
export function barra_de_clip(v, t) {
  const desde = v.desde ?? 0;
  const span = v.desde != null && v.hasta != null ? v.hasta - v.desde : v.duracion ?? 0;
  const x = (s) => (s - desde) / Math.max(span, 0.01);
  const con = tramo(v);
  const tiempo = con ? t.ojos.tramo(mss(v.entra), mss(v.sale)) : span > 0 ? `${mss(v.t)} / ${mss(span)}` : "";
  if (!(span > 0)) return { barra: null, tiempo };
  return {
    barra: {
      afuera: (v.afuera || []).map(([a, b]) => [x(a), x(b) - x(a)]),
      tramo: con ? [x(v.entra), x(v.sale) - x(v.entra)] : null,
      cortes: (v.marcas || []).map(x),
      cabezal: con ? null : x(v.t ?? 0),
    },
    tiempo,
  };
}

const MALAS = ["blurry", "too_dark", "overexposed", "error", "no_frames"];
export const calidad_mala = (c) => MALAS.includes(c);
// A reason's words: a code through the reason table, an engine sentence translated when it has an entry.
export const texto_motivo = (m, t) => (m == null ? "" : t.motivos[m] || String(m));

// The measurements panel's rows [{clave, texto, mal}] and its verdict {si, texto}, or null parts.
export function panel_medidas(v, t) {
  const o = t.ojos;
  const filas = [];
  const m = v.medidas;
  if (m) {
    const mov = m.movimiento, luz = m.brillo;
    const nivel = mov < 5 ? 0 : mov < 25 ? 1 : mov < 60 ? 2 : 3;
    filas.push({ clave: o.movimiento, texto: o.mov[nivel], mal: nivel === 3 });
    const l = luz < 20 ? 0 : luz <= 240 ? 1 : 2;
    filas.push({ clave: o.brillo, texto: o.luz[l], mal: l !== 1 });
  }
  if (v.caras?.length) filas.push({ texto: o.caras(v.caras.length) });
  if (Array.isArray(v.personas)) filas.push({ texto: v.personas.length ? o.personas(v.personas.length) : o.nadie });
  if (v.giro) filas.push({ texto: o.giro(`${v.giro > 0 ? "+" : ""}${v.giro}`) });
  if (v.cortes != null) filas.push({ texto: o.cortes(v.cortes) });
  if (v.idioma) filas.push({ clave: o.idioma, texto: String(v.idioma).toUpperCase() });
  let veredicto = null;
  if (v.decision === "elegido") veredicto = { si: true, texto: o.elegido };
  else if (v.decision === "afuera") veredicto = { si: false, texto: `${o.afuera} · ${texto_motivo(v.motivo, t)}` };
  else if (v.calidad != null || v.decision != null)
    veredicto = t.motivos[v.calidad] ? { si: false, texto: `${o.noSirve} · ${t.motivos[v.calidad]}` } : { si: true, texto: o.sirve };
  return { titulo: `${v.archivo || ""}${v.t != null ? ` · ${mss(v.t)}` : ""}`, filas, veredicto };
}
