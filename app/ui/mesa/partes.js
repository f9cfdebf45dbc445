// What the timeline draws of each row: a row in or out whole is one part; a row the controls let in
// as its grid pieces is its pieces that are in and the stretches between them, out. The counts and
// lengths of the table (header, clip list, track titles) come from the same parts.

const MINIMO = 1e-6;

// The pieces of row p that are in under decision dec, by start, or null when p is in or out whole.
export function piezasDentro(dec, p) {
  if (!Array.isArray(p.pz) || !p.pz.length || !dec.trozos || !dec.el[p.id]) return null;
  let decidida = false;
  const dentro = [];
  for (const z of p.pz) {
    const v = dec.trozos[z.id];
    if (v === undefined) continue;
    decidida = true;
    if (v === true) dentro.push(z);
  }
  return decidida ? dentro.sort((x, y) => x.i - y.i) : null;
}

// The parts of row p: null when it is drawn whole, else [{ clave, i, f, dentro, desde }] by start,
// `desde` being the cut's seconds before the part within the row (the row's pieces in lie one after
// another in the cut). Each part reads as the row (`Object.create`) with its own span.
export function partesDe(dec, p) {
  const suyos = piezasDentro(dec, p);
  if (!suyos) return null;
  const r = [];
  const parte = (clave, i, f, dentro, desde) =>
    r.push(Object.assign(Object.create(p), { clave, i, f, dentro, desde }));
  let t = p.i;
  let desde = 0;
  let hueco = 0;
  for (const z of suyos) {
    if (z.i - t > MINIMO) parte(`${p.id}>${hueco++}`, t, z.i, false, desde);
    parte(z.id, z.i, z.f, true, desde);
    desde += z.f - z.i;
    t = Math.max(t, z.f);
  }
  if (p.f - t > MINIMO) parte(`${p.id}>${hueco}`, t, p.f, false, desde);
  return r;
}

// The cut's fragments of rows `planos` under dec: how many and their seconds; a row in as its pieces
// gives its pieces that are in.
export function resumenDelCorte(planos, dec) {
  let n = 0;
  let largo = 0;
  for (const p of planos) {
    if (!dec.el[p.id]) continue;
    const suyos = piezasDentro(dec, p);
    if (!suyos) {
      n++;
      largo += p.f - p.i;
      continue;
    }
    n += suyos.length;
    for (const z of suyos) largo += z.f - z.i;
  }
  return { n, largo };
}

// How many fragments of rows `planos` are in the cut and how many are out: a row in as its pieces
// counts each piece in and each stretch between them out.
export function cuentaPartes(planos, dec) {
  let dentro = 0;
  let fuera = 0;
  for (const p of planos) {
    const partes = partesDe(dec, p);
    if (!partes) {
      if (dec.el[p.id]) dentro++;
      else fuera++;
      continue;
    }
    for (const r of partes) {
      if (r.dentro) dentro++;
      else fuera++;
    }
  }
  return { dentro, fuera };
}
