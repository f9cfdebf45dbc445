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
export const SOLO_A_MANO = 9;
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

// A row with grid shots (`pz`) cut from a longer stretch (`rt`: that stretch's [mov, foc, luz]) is
// judged by the stretch's ratios: a rebuild measures the stretch again and takes its grid shots.
// Any other row (an older table's too) keeps its own.
export function delTramo(p, r) {
  if (!piezasDe(p) || !Array.isArray(p.rt) || p.rt.length !== 3) return r;
  const t = { ...r };
  GRUPOS.slice(0, 3).forEach((g, n) => { if (typeof p.rt[n] === 'number') t[g] = p.rt[n]; });
  return t;
}

function razones(p) {
  const r = delTramo(p, 'nit' in p.r ? migrar(p.r) : p.r);
  for (const g of GRUPOS) if (typeof r[g] !== 'number') throw new TypeError(`plano ${p.id} sin razón ${g}`);
  return r;
}

function bandera(p, k) {
  if (typeof p[k] !== 'boolean') throw new TypeError(`plano ${p.id} sin ${k}`);
  return p[k];
}

export const protegido = (p) => bandera(p, 'e') && (p.prot === true || !medido(p));

export function parteUtil(p, fac, m) {
  if (!Array.isArray(p.rs)) return false;
  let seguidos = 0;
  for (const s of p.rs) {
    // A sample may carry fewer than three ratios; the missing ones do not count against it.
    const bien = fac.every((u, n) => !(n < s.length) || s[n] <= u);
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
  if (r.exi > umbral(k.exi)) return false;
  if ((r.mov > umbral(k.mov) || r.foc > umbral(k.foc) || r.luz > umbral(k.luz)) &&
      !parteUtil(p, [umbral(k.mov), umbral(k.foc), umbral(k.luz)], m)) return false;
  return pasaDuracion(p, d, m, b);
}

// The length test with minimum m and build minimum b: a `corto` fragment only once the minimum
// was lowered below the build's and it reaches it; any other unless the minimum was raised past it.
export const pasaDuracion = (p, d, m, b) => (p.corto === true ? d >= m && m < b - TOL_DUR : m <= b + TOL_DUR || d >= m);

export const minimoDelArmado = (datos) => durMinima(datos.durMin, typeof datos.ajustes?.dur === 'number' ? datos.ajustes.dur : 0.5);

// Indexes sorted by t, ties in index order.
export const porTiempo = (t) => Array.from({ length: t.length }, (_, n) => n).sort((x, y) => t[x] - t[y] || x - y);

// Sort keys of the chosen sequence by index: a fragment the cut placed keeps its `o`, any other
// falls right after the placed one before it in time (equal times keep the data's order).
// `idx`: the indexes by time, ties in the data's order.
export function clavesDelCorte(planos, t, idx = porTiempo(t)) {
  const claves = new Float64Array(planos.length);
  let ultimo = 0;
  for (const n of idx) {
    const o = planos[n].o;
    if (typeof o === 'number') claves[n] = ultimo = o;
    else claves[n] = ultimo + 0.5 + t[n] * 1e-12;
  }
  return claves;
}

// Map id to the sort key of the chosen sequence.
export function ordenDelCorte(datos, tiempo) {
  const claves = clavesDelCorte(datos.planos, Float64Array.from(datos.planos, tiempo));
  return new Map(datos.planos.map((p, n) => [p.id, claves[n]]));
}

// Starts laid end to end in the order of `clave` (indexes into `planos`); `largo` by index.
function secuencia(planos, idx, clave, largo) {
  idx.sort((x, y) => clave[x] - clave[y] || x - y);
  const x = {};
  let total = 0;
  for (const n of idx) {
    x[planos[n].id] = total;
    total += largo[n];
  }
  return { x, total };
}

// A moment shown once: a fragment left out because another camera shows its moment (`mm`, the
// fragments that show it) stays out while one of them is in, before the per-video limit as the
// cut applies them; with none named it stays out. `indice(id)`: the index of a fragment, or -1.
export function tapadosFuera(planos, dentro, fijo, indice) {
  const tapados = [];
  for (let n = 0; n < planos.length; n++) {
    const mm = planos[n].mm;
    if (!Array.isArray(mm) || fijo[n] || !dentro[n]) continue;
    if (!mm.length || mm.some((id) => { const k = indice(id); return k >= 0 && dentro[k] === 1; })) tapados.push(n);
  }
  for (const n of tapados) dentro[n] = 0;
}

// A take's last-chance shot (`uo`) is the cut's only for a take that gives no shot of its own: it
// leaves once another row of its take is in by the controls or as a fixed choice, before the
// moment, the pieces and the per-video limit, as the cut rescues it. A hand-marked speech (`dm`)
// and the pins come after the rescue and give the take no shot.
export function ultimaOportunidadFuera(planos, dentro) {
  const conPlano = new Set();
  for (let n = 0; n < planos.length; n++) if (dentro[n] && planos[n].uo !== true && !planos[n].dm) conPlano.add(planos[n].a);
  if (!conPlano.size) return;
  for (let n = 0; n < planos.length; n++) if (planos[n].uo === true && conPlano.has(planos[n].a)) dentro[n] = 0;
}

// The pieces a rebuild cuts a long discard into on the cut's grid ({id, i, f}), or null: a row
// without them (an older table's too) is one fragment.
export const piezasDe = (p) => (Array.isArray(p.pz) && p.pz.length ? p.pz : null);

// The cut under the controls k and the pins `manual` (Map or object id -> true/false). A row with
// grid pieces that the controls let in enters as its pieces, each one a fragment of its file for
// the per-video limit; in whole only as a fixed choice, a file's floor or by hand. A file's floor
// (a file of the cut with no row in): its take's last chance, else its best row with reasons.
export function decidirCorte(datos, k, manual, tiempo = (p) => p.i, camVisible = () => true, visible = () => true) {
  const L = limiteFrag(k.frag);
  const b = minimoDelArmado(datos);
  const planos = datos.planos;
  const N = planos.length;
  const pin = manual instanceof Map ? (id) => manual.get(id) : (id) => manual?.[id];
  // Per row with pieces, whether each of them is in (only while the row is in by the controls).
  const trozo = new Map();
  const dentro = new Uint8Array(N);
  const vis = new Uint8Array(N);
  const fijo = new Uint8Array(N);
  const lugar = new Array(N).fill(null);
  const porArchivo = new Map();
  for (let n = 0; n < N; n++) {
    const p = planos[n];
    vis[n] = visible(p) ? 1 : 0;
    fijo[n] = protegido(p) ? 1 : 0;
    dentro[n] = vis[n] && (fijo[n] || pasaControles(p, duracion(p), k, datos.durMin, b)) ? 1 : 0;
    let filas = porArchivo.get(p.a);
    if (!filas) porArchivo.set(p.a, (filas = []));
    filas.push(n);
  }
  ultimaOportunidadFuera(planos, dentro);
  let ix = null;
  tapadosFuera(planos, dentro, fijo, (id) => (ix ??= new Map(planos.map((q, n) => [q.id, n]))).get(id) ?? -1);
  for (let n = 0; n < N; n++) if (dentro[n] && !fijo[n] && piezasDe(planos[n])) trozo.set(n, piezasDe(planos[n]).map(() => true));
  for (const filas of porArchivo.values()) {
    // Entries [row, piece or -1]: a row cut on the grid counts once per piece.
    const cand = [];
    for (const n of filas) {
      if (planos[n].exento === true || !(dentro[n] || (vis[n] && planos[n].g === 'quitado'))) continue;
      if (trozo.has(n)) piezasDe(planos[n]).forEach((_, z) => cand.push([n, z]));
      else cand.push([n, -1]);
    }
    const inicio = ([n, z]) => (z < 0 ? planos[n].i : planos[n].pz[z].i);
    cand.sort((x, y) => puntaje(planos[y[0]]) - puntaje(planos[x[0]]) || inicio(x) - inicio(y));
    cand.forEach(([n, z], pos) => {
      if (lugar[n] === null) lugar[n] = pos;
      if (pos < L || fijo[n]) return;
      if (z < 0) dentro[n] = 0;
      else trozo.get(n)[z] = false;
    });
  }
  for (const [n, t] of trozo) if (!t.some(Boolean)) dentro[n] = 0;
  for (const filas of porArchivo.values()) {
    if (!filas.some((n) => planos[n].e === true) || filas.some((n) => dentro[n])) continue;
    // A take the cut rescued keeps its last chance, as a quick rebuild rescues it with that span.
    let mejor = filas.find((n) => vis[n] && planos[n].uo === true) ?? -1;
    for (const n of mejor < 0 ? filas : []) {
      const p = planos[n];
      if (!vis[n] || !medido(p) || !(typeof p.r.exi === 'number' && p.r.exi < SOLO_A_MANO)) continue;
      const q = planos[mejor];
      if (mejor < 0 || puntaje(p) > puntaje(q) || (puntaje(p) === puntaje(q) && duracion(p) > duracion(q))) mejor = n;
    }
    if (mejor >= 0) {
      dentro[mejor] = 1;
      trozo.delete(mejor);
    }
  }
  const el = {};
  const trozos = {};
  const largo = new Float64Array(N);
  const rango = {};
  const fijados = new Uint8Array(N);
  const t = new Float64Array(N);
  const sel = [];
  const rec = [];
  const cam = [];
  let conteo = 0;
  let nFuera = 0;
  for (let n = 0; n < N; n++) {
    const p = planos[n];
    const f = pin(p.id);
    fijados[n] = f === true || f === false ? 1 : 0;
    const v = vis[n] === 1 && (fijados[n] ? f : dentro[n] === 1);
    el[p.id] = v;
    largo[n] = duracion(p);
    // By hand the row is in or out whole.
    const suyos = v && !fijados[n] ? trozo.get(n) : undefined;
    if (suyos) {
      largo[n] = 0;
      p.pz.forEach((z, j) => {
        trozos[z.id] = suyos[j];
        if (suyos[j]) largo[n] += z.f - z.i;
      });
    }
    rango[p.id] = lugar[n];
    t[n] = tiempo(p);
    if (v) conteo++;
    else if (vis[n]) nFuera++;
    if (!vis[n] || !camVisible(datos.archivos[p.a]?.c)) continue;
    (v ? sel : rec).push(n);
    if (fijados[n]) cam.push(n);
  }
  const claveCorte = clavesDelCorte(planos, t);
  const enteros = Float64Array.from(planos, duracion);
  const s = secuencia(planos, sel, claveCorte, largo);
  const r = secuencia(planos, rec, t, enteros);
  const c = secuencia(planos, cam, t, enteros);
  return {
    el, trozos, rango, selX: s.x, recX: r.x, camX: c.x,
    corteTotal: s.total, recTotal: r.total, camTotal: c.total, conteo, nFuera,
  };
}

// The ids of the fragments the cut gets under decision `dec`: a row cut on the grid gives the ids
// of its pieces that are in, any other row its own id.
export function fragmentosDelCorte(datos, dec) {
  const r = [];
  for (const p of datos.planos) {
    const suyos = Array.isArray(p.pz) && dec.trozos ? p.pz.filter((z) => dec.trozos[z.id] === true) : [];
    if (suyos.length) r.push(...suyos.map((z) => z.id));
    else if (dec.el[p.id]) r.push(p.id);
  }
  return r;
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
  if (!pasaDuracion(p, d, m, b)) items.push({ clave: 'dur', valor: (p.corto === true ? Math.max(u, durArmado) : Math.min(u, durArmado)) + 0.004 });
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
