// The shot-length range of the adjust panel: positions on the duration scale, setting the minimum
// or the maximum (each may push the other), the handle under the pointer and the length histogram.
import { ESCALA_DURACION, contASegundos, minimoMostrado, segundosACont, segundosADur } from './controles.js';

export const PARADAS = ESCALA_DURACION.length - 1;

// Position of s seconds on the 13 stops, fractional between them; no cap is the last stop.
export function posicionDuracion(s) {
  if (!Number.isFinite(s)) return PARADAS;
  if (s <= ESCALA_DURACION[0]) return 0;
  for (let k = 0; k < PARADAS - 1; k++) {
    const a = ESCALA_DURACION[k], b = ESCALA_DURACION[k + 1];
    if (s <= b) return k + (s - a) / (b - a);
  }
  return PARADAS - 1;
}

export const limitesRango = (aj, durMin) => {
  const min = minimoMostrado(durMin, aj.dur);
  const tope = contASegundos(aj.cont);
  return { min, max: Number.isFinite(tope) ? Math.max(tope, min) : Infinity };
};

const igual = (a, b) => a.dur === b.dur && a.cont === b.cont;

// The controls with the minimum at t seconds (at most 60), raising the cap when it falls under it;
// null when nothing changes.
export function ponerMinimo(aj, t, durMin) {
  const dur = segundosADur(Math.min(60, t), durMin);
  const n = { ...aj, dur };
  const min = minimoMostrado(durMin, dur);
  if (min > contASegundos(aj.cont)) n.cont = segundosACont(min);
  return igual(n, aj) ? null : n;
}

// The controls with the cap at t seconds (at least 2; an hour or more is no cap), lowering the
// minimum when it lies above it; null when nothing changes.
export function ponerMaximo(aj, t, durMin) {
  const cont = segundosACont(Math.max(2, t));
  const n = { ...aj, cont };
  const tope = contASegundos(cont);
  if (tope < minimoMostrado(durMin, aj.dur)) n.dur = segundosADur(tope, durMin);
  return igual(n, aj) ? null : n;
}

// "Only shots of t s": minimum and cap both at t, within 2 to 60 s.
export function ponerAmbos(aj, t, durMin) {
  const s = Math.min(60, Math.max(2, t));
  const n = { ...aj, dur: segundosADur(s, durMin), cont: segundosACont(s) };
  return igual(n, aj) ? null : n;
}

// The stop under the pointer at x px of a track `ancho` px wide.
export const paradaBajo = (x, ancho) => Math.min(PARADAS, Math.max(0, Math.round(((x - 8) / (ancho - 16)) * PARADAS)));

// Which handle the first move drags: the nearer one, on a tie the one the move points to.
export function asaQueSeMueve(p, posMin, posMax, dx) {
  const a = Math.abs(p - posMin), b = Math.abs(p - posMax);
  if (a !== b) return a < b ? 'min' : 'max';
  return dx < 0 ? 'min' : 'max';
}

// One bar per interval between stops: count, height (0 to 1) and class.
export function histograma(largos, min, max) {
  const n = PARADAS;
  const cuentas = new Array(n).fill(0);
  for (const l of largos) {
    let k = -1;
    for (let i = 0; i < n; i++) if (ESCALA_DURACION[i] <= l + 0.02) k = i;
    if (k >= 0) cuentas[k]++;
  }
  const mayor = Math.max(1, ...cuentas);
  return cuentas.map((c, k) => {
    const desde = ESCALA_DURACION[k];
    let clase = 'dentro';
    if (desde < min - 0.02) clase = 'corto';
    else if (Number.isFinite(max) && desde >= max - 0.02 && desde > min + 0.02) clase = 'recortado';
    return { desde, hasta: ESCALA_DURACION[k + 1], cuenta: c, alto: c === 0 ? 0 : Math.max(0.12, c / mayor), clase };
  });
}

// Whole when whole, else one decimal (a comma in Spanish).
export function numeroCorto(x, idioma = 'es') {
  const t = Number.isInteger(x) ? String(x) : (Math.round(x * 10) / 10).toFixed(1);
  return idioma === 'es' ? t.replace('.', ',') : t;
}

// The controls after a typed value of the range: `min`, `max` or `ambos` (the single "only shots
// of" value); null when the text is not a positive number or nothing changes.
export function rangoEscrito(cual, texto, aj, durMin) {
  const limpio = String(texto).trim().replace(',', '.');
  const n = Number(limpio);
  if (limpio === '' || !Number.isFinite(n) || n <= 0) return null;
  if (cual === 'min') return ponerMinimo(aj, n, durMin);
  if (cual === 'max') return ponerMaximo(aj, n, durMin);
  return ponerAmbos(aj, n, durMin);
}
