// Search over what was said: the normalised text of the transcripts, their index per source, the
// place of a moment in the event, the search itself with its merge of sources that heard the same
// moment, and the snippet around a match.

export const MAX_RESULTADOS = 200;
export const MISMO_MOMENTO_S = 2;
export const CONTEXTO = 60;

const MARCA = /\p{M}/gu;
const LETRA = /[\p{L}\p{N}]/u;

// The search text (decomposed, marks removed, lower case, anything but letters and digits one
// blank) and, per character, the position in `texto` of the code point it came from.
export function normalizarDicho(texto) {
  let t = '';
  const pos = [];
  let i = 0;
  for (const cp of texto) {
    const limpio = cp.normalize('NFD').replace(MARCA, '').toLowerCase();
    for (const c of limpio) {
      if (LETRA.test(c)) {
        t += c;
        for (let k = 0; k < c.length; k++) pos.push(i);
      } else if (t !== '' && t[t.length - 1] !== ' ') {
        t += ' ';
        pos.push(i);
      }
    }
    i += cp.length;
  }
  if (t.endsWith(' ')) {
    t = t.slice(0, -1);
    pos.pop();
  }
  return { t, pos };
}

// dicho: the engine's answer; archivos: the table's clips.
export function indiceDicho(dicho, archivos) {
  const porRuta = new Map(archivos.map((x, a) => [x.ruta, a]));
  const fuentes = (dicho?.fuentes ?? []).map((f) => {
    const clip = f.k === 'cam' ? porRuta.get(f.ruta) ?? null : null;
    const colocados = f.k === 'mic'
      ? (f.clips ?? []).filter(([r]) => porRuta.has(r)).map(([r, pos]) => ({ clip: porRuta.get(r), pos }))
        .sort((x, y) => archivos[x.clip].c - archivos[y.clip].c)
      : [];
    return { ...f, clip, colocados, lista: [], partes: [], fr: null, pc: null, texto: '' };
  });
  const frases = dicho?.frases ?? [];
  const fr = fuentes.map(() => []), pc = fuentes.map(() => []);
  frases.forEach((p, n) => {
    const f = fuentes[p[0]];
    if (!f) return;
    const { t, pos } = normalizarDicho(String(p[3] ?? ''));
    if (t === '') return;
    const s = p[0];
    if (f.partes.length) {
      f.partes.push(' ');
      fr[s].push(f.lista.length - 1);
      pc[s].push(-1);
    }
    f.lista.push({ n, inicio: fr[s].length });
    f.partes.push(t);
    const local = f.lista.length - 1;
    for (const x of pos) {
      fr[s].push(local);
      pc[s].push(x);
    }
  });
  fuentes.forEach((f, s) => {
    f.texto = f.partes.join('');
    f.partes = null;
    f.fr = Int32Array.from(fr[s]);
    f.pc = Int32Array.from(pc[s]);
  });
  return { fuentes, frases, archivos };
}

// Where moment t (seconds of the source's file) lies in the event: {clip, off, exacto}, or
// {clip: null, hora} with only the time of day, or null.
export function ubicarEnEvento(indice, s, t) {
  const f = indice.fuentes[s];
  const archivos = indice.archivos;
  if (!f) return null;
  if (f.k === 'cam') return f.clip === null ? null : { clip: f.clip, off: t, exacto: true };
  for (const c of f.colocados) {
    if (c.pos <= t && t < c.pos + (archivos[c.clip].d || 0)) return { clip: c.clip, off: t - c.pos, exacto: true };
  }
  if (!f.ubicado || typeof f.epoch !== 'number') return null;
  const hora = f.epoch + t;
  let mejor = -1;
  archivos.forEach((x, a) => {
    if (x.estado === 'cola' || !(x.t <= hora && hora < x.t + (x.d || 0))) return;
    if (mejor < 0) { mejor = a; return; }
    const m = archivos[mejor];
    if (x.c < m.c || (x.c === m.c && x.t < m.t)) mejor = a;
  });
  if (mejor < 0) return { clip: null, hora };
  return { clip: mejor, off: hora - archivos[mejor].t, exacto: false };
}

const largoCp = (texto, i) => (texto.codePointAt(i) > 0xffff ? 2 : 1);

function coincidencias(indice, s, q) {
  const f = indice.fuentes[s];
  const salida = [];
  let ultima = -1;
  for (let k = f.texto.indexOf(q); k >= 0; k = f.texto.indexOf(q, k + 1)) {
    if (f.pc[k] < 0 || f.fr[k] === ultima) continue;
    ultima = f.fr[k];
    const fin = k + q.length - 1;
    const primera = f.fr[k];
    const frase = indice.frases[f.lista[primera].n];
    const t = typeof frase[1] === 'number' ? frase[1] : null;
    const destino = t === null ? null : ubicarEnEvento(indice, s, t);
    salida.push({
      fuente: s, frase: f.lista[primera].n, inicio: t, k, largo: q.length, desde: f.pc[k],
      dudosa: !!frase[4], borde: k === 0 || f.texto[k - 1] === ' ', destino, momento: t,
    });
  }
  return salida;
}

// The texts as transcribed of the phrases the match spans, and the match's place in them.
function completar(indice, m) {
  const f = indice.fuentes[m.fuente];
  const fin = m.k + m.largo - 1;
  const primera = f.fr[m.k], ultima = f.fr[fin] < 0 ? primera : f.fr[fin];
  const textos = [];
  for (let x = primera; x <= ultima; x++) textos.push(String(indice.frases[f.lista[x].n][3]));
  const antes = textos.slice(0, -1).reduce((n, t) => n + t.length + 1, 0);
  const ultimo = textos[textos.length - 1];
  const p = f.pc[fin];
  const final = indice.frases[f.lista[ultima].n][2];
  return { ...m, fin: typeof final === 'number' ? final : null, texto: textos.join(' '), hasta: antes + p + largoCp(ultimo, p) };
}

const horaDe = (indice, d) => (!d ? null : d.clip === null ? d.hora ?? null : (indice.archivos[d.clip].t ?? 0) + d.off);
const mejorQue = (indice, x, y) => (x.dudosa !== y.dudosa ? !x.dudosa
  : (indice.fuentes[x.fuente].k === 'mic') && indice.fuentes[y.fuente].k !== 'mic');

// A match's moment is the start of its first phrase.
const porMomento = (x, y) => (x.momento === null) - (y.momento === null) || (x.momento ?? 0) - (y.momento ?? 0);

// {corto, total, destinos, resultados (at most 200)}.
export function buscarDicho(indice, consulta) {
  const q = normalizarDicho(consulta).t;
  if ([...q].length < 2) return { corto: true, total: 0, destinos: 0, resultados: [] };
  const todas = [];
  for (let s = 0; s < indice.fuentes.length; s++) todas.push(...coincidencias(indice, s, q));
  todas.sort(porMomento);
  // Groups open in time order, so only those opened in the last 2 s can take a match.
  const grupos = [];
  let desde = 0;
  for (const m of todas) {
    let g = null;
    if (m.momento !== null) {
      while (desde < grupos.length && grupos[desde][0].momento !== null && m.momento - grupos[desde][0].momento >= MISMO_MOMENTO_S) desde++;
      for (let k = desde; k < grupos.length && !g; k++) {
        const h = grupos[k];
        if (h[0].momento !== null && Math.abs(h[0].momento - m.momento) < MISMO_MOMENTO_S && !h.some((x) => x.fuente === m.fuente)) g = h;
      }
    }
    if (g) g.push(m);
    else grupos.push([m]);
  }
  const resultados = grupos.map((g) => {
    let mejor = g[0];
    for (const m of g) if (mejorQue(indice, m, mejor)) mejor = m;
    const destino = mejor.destino?.clip != null ? mejor.destino
      : g.find((m) => m.destino?.clip != null)?.destino ?? mejor.destino;
    return {
      ...mejor, destino, hora: horaDe(indice, destino), momento: g[0].momento, borde: g.some((m) => m.borde),
      fuentes: [mejor.fuente, ...g.filter((m) => m !== mejor).map((m) => m.fuente)],
    };
  });
  resultados.sort((x, y) => (y.borde - x.borde) || (x.dudosa - y.dudosa) ||
    porMomento(x, y) || x.fuente - y.fuente || x.desde - y.desde);
  const destinos = new Set(resultados.map((r) => (r.destino?.clip != null ? `c${r.destino.clip}` : `f${r.fuente}`)));
  return { corto: false, total: resultados.length, destinos: destinos.size, resultados: resultados.slice(0, MAX_RESULTADOS).map((r) => completar(indice, r)) };
}

// The snippet: up to 60 characters each side of the match, cut at a blank, with "…" where cut.
export function recorteFrase(texto, desde, hasta) {
  let a = Math.max(0, desde - CONTEXTO);
  let b = Math.min(texto.length, hasta + CONTEXTO);
  if (a > 0) {
    const blanco = texto.indexOf(' ', a);
    if (blanco >= 0 && blanco < desde) a = blanco + 1;
  }
  if (b < texto.length) {
    const blanco = texto.lastIndexOf(' ', b);
    if (blanco >= hasta) b = blanco;
  }
  return {
    antes: a > 0 ? '…' : '', previo: texto.slice(a, desde), marca: texto.slice(desde, hasta),
    posterior: texto.slice(hasta, b), despues: b < texto.length ? '…' : '',
  };
}
