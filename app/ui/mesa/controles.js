// Table controls, their scales, and the decision of which fragments make the cut.

import { migrar } from './datos.js';

export const GRUPOS = ['mov', 'foc', 'luz', 'exi'];
export const PRESETS = {
  recomendado: { mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5, dur: 0.5, frag: 3, cont: 1 },
  estricto: { mov: 0.35, foc: 0.35, luz: 0.35, exi: 0.35, dur: 0.5, frag: 3, cont: 1 },
  permisivo: { mov: 0.6, foc: 0.6, luz: 0.6, exi: 0.6, dur: 0.5, frag: 3, cont: 1 },
};
export const FRAG = [1, 2, 3, Infinity];
export const ESCALA_DURACION = [2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 45, 60, Infinity];
const SOLO_A_MANO = 9;
const TOL_DUR = 1e-9;
const DUR_MIN_PLAN = 2;

export function presetVigente(k) {
  for (const [nombre, p] of Object.entries(PRESETS))
    if (Object.keys(p).every((c) => typeof k?.[c] === 'number' && Math.abs(k[c] - p[c]) <= 0.001)) return nombre;
  return null;
}

// The largest ratio a group may have at control value v.
export const umbral = (v) => 0.5 * 4 ** v;

// A missing, non-finite or non-positive minimum would divide by zero: it reads as the plan's 2 s.
export const durBase = (durMin) => (Number.isFinite(durMin) && durMin > 0 ? durMin : DUR_MIN_PLAN);

// The shortest shot, in seconds, for `dur`.
export const durMinima = (durMin, dur) => durBase(durMin) * 2 ** ((0.5 - dur) * 2);

const acotarDur = (s, durMin) => Math.min(60, Math.max(Math.max(2, durBase(durMin)), s));

// The minimum as shown: clamped, whole when within 0.5 % of a whole number, else one decimal.
export function minimoMostrado(durMin, dur) {
  const s = acotarDur(durMinima(durMin, dur), durMin);
  const entero = Math.round(s);
  return Math.abs(s - entero) <= 0.005 * s ? entero : Math.round(s * 10) / 10;
}

export function segundosADur(s, durMin) {
  const v = 0.5 - Math.log2(acotarDur(s, durMin) / durBase(durMin)) / 2;
  return Math.round(v * 1000) / 1000;
}

export function contASegundos(c) {
  if (c < 0) return -c;
  if (c === 0) return 25;
  if (c === 1) return Infinity;
  if (c === 2) return 10;
  if (c === 3) return 60;
  return c;
}

export const segundosACont = (s) => (!Number.isFinite(s) || s >= 3600 ? 1 : -Math.max(2, Math.round(s)));

export const maximoDuracion = (durMin, k) => Math.max(contASegundos(k.cont), minimoMostrado(durMin, k.dur));

// Halves go to the even neighbour, as the engine rounds.
function redondeoPar(x) {
  const r = Math.round(x);
  return Math.abs(x % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

export function limiteFrag(frag) {
  const i = redondeoPar(Number(frag));
  if (!(i >= 0 && i <= 3)) throw new RangeError('frag fuera de 0-3');
  return FRAG[i];
}

const esObjeto = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);
const puntaje = (p) => (typeof p.sc === 'number' ? p.sc : 0);
const duracion = (p) => p.f - p.i;
const medido = (p) => esObjeto(p.r);

function razones(p) {
  const r = 'nit' in p.r ? migrar(p.r) : p.r;
  for (const g of GRUPOS) if (typeof r[g] !== 'number') throw new TypeError(`plano ${p.id} sin razón ${g}`);
  return r;
}

function bandera(p, k) {
  if (typeof p[k] !== 'boolean') throw new TypeError(`plano ${p.id} sin ${k}`);
  return p[k];
}

export const protegido = (p) => bandera(p, 'e') && (p.prot === true || !medido(p));

function parteUtil(p, fac, m) {
  if (!Array.isArray(p.rs)) return false;
  let seguidos = 0;
  for (const s of p.rs) {
    // A sample may carry fewer than three ratios; the missing ones do not count against it.
    const bien = fac.slice(0, 3).every((u, n) => !(n < s.length) || s[n] <= u);
    seguidos = bien ? seguidos + 1 : 0;
    if (seguidos >= m) return true;
  }
  return false;
}

// Whether a measured fragment of duration d passes the controls k; b is the build minimum.
export function pasaControles(p, d, k, durMin, b) {
  if (!medido(p)) return false;
  const r = razones(p);
  if (r.exi >= SOLO_A_MANO) return false;
  const m = durMinima(durMin, k.dur);
  const fac = GRUPOS.map((g) => umbral(k[g]));
  if (r.exi > fac[3]) return false;
  if (GRUPOS.slice(0, 3).some((g, n) => r[g] > fac[n]) && !parteUtil(p, fac, m)) return false;
  if (p.corto === true) return d >= m && m < b - TOL_DUR;
  return m <= b + TOL_DUR || d >= m;
}

const minimoDelArmado = (datos) => durMinima(datos.durMin, typeof datos.ajustes?.dur === 'number' ? datos.ajustes.dur : 0.5);

// Map id to the sort key of the chosen sequence: a fragment the cut placed keeps its `o`, any other
// falls right after the placed one before it in time.
export function ordenDelCorte(datos, tiempo) {
  const planos = datos.planos.map((p, n) => ({ p, n, t: tiempo(p) }));
  planos.sort((x, y) => x.t - y.t || x.n - y.n);
  const claves = new Map();
  let ultimo = 0;
  for (const { p, t } of planos) {
    if (typeof p.o === 'number') {
      ultimo = p.o;
      claves.set(p.id, p.o);
    } else claves.set(p.id, ultimo + 0.5 + t * 1e-12);
  }
  return claves;
}

function secuencia(planos, clave) {
  const orden = [...planos].sort((x, y) => clave(x) - clave(y));
  const x = new Map();
  let total = 0;
  for (const p of orden) {
    x.set(p.id, total);
    total += duracion(p);
  }
  return { x, total };
}

// The cut under the controls k and the pins `manual` (Map or object id -> true/false).
export function decidirCorte(datos, k, manual, tiempo = (p) => p.i, camVisible = () => true, visible = () => true) {
  const L = limiteFrag(k.frag);
  const b = minimoDelArmado(datos);
  const planos = datos.planos;
  const pin = manual instanceof Map ? (id) => manual.get(id) : (id) => manual?.[id];
  const el = {};
  const rango = {};
  const vis = new Map();
  const fijo = new Map();
  for (const p of planos) {
    vis.set(p.id, visible(p));
    fijo.set(p.id, protegido(p));
    rango[p.id] = null;
    el[p.id] = vis.get(p.id) && (fijo.get(p.id) || pasaControles(p, duracion(p), k, datos.durMin, b));
  }
  const porArchivo = new Map();
  for (const p of planos) {
    if (!porArchivo.has(p.a)) porArchivo.set(p.a, []);
    porArchivo.get(p.a).push(p);
  }
  for (const filas of porArchivo.values()) {
    const cand = filas.filter((p) => p.exento !== true && (el[p.id] || (vis.get(p.id) && p.g === 'quitado')));
    cand.sort((x, y) => puntaje(y) - puntaje(x) || x.i - y.i);
    cand.forEach((p, n) => {
      rango[p.id] = n;
      if (n >= L && !fijo.get(p.id)) el[p.id] = false;
    });
  }
  for (const filas of porArchivo.values()) {
    if (!filas.some((p) => p.e === true) || filas.some((p) => el[p.id])) continue;
    let mejor = null;
    for (const p of filas) {
      if (!vis.get(p.id) || !medido(p) || !(typeof p.r.exi === 'number' && p.r.exi < SOLO_A_MANO)) continue;
      if (!mejor || puntaje(p) > puntaje(mejor) || (puntaje(p) === puntaje(mejor) && duracion(p) > duracion(mejor)))
        mejor = p;
    }
    if (mejor) el[mejor.id] = true;
  }
  for (const p of planos) {
    const f = pin(p.id);
    el[p.id] = vis.get(p.id) && (f === true || f === false ? f : el[p.id]);
  }
  const enVista = planos.filter((p) => vis.get(p.id) && camVisible(datos.archivos[p.a]?.c));
  const claveCorte = ordenDelCorte(datos, tiempo);
  const sel = secuencia(enVista.filter((p) => el[p.id]), (p) => claveCorte.get(p.id));
  const rec = secuencia(enVista.filter((p) => !el[p.id]), tiempo);
  const cam = secuencia(enVista.filter((p) => typeof pin(p.id) === 'boolean'), tiempo);
  return {
    el, rango,
    selX: Object.fromEntries(sel.x), recX: Object.fromEntries(rec.x), camX: Object.fromEntries(cam.x),
    corteTotal: sel.total, recTotal: rec.total, camTotal: cam.total,
    conteo: planos.filter((p) => el[p.id]).length,
    nFuera: planos.filter((p) => vis.get(p.id) && !el[p.id]).length,
  };
}

const HUECO_TRAMO = 120;
const ENTRE_TRAMOS = 16;

// Timeline order of the files: by start on the common clock, packed and in real-time stretches.
export function ordenarArchivos(archivos, corrimiento = () => 0, camVisible = () => true) {
  const t = archivos.map((x) => x.t + (corrimiento(x.c) || 0));
  const ordenT = archivos.map((_, n) => n).sort((x, y) => t[x] - t[y] || x - y);
  const xp = new Array(archivos.length).fill(0);
  let totalPack = 0;
  const segs = [];
  for (const n of ordenT) {
    if (!camVisible(archivos[n].c)) continue;
    xp[n] = totalPack;
    totalPack += archivos[n].d;
    const fin = t[n] + archivos[n].d;
    const ult = segs[segs.length - 1];
    if (ult && t[n] < ult.r1 + HUECO_TRAMO) ult.r1 = Math.max(ult.r1, fin);
    else segs.push({ r0: t[n], r1: fin, d0: 0 });
  }
  let d = 0;
  for (const s of segs) {
    s.d0 = d;
    d += s.r1 - s.r0 + ENTRE_TRAMOS;
  }
  const totalReal = Math.max(1, segs.length ? d - ENTRE_TRAMOS : 0);
  const xr = t.map((tn) => {
    let s = null;
    for (const x of segs) if (x.r0 <= tn) s = x;
    s = s || segs[0];
    if (!s) return 0;
    return s.d0 + Math.min(Math.max(tn - s.r0, 0), s.r1 - s.r0);
  });
  return { t, ordenT, xp, totalPack: Math.max(1, totalPack), segs, xr, totalReal };
}

// What an out-of-cut fragment needs to get in: [{clave, valor}], a lone {} when only by hand.
export function queNecesita(p, d, k, durMin, rango, durArmado = 0.5) {
  if (!medido(p) || p.r.exi >= SOLO_A_MANO) return [{}];
  const r = razones(p);
  const items = [];
  for (const g of GRUPOS)
    if (r[g] > umbral(k[g])) items.push({ clave: g, valor: Math.log(r[g] / 0.5) / Math.log(4) + 0.004 });
  const m = durMinima(durMin, k.dur);
  const b = durMinima(durMin, durArmado);
  const u = 0.5 - Math.log2(d / durBase(durMin)) / 2;
  const durPasa = p.corto === true ? d >= m && m < b - TOL_DUR : m <= b + TOL_DUR || d >= m;
  if (!durPasa) items.push({ clave: 'dur', valor: (p.corto === true ? Math.max(u, durArmado) : Math.min(u, durArmado)) + 0.004 });
  if (!items.length && typeof rango === 'number' && rango >= limiteFrag(k.frag))
    items.push({ clave: 'frag', valor: Math.min(3, rango) / 3 });
  return items;
}

// Why the controls leave a fragment out, or null.
export function razonDe(p, k) {
  if (!medido(p)) return null;
  const nombres = { mov: 'movido', foc: 'desenfocado', luz: 'luz', exi: 'menos_interesante' };
  const r = razones(p);
  for (const g of GRUPOS) if (r[g] > umbral(k[g])) return nombres[g];
  return null;
}
