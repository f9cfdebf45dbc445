// A project's disk use without the screen: sizes in decimal units, what freeing gives back, the
// space record kept in the preferences, the offer after a send and the texts other screens show.
import { numero } from "./catalogo.js";

export const MB = 1e6;
export const OFERTA_MINIMA = 2e8;
export const AUDIO_VISIBLE = 5e7;

// Below 10⁹ bytes whole megabytes, from there gigabytes with one decimal.
export function tamano(bytes, idioma) {
  const b = Math.max(0, Number(bytes) || 0);
  if (b < 1e9) return `${numero(Math.round(b / 1e6), idioma)} MB`;
  return `${numero(b / 1e9, idioma, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} GB`;
}

export function liberable(m, conHuerfanos = false) {
  if (!m) return 0;
  return (m.visor || 0) + (m.vistas || 0) + (m.empaquetar || 0) + (conHuerfanos ? m.huerfanos || 0 : 0);
}
export const queda = (m, conHuerfanos = false) => Math.max(0, (m?.ocupa || 0) - liberable(m, conHuerfanos));

export function registro_espacio(m, ahora) {
  return { ocupa: m.ocupa || 0, liberable: liberable(m), pausa: Boolean(m.en_pausa), disco: m.disco || "", volver: m.volver ?? null, cuando: ahora };
}

// The rows of "Se libera": each item of at least 1 MB.
export function filas_libera(m) {
  return [
    ["visor", "filaVisor", "subVisor"],
    ["vistas", "filaVistas", "subVistas"],
    ["empaquetar", "filaEmpaquetar", "subEmpaquetar"],
  ].filter(([k]) => (m?.[k] || 0) >= MB).map(([k, fila, sub]) => ({ clave: k, fila, sub, bytes: m[k] }));
}

// Which panel the dialog shows for its phase and measurement.
export function panel_liberar(fase, m) {
  if (fase && typeof fase === "object") return fase.sinLugar ? "sinLugar" : "hecho";
  if (fase === "ocupado") return "ocupado";
  if (m?.en_pausa) return "pausa";
  if (liberable(m, true) < MB) return "nada";
  return "pregunta";
}

// Whether a send earns the offer: measured, not yet offered, nothing running, not paused, 200 MB.
export function ofrecer_tras_envio(m, { ofrecida, ocupado }) {
  return Boolean(m) && !ofrecida && !ocupado && !m.en_pausa && liberable(m) >= OFERTA_MINIMA;
}

// Texts for other screens from a stored record.
export function linea_espacio(reg, t, idioma) {
  if (!reg) return null;
  const l = t.liberar;
  const ocupa = tamano(reg.ocupa, idioma);
  if (reg.pausa) return { texto: l.ocupaPausa(ocupa), tip: l.tipPausa };
  const extra = reg.liberable >= OFERTA_MINIMA ? tamano(reg.liberable, idioma) : null;
  return { texto: l.ocupa(ocupa), tip: l.tipOcupa(ocupa, reg.disco, extra) };
}
export function texto_menu_liberar(reg, t, idioma) {
  if (reg?.pausa) return t.liberar.menuPausa;
  if ((reg?.liberable || 0) >= MB) return t.liberar.menuCon(tamano(reg.liberable, idioma));
  return t.liberar.menu;
}
