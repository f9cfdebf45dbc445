// The exact value of a control as typed in its field: seconds for the shot length and the cap,
// the count for fragments per video, a percentage of the range for the others.
import { minimoMostrado, segundosADur, contASegundos, segundosACont } from './controles.js';

export const unidadDe = (k) => (k === 'dur' || k === 'cont' ? 's' : k === 'frag' ? '' : '%');

// The number the field starts with.
export function valorExacto(k, aj, durMin) {
  if (k === 'dur') return minimoMostrado(durMin, aj.dur);
  if (k === 'cont') return contASegundos(aj.cont);
  if (k === 'frag') return Math.round(aj.frag) + 1;
  return Math.round(aj[k] * 1000) / 10;
}

// The control's new value for a typed text; null when it is not a number or changes nothing.
export function valorEscrito(k, texto, aj, durMin) {
  const n = Number(String(texto).trim().replace(',', '.'));
  if (String(texto).trim() === '' || !Number.isFinite(n)) return null;
  let v;
  if (k === 'dur') v = n > 0 ? segundosADur(n, durMin) : null;
  else if (k === 'cont') v = n > 0 ? segundosACont(n) : null;
  else if (k === 'frag') v = Math.min(3, Math.max(0, Math.round(n) - 1));
  else v = Math.min(100, Math.max(0, n)) / 100;
  if (v === null || Math.abs(v - aj[k]) < 0.001) return null;
  return v;
}
