// The cut decision at the speed of a control move: what does not depend on the controls (ratios,
// flags, each file's ranking, the time order) is worked out once per table and per clock order,
// and the result is read by id through views over arrays instead of objects of 20,000 keys.
// Same answers as `decidirCorte`, which stays the plain statement of the rule.

import {
  clavesDelCorte, decidirCorte, delTramo, durMinima, limiteFrag, minimoDelArmado, parteUtil, pasaControles, pasaDuracion, piezasDe,
  porTiempo, protegido, tapadosFuera, umbral, SOLO_A_MANO,
} from './controles.js';
import { migrar } from './datos.js';

const esObjeto = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);
const puntaje = (p) => (typeof p.sc === 'number' ? p.sc : 0);

const preparadas = new WeakMap();

function preparar(planos) {
  const N = planos.length;
  const ids = planos.map((p) => p.id);
  const indice = new Map();
  for (let n = 0; n < N; n++) indice.set(ids[n], n);
  const pre = { N, ids, indice, unicos: indice.size === N };
  if (!pre.unicos) return pre;
  const dur = new Float64Array(N);
  const sc = new Float64Array(N);
  const rMov = new Float64Array(N);
  const rFoc = new Float64Array(N);
  const rLuz = new Float64Array(N);
  const rExi = new Float64Array(N);
  // 0 unmeasured, 1 measured, 2 ratios unreadable (the plain rule raises the error when it gets there).
  const medida = new Uint8Array(N);
  const fijo = new Uint8Array(N);
  const conE = new Uint8Array(N);
  const candidato = new Uint8Array(N);
  const quitado = new Uint8Array(N);
  const suelo = new Uint8Array(N);
  const porArchivo = new Map();
  for (let n = 0; n < N; n++) {
    const p = planos[n];
    dur[n] = p.f - p.i;
    sc[n] = puntaje(p);
    fijo[n] = protegido(p) ? 1 : 0;
    conE[n] = p.e === true ? 1 : 0;
    candidato[n] = p.exento !== true ? 1 : 0;
    quitado[n] = p.g === 'quitado' ? 1 : 0;
    if (esObjeto(p.r)) {
      const r = delTramo(p, 'nit' in p.r ? migrar(p.r) : p.r);
      if (['mov', 'foc', 'luz', 'exi'].every((g) => typeof r[g] === 'number')) {
        medida[n] = 1;
        rMov[n] = r.mov;
        rFoc[n] = r.foc;
        rLuz[n] = r.luz;
        rExi[n] = r.exi;
      } else medida[n] = 2;
      suelo[n] = typeof p.r.exi === 'number' && p.r.exi < SOLO_A_MANO ? 1 : 0;
    }
    let filas = porArchivo.get(p.a);
    if (!filas) porArchivo.set(p.a, (filas = []));
    filas.push(n);
  }
  // The grid pieces of long discards: entries N + z of a file's ranking, z into these arrays.
  const zFila = [];
  const zIds = [];
  const zI = [];
  const zDur = [];
  const zDe = new Int32Array(N).fill(-1);
  for (let n = 0; n < N; n++) {
    const pz = piezasDe(planos[n]);
    if (!pz) continue;
    zDe[n] = zFila.length;
    for (const z of pz) {
      zFila.push(n);
      zIds.push(z.id);
      zI.push(z.i);
      zDur.push(z.f - z.i);
    }
  }
  const zIndice = new Map(zIds.map((id, z) => [id, z]));
  const archivos = [];
  const inicio = (e) => (e < N ? planos[e].i : zI[e - N]);
  const filaDe = (e) => (e < N ? e : zFila[e - N]);
  for (const [a, filas] of porArchivo) {
    const entradas = [];
    for (const n of filas) {
      entradas.push(n);
      if (zDe[n] >= 0) for (let z = zDe[n]; z < zFila.length && zFila[z] === n; z++) entradas.push(N + z);
    }
    const ranking = entradas.sort((x, y) => sc[filaDe(y)] - sc[filaDe(x)] || inicio(x) - inicio(y) ||
      filaDe(x) - filaDe(y) || x - y);
    // The floor: the take's last chance first, then the rows with reasons by score and length.
    const mejores = [...filas.filter((n) => planos[n].uo === true),
      ...filas.filter((n) => medida[n] && suelo[n]).sort((x, y) => sc[y] - sc[x] || dur[y] - dur[x] || x - y)];
    archivos.push({ a, filas, ranking, mejores, conE: filas.some((n) => conE[n]) });
  }
  // Per file with a last-chance row: those rows and the others that give the take a shot.
  const ultimas = [];
  for (const x of archivos) {
    const uos = x.filas.filter((n) => planos[n].uo === true);
    if (uos.length) ultimas.push({ uos, otras: x.filas.filter((n) => planos[n].uo !== true && !planos[n].dm) });
  }
  const aDe = planos.map((p) => p.a);
  const conMomento = planos.some((p) => Array.isArray(p.mm));
  const zN = zFila.length;
  return {
    ...pre, conMomento, ultimas, dur, sc, rMov, rFoc, rLuz, rExi, medida, fijo, candidato, quitado, archivos, aDe, tiempos: null,
    zN, zFila: Int32Array.from(zFila), zIds, zDur: Float64Array.from(zDur), zDe, zIndice,
  };
}

function preparadaDe(planos) {
  let pre = preparadas.get(planos);
  if (!pre) preparadas.set(planos, (pre = preparar(planos)));
  return pre;
}

// The keys of the chosen sequence and both orders, recomputed only when a fragment's time moved.
function ordenesDe(pre, planos, t) {
  const c = pre.tiempos;
  if (c && c.t.every((x, n) => x === t[n] || (Number.isNaN(x) && Number.isNaN(t[n])))) return c;
  const porT = porTiempo(t);
  const clave = clavesDelCorte(planos, t, porT);
  const porClave = porTiempo(clave);
  pre.tiempos = { t: Float64Array.from(t), porT, porClave };
  return pre.tiempos;
}

// A read-only object over `leer(id)` (undefined: no such key), its keys listed once by `listar`.
function soloLectura(leer, listar) {
  let claves = null;
  return new Proxy({}, {
    get: (o, id) => { const v = leer(id); return v === undefined ? Reflect.get(o, id) : v; },
    has: (o, id) => leer(id) !== undefined || Reflect.has(o, id),
    ownKeys: () => (claves ??= listar()),
    getOwnPropertyDescriptor: (o, id) => {
      const v = leer(id);
      return v === undefined ? undefined : { value: v, writable: false, enumerable: true, configurable: true };
    },
    set: () => false,
    defineProperty: () => false,
    deleteProperty: () => false,
  });
}

// A read-only object keyed by fragment id over values by index; `valor(n)` undefined = no key.
function porId(pre, valor, orden) {
  return soloLectura((id) => {
    const n = typeof id === 'string' ? pre.indice.get(id) : undefined;
    return n === undefined ? undefined : valor(n);
  }, () => Array.from(orden(), (n) => pre.ids[n]));
}

// A read-only object keyed by piece id: whether each piece of a row in as its pieces is in.
function trozosPorId(pre, cortada, zIn) {
  const leer = (id) => {
    const z = typeof id === 'string' ? pre.zIndice.get(id) : undefined;
    return z === undefined || !cortada[pre.zFila[z]] ? undefined : zIn[z] === 1;
  };
  return soloLectura(leer, () => pre.zIds.filter((id) => leer(id) !== undefined));
}

// Steps up to the pins: per index whether the fragment is in (`el`), its place in its file and
// its pin (-1 none, 0 out, 1 in); `t` the times when asked for; per row whether it is in as its
// grid pieces (`cortada`) and per piece whether it is in (`zIn`).
function dentroDe(pre, datos, k, manual, visible, tiempo) {
  const planos = datos.planos;
  const L = limiteFrag(k.frag);
  const b = minimoDelArmado(datos);
  const m = durMinima(datos.durMin, k.dur);
  const uM = umbral(k.mov);
  const uF = umbral(k.foc);
  const uL = umbral(k.luz);
  const uE = umbral(k.exi);
  const { N, dur, medida, fijo, rMov, rFoc, rLuz, rExi } = pre;
  const vis = new Uint8Array(N);
  const dentro = new Uint8Array(N);
  const t = tiempo ? new Float64Array(N) : null;
  for (let n = 0; n < N; n++) {
    const p = planos[n];
    vis[n] = visible(p) ? 1 : 0;
    if (t) t[n] = tiempo(p);
    if (!vis[n]) continue;
    if (fijo[n]) { dentro[n] = 1; continue; }
    const med = medida[n];
    if (med === 0) continue;
    if (med === 2) { dentro[n] = pasaControles(p, dur[n], k, datos.durMin, b) ? 1 : 0; continue; }
    if (rExi[n] >= SOLO_A_MANO || rExi[n] > uE) continue;
    if ((rMov[n] > uM || rFoc[n] > uF || rLuz[n] > uL) && !parteUtil(p, [uM, uF, uL], m)) continue;
    dentro[n] = pasaDuracion(p, dur[n], m, b) ? 1 : 0;
  }
  for (const x of pre.ultimas) if (x.otras.some((n) => dentro[n])) for (const n of x.uos) dentro[n] = 0;
  if (pre.conMomento) tapadosFuera(planos, dentro, fijo, (id) => pre.indice.get(id) ?? -1);
  const { zN, zFila, zDe } = pre;
  const cortada = new Uint8Array(N);
  const zIn = new Uint8Array(zN);
  for (let z = 0; z < zN; z++) {
    const n = zFila[z];
    if (dentro[n] && !fijo[n]) cortada[n] = zIn[z] = 1;
  }
  const lugar = new Int32Array(N).fill(-1);
  for (const x of pre.archivos) {
    let pos = 0;
    for (const e of x.ranking) {
      const n = e < N ? e : zFila[e - N];
      if (!pre.candidato[n] || !(dentro[n] || (vis[n] && pre.quitado[n]))) continue;
      if ((e >= N) !== (cortada[n] === 1)) continue;
      if (lugar[n] < 0) lugar[n] = pos;
      if (pos >= L && !fijo[n]) {
        if (e < N) dentro[n] = 0;
        else zIn[e - N] = 0;
      }
      pos++;
    }
  }
  for (let n = 0; n < N; n++) {
    if (!cortada[n]) continue;
    let alguno = false;
    for (let z = zDe[n]; z < zN && zFila[z] === n; z++) alguno = alguno || zIn[z] === 1;
    if (!alguno) dentro[n] = cortada[n] = 0;
  }
  for (const x of pre.archivos) {
    if (!x.conE || x.filas.some((n) => dentro[n])) continue;
    const mejor = x.mejores.find((n) => vis[n]);
    if (mejor !== undefined) {
      dentro[mejor] = 1;
      cortada[mejor] = 0;
    }
  }
  const pin = new Int8Array(N).fill(-1);
  const entradas = manual instanceof Map ? manual : Object.entries(manual ?? {});
  for (const [id, v] of entradas) {
    const n = pre.indice.get(id);
    if (n !== undefined && (v === true || v === false)) pin[n] = v ? 1 : 0;
  }
  const el = new Uint8Array(N);
  for (let n = 0; n < N; n++) {
    el[n] = vis[n] === 1 && (pin[n] >= 0 ? pin[n] === 1 : dentro[n] === 1) ? 1 : 0;
    // By hand the row is in or out whole.
    if (!el[n] || pin[n] >= 0) cortada[n] = 0;
  }
  return { vis, el, lugar, pin, t, cortada, zIn };
}

// The lengths of the fragments (not `exento`) the controls k let in, with no pins.
export function largosDentro(datos, k, visible = () => true) {
  const pre = preparadaDe(datos.planos);
  if (!pre.unicos) {
    const { el, trozos } = decidirCorte(datos, k, new Map(), undefined, undefined, visible);
    return datos.planos.filter((p) => el[p.id] && p.exento !== true).flatMap((p) => {
      const suyos = (piezasDe(p) ?? []).filter((z) => trozos[z.id] === true);
      return suyos.length ? suyos.map((z) => z.f - z.i) : [p.f - p.i];
    });
  }
  const { el, cortada, zIn } = dentroDe(pre, datos, k, new Map(), visible, null);
  const largos = [];
  for (let n = 0; n < pre.N; n++) {
    if (!el[n] || !pre.candidato[n]) continue;
    if (!cortada[n]) largos.push(pre.dur[n]);
    else for (let z = pre.zDe[n]; z < pre.zN && pre.zFila[z] === n; z++) if (zIn[z]) largos.push(pre.zDur[z]);
  }
  return largos;
}

// `decidirCorte` with the same arguments and the same result.
export function decidirCorteRapido(datos, k, manual, tiempo = (p) => p.i, camVisible = () => true, visible = () => true) {
  const planos = datos.planos;
  const pre = preparadaDe(planos);
  if (!pre.unicos) return decidirCorte(datos, k, manual, tiempo, camVisible, visible);
  const { N, dur } = pre;
  const { vis, el, lugar, pin, t, cortada, zIn } = dentroDe(pre, datos, k, manual, visible, tiempo);
  // What a row in as its grid pieces adds to the cut: the pieces that are in.
  const largo = Float64Array.from(dur);
  for (let z = 0; z < pre.zN; z++) {
    const n = pre.zFila[z];
    if (!cortada[n]) continue;
    if (pre.zDe[n] === z) largo[n] = 0;
    if (zIn[z]) largo[n] += pre.zDur[z];
  }
  const camDe = new Map();
  const camaraVisible = (a) => {
    let v = camDe.get(a);
    if (v === undefined) camDe.set(a, (v = Boolean(camVisible(datos.archivos[a]?.c))));
    return v;
  };
  const enVista = new Uint8Array(N);
  let conteo = 0;
  let nFuera = 0;
  for (let n = 0; n < N; n++) {
    if (el[n]) conteo++;
    else if (vis[n]) nFuera++;
    if (vis[n] && camaraVisible(pre.aDe[n])) enVista[n] = 1;
  }
  const { porT, porClave } = ordenesDe(pre, planos, t);
  const secuencia = (orden, entra, largos) => {
    const x = new Float64Array(N).fill(NaN);
    const lista = [];
    let total = 0;
    for (const n of orden) {
      if (!enVista[n] || !entra(n)) continue;
      x[n] = total;
      total += largos[n];
      lista.push(n);
    }
    return { x, lista, total };
  };
  const s = secuencia(porClave, (n) => el[n] === 1, largo);
  const r = secuencia(porT, (n) => el[n] === 0, dur);
  const c = secuencia(porT, (n) => pin[n] >= 0, dur);
  const todos = () => Array.from({ length: N }, (_, n) => n);
  const vista = (q) => porId(pre, (n) => (Number.isNaN(q.x[n]) ? undefined : q.x[n]), () => q.lista);
  return {
    el: porId(pre, (n) => el[n] === 1, todos),
    trozos: trozosPorId(pre, cortada, zIn),
    rango: porId(pre, (n) => (lugar[n] < 0 ? null : lugar[n]), todos),
    selX: vista(s), recX: vista(r), camX: vista(c),
    corteTotal: s.total, recTotal: r.total, camTotal: c.total, conteo, nFuera,
  };
}
