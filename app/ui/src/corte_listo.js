// The cut-ready screen without the screen: the left-out percentages, the full-footage layout, a
// rejected shot's reason and excess texts, and the contact sheet's groups.

// Whole percentages adding up to 100: floors, then one point each to the largest remainders
// (ties by count, then the order of `afuera`). Entries with a positive count, largest first.
export function porcentajes_afuera(afuera) {
  const filas = Object.entries(afuera || {})
    .map(([grupo, n], orden) => ({ grupo, n: Number(n) || 0, orden }))
    .filter((f) => f.n > 0);
  const total = filas.reduce((s, f) => s + f.n, 0);
  if (!total) return [];
  for (const f of filas) {
    const exacto = (f.n * 100) / total;
    f.pct = Math.floor(exacto);
    f.resto = exacto - f.pct;
  }
  let faltan = 100 - filas.reduce((s, f) => s + f.pct, 0);
  const por_resto = [...filas].sort((a, b) => b.resto - a.resto || b.n - a.n || a.orden - b.orden);
  for (const f of por_resto) {
    if (faltan <= 0) break;
    f.pct += 1;
    faltan -= 1;
  }
  return filas.sort((a, b) => b.n - a.n || b.pct - a.pct || a.orden - b.orden).map(({ grupo, n, pct }) => ({ grupo, n, pct }));
}

const por_tiempo = (a, b) => (a.cuando ?? 0) - (b.cuando ?? 0) || String(a.ruta).localeCompare(String(b.ruta)) || a.inicio - b.inicio;
const largo = (p) => Math.max(0, p.fin - p.inicio);

// One row per camera (in order of first appearance), each shot with its span [x0, x1] of 0..1.
// With every shot's recording time the day is one scale; else each camera's shots are packed.
export function filas_material(planos) {
  const lista = [...(planos || [])];
  const conHora = lista.length > 0 && lista.every((p) => typeof p.cuando === "number");
  lista.sort(por_tiempo);
  const filas = new Map();
  const fila = (c) => {
    if (!filas.has(c)) filas.set(c, []);
    return filas.get(c);
  };
  if (conHora) {
    const t0 = Math.min(...lista.map((p) => p.cuando));
    const t1 = Math.max(...lista.map((p) => p.cuando + largo(p)));
    const span = t1 - t0 || 1;
    const lim = (x) => Math.min(1, Math.max(0, x));
    for (const p of lista) fila(p.camara).push({ plano: p, x0: lim((p.cuando - t0) / span), x1: lim((p.cuando + largo(p) - t0) / span) });
  } else {
    for (const p of lista) fila(p.camara).push({ plano: p });
    for (const tramos of filas.values()) {
      const total = tramos.reduce((s, x) => s + largo(x.plano), 0) || 1;
      let x = 0;
      for (const tr of tramos) {
        tr.x0 = x;
        x += largo(tr.plano) / total;
        tr.x1 = x;
      }
    }
  }
  return { empaquetado: !conHora, filas: [...filas.entries()].map(([camara, tramos]) => ({ camara, tramos })) };
}

// Which measure went past its limit and by how much; nothing when not worth saying.
export function texto_exceso(exceso, t) {
  if (!exceso) return "";
  const medida = t.medidas?.[exceso.medida];
  const { limite, valor } = exceso;
  if (!medida || !(limite > 0) || !(valor >= 0)) return "";
  const q = valor / limite;
  const p = Math.round(Math.abs(1 - q) * 100);
  if (exceso.sentido === "menor") return p >= 1 && q < 1 ? t.debajo(medida, p) : "";
  if (q >= 2) return t.veces(medida, Math.round(q));
  return p >= 1 && q > 1 ? t.mas(medida, p) : "";
}

// A rejected shot's reason: its catalogued code, its own words, or its group's text.
export function texto_motivo(plano, t) {
  const m = plano?.motivo;
  if (m && t.motivos?.[m]) return t.motivos[m];
  if (m && !m.includes("_")) return m;
  return (plano?.grupo && t.grupos?.[plano.grupo]) || "";
}

export function descripcion_plano(plano, t) {
  if (plano.elegido) return t.hoja.elegido;
  return [texto_motivo(plano, t), texto_exceso(plano.exceso, t.exceso)].filter(Boolean).join(" · ");
}

const mayuscula = (s) => (s ? s[0].toLocaleUpperCase() + s.slice(1) : s);

// The groups the sheet shows for a tab and filters.
export function grupos_hoja(planos, { pestana, camara, grupo }, t) {
  const base = (planos || []).filter((p) => !camara || p.camara === camara);
  if (pestana === "elegidos") return [{ titulo: "", planos: base.filter((p) => p.elegido).sort((a, b) => a.orden - b.orden) }];
  if (pestana === "afuera") {
    const por = new Map();
    for (const p of base.filter((x) => !x.elegido && (!grupo || x.grupo === grupo)).sort((a, b) => String(a.ruta).localeCompare(String(b.ruta)) || a.inicio - b.inicio)) {
      const r = texto_motivo(p, t);
      if (!por.has(r)) por.set(r, []);
      por.get(r).push(p);
    }
    return [...por.entries()].sort((a, b) => b[1].length - a[1].length).map(([r, l]) => ({ titulo: `${mayuscula(r)} · ${l.length}`, planos: l }));
  }
  return [{ titulo: "", planos: [...base].sort(por_tiempo) }];
}

// The other shots of a file for the player's timeline: by start, then end, chosen first; one per span.
export function planos_del_archivo(planos, ruta) {
  const l = (planos || []).filter((p) => p.ruta === ruta).sort((a, b) => a.inicio - b.inicio || a.fin - b.fin || (b.elegido ? 1 : 0) - (a.elegido ? 1 : 0));
  const vistos = new Set();
  const fuera = [];
  for (const p of l) {
    const k = `${p.inicio}|${p.fin}`;
    if (vistos.has(k)) continue;
    vistos.add(k);
    fuera.push({ clave: p.clave, inicio: p.inicio, fin: p.fin, elegido: Boolean(p.elegido), rescatado: Boolean(p.rescatado_usuario) });
  }
  return fuera;
}

// "M:SS".
export function minsec(s) {
  const x = Math.max(0, Math.round(s || 0));
  return `${Math.floor(x / 60)}:${String(x % 60).padStart(2, "0")}`;
}
