// Waveform levels for the timeline: one fetch per address at a time, a failed address left alone
// for 30 s, and columns cached per fragment.

const REINTENTO_MS = 30000;

export function crearOndas(traer = (url) => fetch(url), reloj = () => Date.now()) {
  const niveles = new Map();
  const enVuelo = new Map();
  const fallidas = new Map();
  let columnas = new WeakMap();

  // The levels of `url`, or nothing yet (`alCargar` runs when they arrive).
  function cargar(url, alCargar = () => {}) {
    if (niveles.has(url)) return niveles.get(url);
    if (enVuelo.has(url) || reloj() - (fallidas.get(url) ?? -Infinity) < REINTENTO_MS) return undefined;
    const p = (async () => {
      const r = await traer(url);
      if (!r.ok) throw new Error(`onda ${url}`);
      return new Uint8Array(await r.arrayBuffer());
    })();
    enVuelo.set(url, p);
    p.then((v) => {
      niveles.set(url, v);
      fallidas.delete(url);
      alCargar(v);
    }, () => fallidas.set(url, reloj())).finally(() => enVuelo.delete(url));
    return undefined;
  }

  // n column levels between seconds a and b (ten levels a second).
  function columnasDe(v, a, b, n) {
    const ancho = Math.max(1, ((b - a) * 10) / n);
    const r = new Array(n);
    for (let k = 0; k < n; k++) {
      const i0 = Math.floor(a * 10 + k * ancho + 1e-9);
      if (i0 < 0 || i0 >= v.length) {
        r[k] = 0;
        continue;
      }
      const i1 = Math.max(i0 + 1, Math.floor(a * 10 + (k + 1) * ancho + 1e-9));
      let suma = 0;
      let cuenta = 0;
      for (let i = i0; i < i1 && i < v.length; i++, cuenta++) suma += v[i];
      r[k] = Math.round(suma / cuenta);
    }
    return r;
  }

  function delPlano(v, id, a, b, n) {
    let porId = columnas.get(v);
    if (!porId) columnas.set(v, (porId = new Map()));
    const c = porId.get(id);
    if (c && c.length === n) return c;
    const nuevo = columnasDe(v, a, b, n);
    porId.set(id, nuevo);
    return nuevo;
  }

  return {
    cargar,
    columnas: columnasDe,
    delPlano,
    vaciar() {
      niveles.clear();
      fallidas.clear();
      columnas = new WeakMap();
    },
  };
}
