// The timeline's geometry: tracks of each view, seconds <-> pixels, fit, pan and zoom, the spot
// under the playhead, view switches, hiding cameras, hit testing, the wheel's axis lock and the
// keyboard shortcuts. No DOM: the model carries the view state.
import { enVista } from './saltar.js';
import { partesDe } from './partes.js';

export const COL = 186;
export const REGLA = 28;
export const BARRA = 12;
export const HUECO = 3;
export const PLEGADA = 14;
export const VISTAS = ['hora', 'completa', 'seleccionados', 'rechazados', 'cambios'];
const SECUENCIA = new Set(['seleccionados', 'rechazados', 'cambios']);
const EN_LINEA = new Set(['provisorio', 'listo']);
const TOL = 0.001;

const limitar = (v, a, b) => Math.min(Math.max(v, a), b);
export const letraCam = (c) => String.fromCharCode(65 + c);
const duracion = (p) => p.f - p.i;

// The view state the timeline adds to a model, set once.
export function prepararLinea(m) {
  m.vista ??= 'completa';
  m.t0 ??= 0;
  m.pxs ??= 1;
  m.cam ??= null;
  if (typeof m.cabezal !== 'number' && !m.cabezal) m.cabezal = 0;
  m.scrollY ??= 0;
  m.plegadas ??= new Set();
  m.altos ??= {};
  m.hover ??= null;
  m.foco ??= null;
  m.herr ??= 'sel';
  m.refVacia ??= null;
  m.pos ??= new Map();
  m.listoEn ??= new Map();
  m.ui ??= {};
  m.ui.ancho ??= 1200;
  m.ui.alto ??= 410;
  m.ui.vel ??= 0;
  return m;
}

export const anchoUtil = (m) => Math.max(1, m.ui.ancho - COL - BARRA - 8);
export const xDe = (m, s) => COL + (s - m.t0) * m.pxs;
export const sDe = (m, x) => m.t0 + (x - COL) / m.pxs;

const camaraDe = (m, p) => m.datos.archivos[p.a]?.c;
const camarasVisibles = (m) => m.datos.camaras.map((_, c) => c).filter((c) => m.camVisible(c));
const compacta = (m) => camarasVisibles(m).length > 3;

// Whether the current view shows fragment p.
export function mostrado(m, p) {
  if (!EN_LINEA.has(m.datos.archivos[p.a]?.estado) || !m.camVisible(camaraDe(m, p))) return false;
  return enVista(m, p);
}

// Automatic height of an unfolded track for a canvas height.
export function altoAutomatico(alto, plegadas, abiertas) {
  return limitar((alto - REGLA - 16 - 17 * plegadas) / (abiertas || 1) - HUECO, 30, 110);
}

// The tracks of the current view for canvas height `alto`, bottom first, with their pixel tops.
export function pistas(m, alto = m.ui.alto) {
  const lista = [];
  const par = (cam, sufijo = '') => {
    lista.push({ id: `r${sufijo}`, cam, el: false });
    lista.push({ id: `e${sufijo}`, cam, el: true });
  };
  if (m.vista === 'hora') {
    const una = compacta(m);
    for (const c of camarasVisibles(m)) {
      if (una) lista.push({ id: `c${c}`, cam: c, el: undefined });
      else par(c, c);
    }
  } else if (m.vista === 'seleccionados') lista.push({ id: 'e', cam: undefined, el: true });
  else if (m.vista === 'rechazados') lista.push({ id: 'r', cam: undefined, el: false });
  else par(undefined);
  const plegada = (k) => k.cam !== undefined && m.plegadas.has(k.cam);
  const nPleg = lista.filter(plegada).length;
  const auto = altoAutomatico(alto, nPleg, lista.length - nPleg);
  const propio = m.altos[m.vista];
  let total = 0;
  lista.forEach((k, n) => {
    k.nombre = `V${n + 1}`;
    k.h = plegada(k) ? PLEGADA : propio ?? auto;
    k.plegada = plegada(k);
    total += k.h + HUECO;
  });
  if (total <= alto - 40) {
    let y = 34;
    for (let n = lista.length - 1; n >= 0; n--) {
      lista[n].y = y + m.scrollY;
      y += lista[n].h + HUECO;
    }
  } else {
    let fondo = alto - 6;
    for (const k of lista) {
      k.y = fondo - k.h + m.scrollY;
      fondo -= k.h + HUECO;
    }
  }
  return lista;
}

// Scrollable amount of the track stack.
export function desborde(m, alto = m.ui.alto) {
  const total = pistas(m, alto).reduce((s, k) => s + k.h + HUECO, 0);
  return Math.max(0, total - (alto - 40));
}

// Track index of a fragment counted from the bottom, or null when it has none in this view; `el`:
// in the cut or out of it.
export function pistaDe(m, p, el = Boolean(m.dec.el[p.id])) {
  if (m.vista === 'seleccionados' || m.vista === 'rechazados') return 0;
  if (m.vista !== 'hora') return el ? 1 : 0;
  const c = camaraDe(m, p);
  const lugar = camarasVisibles(m).indexOf(c);
  if (lugar < 0) return null;
  return compacta(m) ? lugar : 2 * lugar + (el ? 1 : 0);
}

// Pixel top and height at a fractional track index.
export function altura(lista, y) {
  if (!lista.length) return { y: 0, h: 0 };
  const n = limitar(Math.floor(y), 0, lista.length - 1);
  const a = lista[n];
  const b = lista[Math.min(n + 1, lista.length - 1)];
  const f = limitar(y - n, 0, 1);
  return { y: a.y + (b.y - a.y) * f, h: a.h + (b.h - a.h) * f };
}

// The drawn parts of row p at its animated place q: [{ r, x, y, aa, dentro }], `r` the row itself
// when drawn whole. A row in as its grid pieces shows the pieces one after another in the cut's
// sequence, and in the other views each piece at its place with the stretches between them on the
// track of the fragments left out.
export function partesEn(m, p, q) {
  const partes = partesDe(m.dec, p);
  if (!partes) return [{ r: p, x: q.x, y: q.y, aa: q.aa, dentro: Boolean(m.dec.el[p.id]) }];
  const sec = m.vista === 'seleccionados';
  const baja = (pistaDe(m, p, true) ?? 0) - (pistaDe(m, p, false) ?? 0);
  return partes.map((r) => ({
    r, x: q.x + (sec ? r.desde : r.i - p.i), y: r.dentro ? q.y : q.y - baja, aa: r.dentro || !sec ? q.aa : 0, dentro: r.dentro,
  }));
}

// The file start of the view in seconds ("completa": packed, "hora": real time).
const inicioArchivo = (m, a) => (m.vista === 'hora' ? m.orden.xr[a] : m.orden.xp[a]);

// Position of fragment p in the view, seconds.
export function posicion(m, p) {
  if (m.vista === 'seleccionados') return m.dec.selX[p.id] ?? 0;
  if (m.vista === 'rechazados') return m.dec.recX[p.id] ?? 0;
  if (m.vista === 'cambios') return m.dec.camX[p.id] ?? 0;
  return inicioArchivo(m, p.a) + p.i;
}

export function totalVista(m) {
  if (m.vista === 'seleccionados') return Math.max(10, m.dec.corteTotal);
  if (m.vista === 'rechazados') return Math.max(10, m.dec.recTotal);
  if (m.vista === 'cambios') return Math.max(10, m.dec.camTotal);
  return m.vista === 'hora' ? m.orden.totalReal : m.orden.totalPack;
}

export const cambiosVacio = (m) => m.vista === 'cambios' && !m.datos.planos.some((p) => mostrado(m, p));

// Fit values for the view: { t0, pxs }.
export function encuadre(m) {
  const total = totalVista(m);
  return { t0: -total * 0.01, pxs: anchoUtil(m) / (total * 1.02) };
}

export function ajustar(m, animar = true) {
  if (cambiosVacio(m)) return;
  const e = encuadre(m);
  m.ui.largoAjustado = totalVista(m);
  m.ui.vistaTocada = false;
  if (animar) m.cam = e;
  else {
    m.cam = null;
    Object.assign(m, e);
  }
}

export function limitarPaneo(m) {
  const v = anchoUtil(m) / m.pxs;
  m.t0 = limitar(m.t0, -v / 2, totalVista(m) - v / 2);
}

const tocarVista = (m) => {
  m.cam = null;
  m.ui.ultimoPaneo = Date.now();
  m.ui.vistaTocada = true;
};

// Zoom by f about pixel x: the seconds under x stay there.
export function zoomEn(m, x, f) {
  const s = sDe(m, x);
  const minimo = 0.9 * anchoUtil(m) / (totalVista(m) * 1.05);
  m.pxs = Math.max(minimo, Math.min(m.pxs * f, 400));
  m.t0 = s - (x - COL) / m.pxs;
  limitarPaneo(m);
  tocarVista(m);
}

// Pan by a number of seconds, as the user does.
export function panear(m, ds) {
  m.t0 += ds;
  limitarPaneo(m);
  tocarVista(m);
}

// What lies at view position s: { a, off, d0, fin, clave } or null; camera `camara` (else the
// focus fragment's) is preferred where cameras overlap.
export function lugarEn(m, s, camara = undefined) {
  const propio = m.foco ? m.plano(m.foco) : null;
  const preferida = camara ?? (propio ? camaraDe(m, propio) : undefined);
  const foco = propio && camaraDe(m, propio) === preferida ? propio : null;
  if (SECUENCIA.has(m.vista)) {
    for (const p of m.datos.planos) {
      if (!mostrado(m, p)) continue;
      const x = posicion(m, p);
      const partes = m.vista === 'seleccionados' ? partesDe(m.dec, p) : null;
      if (!partes) {
        if (x <= s && s < x + duracion(p)) return { a: p.a, off: p.i + (s - x), d0: x - p.i, fin: x + duracion(p), clave: p.id };
        continue;
      }
      // the cut plays the row's pieces that are in, one after another
      for (const r of partes) {
        const xr = x + r.desde;
        if (r.dentro && xr <= s && s < xr + duracion(r)) return { a: p.a, off: r.i + (s - xr), d0: xr - r.i, fin: xr + duracion(r), clave: r.clave };
      }
    }
    return null;
  }
  // the focus fragment's own file first when files of one camera overlap
  const rango = (a, c) => [a === foco?.a ? 0 : c === preferida ? 1 : 2, c, a];
  const antes = (x, y) => x[0] - y[0] || x[1] - y[1] || x[2] - y[2];
  let mejor = null;
  m.datos.archivos.forEach((x, a) => {
    if (!EN_LINEA.has(x.estado) || !m.camVisible(x.c)) return;
    const d0 = inicioArchivo(m, a);
    if (!(d0 <= s && s < d0 + x.d)) return;
    const r = rango(a, x.c);
    if (!mejor || antes(r, mejor.r) < 0) mejor = { a, r, d0 };
  });
  if (!mejor) return null;
  const x = m.datos.archivos[mejor.a];
  return { a: mejor.a, off: s - mejor.d0, d0: mejor.d0, fin: mejor.d0 + x.d, clave: `${m.vista}:${mejor.a}` };
}

// Seconds from the start of row p in the view to its file time `off`: in the cut's sequence a row in
// as its grid pieces lasts its pieces that are in, and a time between two of them goes to the next.
function enSecuencia(m, p, off) {
  const partes = m.vista === 'seleccionados' ? partesDe(m.dec, p) : null;
  if (!partes) return limitar(off - p.i, 0, duracion(p));
  const dentro = partes.filter((r) => r.dentro);
  const r = dentro.find((x) => off < x.f - TOL) ?? dentro[dentro.length - 1];
  if (!r) return 0;
  return r.desde + limitar(off - r.i, 0, duracion(r));
}

// The playhead at a spot ({ a, off }): its view seconds, with the camera following.
export function ponerCabezal(m, lugar) {
  if (!lugar) return;
  const enArchivo = m.datos.planos.filter((p) => p.a === lugar.a && mostrado(m, p));
  const p = enArchivo.find((q) => q.i - TOL <= lugar.off && lugar.off <= q.f + TOL);
  let s;
  if (p) s = posicion(m, p) + enSecuencia(m, p, lugar.off);
  else if (!SECUENCIA.has(m.vista) && m.datos.archivos[lugar.a]) s = inicioArchivo(m, lugar.a) + lugar.off;
  else {
    const x = m.datos.archivos[lugar.a];
    const real = (x?.t ?? 0) + lugar.off;
    let cerca = null;
    for (const q of m.datos.planos) {
      if (!mostrado(m, q)) continue;
      const d = Math.abs(m.datos.archivos[q.a].t + q.i - real);
      if (!cerca || d < cerca.d) cerca = { q, d };
    }
    if (!cerca) return;
    s = posicion(m, cerca.q);
    m.foco = cerca.q.id;
  }
  m.cabezal = s;
  const total = totalVista(m);
  const v = anchoUtil(m) / m.pxs;
  if (total * 1.05 <= v) m.cam = encuadre(m);
  else m.cam = { pxs: m.pxs, t0: limitar(s - v / 2, -0.01 * total, 1.01 * total - v) };
}

// The playhead as seconds of the view (a spot left by a jump becomes seconds).
export function cabezalS(m) {
  if (typeof m.cabezal !== 'number') ponerCabezal(m, m.cabezal);
  return typeof m.cabezal === 'number' ? m.cabezal : 0;
}

// Switch to view v keeping the place under the playhead.
export function cambiarVista(m, v) {
  if (v === m.vista || !VISTAS.includes(v)) return;
  const lugar = cambiosVacio(m) ? m.refVacia : lugarEn(m, cabezalS(m));
  m.vista = v;
  m.refVacia = null;
  if (v !== 'hora') m.relojesAbierto = false;
  m.scrollY = 0;
  m.ui.vistaTocada = false;
  m.ui.largoAjustado = totalVista(m);
  if (cambiosVacio(m)) m.refVacia = lugar;
  else {
    const el = m.datos.planos.filter((p) => m.dec.el[p.id]).sort((a, b) => (m.dec.selX[a.id] ?? 0) - (m.dec.selX[b.id] ?? 0));
    el.forEach((p, n) => {
      const q = m.pos.get(p.id);
      if (q) q.delay = Math.min(420, 3 * n) / 1000;
    });
    ponerCabezal(m, lugar);
  }
  m.avisar();
}

// After a pin, the place kept by an empty "cambios" comes back.
export function volverARef(m) {
  if (m.refVacia && !cambiosVacio(m)) {
    const lugar = m.refVacia;
    m.refVacia = null;
    ponerCabezal(m, lugar);
  }
}

// Brings a fragment into sight (review list, search, speeches).
export function revelar(m, id) {
  const p = m.plano(id);
  if (!p || !m.camVisible(camaraDe(m, p))) return;
  if (!mostrado(m, p)) {
    if (m.vista === 'completa') return;
    cambiarVista(m, 'completa');
  }
  const x = posicion(m, p);
  const v = anchoUtil(m) / m.pxs;
  if (x < m.t0 || x + duracion(p) > m.t0 + v)
    m.cam = { pxs: m.pxs, t0: duracion(p) > v ? x : x + duracion(p) / 2 - v / 2 };
  const sobra = desborde(m);
  if (sobra > 0) {
    const k = pistas(m)[pistaDe(m, p) ?? 0];
    if (k) m.scrollY = limitar(m.scrollY + m.ui.alto / 2 - (k.y + k.h / 2), 0, sobra);
  }
  m.ui.vistaTocada = true;
  m.avisar();
}

const solo = (m, c) => m.datos.camaras.every((_, k) => m.camVisible(k) === (k === c));

// Hide (true) or show camera c from the camera list; false when refused.
export function ocultarCamara(m, c, ocultar) {
  if (m.camVisible(c) !== ocultar) return true;
  if (ocultar && solo(m, c)) {
    m.toast('unaCamara');
    return false;
  }
  if (ocultar) m.ocultas.add(c);
  else m.ocultas.delete(c);
  m.recalcular();
  ajustar(m);
  return true;
}

// The eye of the label column and keys 1 to 9: toggle, or solo with the option key.
export function alternarCamara(m, c, opcion = false) {
  if (!m.datos.camaras[c]) return;
  const l = letraCam(c);
  if (opcion) {
    const todas = solo(m, c);
    m.datos.camaras.forEach((_, k) => (todas || k === c ? m.ocultas.delete(k) : m.ocultas.add(k)));
    m.recalcular();
    ajustar(m);
    if (todas) m.toast('todasVisibles');
    else m.toast('camaraSola', l);
    return;
  }
  const ocultar = m.camVisible(c);
  if (!ocultarCamara(m, c, ocultar)) return;
  m.toast(ocultar ? 'camaraOculta' : 'camaraVisible', l);
}

// Drawn span of fragment p in pixels: [x0, x1] with at least `minimo` width.
export function tramoDibujado(m, p, q = m.pos.get(p.id), minimo = 4) {
  const x0 = xDe(m, q ? q.x : posicion(m, p));
  const w = Math.max(minimo, duracion(p) * m.pxs);
  return [x0, x0 + w];
}

const aparecio = (m, p, ahora) => {
  const t = m.listoEn.get(p.a);
  return t === undefined || t <= ahora;
};

// The fragment at (x, y), preferring one in the cut, or null.
export function golpe(m, x, y, ahora = Infinity) {
  if (x < COL || y < REGLA || x > m.ui.ancho - BARRA) return null;
  const lista = pistas(m);
  let hit = null;
  for (const p of m.datos.planos) {
    const q = m.pos.get(p.id);
    if (!q || q.aa < 0.5 || !aparecio(m, p, ahora)) continue;
    for (const d of partesEn(m, p, q)) {
      if (d.aa < 0.5) continue;
      const [x0, x1] = tramoDibujado(m, d.r, d);
      if (x < x0 - 1 || x > x1 + 1) continue;
      const k = altura(lista, d.y);
      if (y < k.y || y > k.y + k.h) continue;
      if (!hit || d.dentro) hit = p;
    }
  }
  return hit;
}

// Track at pixel height y, or null.
export function pistaEnAltura(m, y) {
  return pistas(m).find((k) => y >= k.y && y <= k.y + k.h) ?? null;
}

// Wheel axis: 'x', 'y' or null; `estado` keeps { eje, t } between events.
export function ejeRueda(estado, dx, dy, t) {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  if (estado.eje && t - estado.t <= 120) {
    const otro = estado.eje === 'x' ? ay : ax;
    const este = estado.eje === 'x' ? ax : ay;
    if (!(otro > 2 * este && otro >= 4)) {
      estado.t = t;
      return estado.eje;
    }
  }
  if (ax < 2 && ay < 2) return null;
  estado.eje = ax > ay ? 'x' : 'y';
  estado.t = t;
  return estado.eje;
}

// Playhead to the previous (-1) or next (+1) fragment edge.
export function bordeSiguiente(m, dir) {
  const s = cabezalS(m);
  let mejor = null;
  for (const p of m.datos.planos) {
    const q = m.pos.get(p.id);
    if (q ? q.aa <= 0.5 : !mostrado(m, p)) continue;
    for (const d of partesEn(m, p, q ?? { x: posicion(m, p), y: 0, aa: 1 })) {
      if (d.aa <= 0.5) continue;
      for (const b of [d.x, d.x + duracion(d.r)]) {
        if (dir > 0 ? b > s + TOL && (mejor === null || b < mejor) : b < s - TOL && (mejor === null || b > mejor)) mejor = b;
      }
    }
  }
  if (mejor === null) return;
  m.cabezal = mejor;
  const v = anchoUtil(m) / m.pxs;
  if (mejor < m.t0 || mejor > m.t0 + v) m.cam = { pxs: m.pxs, t0: mejor - 0.3 * v };
}

// Name of a key press as the shortcut table spells it, or null.
export function nombreTecla(e, mac = false) {
  const secundaria = mac ? e.ctrlKey : e.metaKey;
  const mando = mac ? e.metaKey : e.ctrlKey;
  if (secundaria && !mando && e.code !== 'KeyZ') return null;
  let n = null;
  let conShift = true;
  if (e.key === '+' || e.key === '=') { n = '+'; conShift = false; }
  else if (e.key === '-') { n = '−'; conShift = false; }
  else if (e.key === '?') { n = '?'; conShift = false; }
  else if (e.code === 'Space') n = 'Espacio';
  else if (e.key === 'Delete' || e.key === 'Backspace') n = 'Supr';
  else if (e.key === 'Escape') n = 'esc';
  else if (e.key === 'ArrowUp') n = '↑';
  else if (e.key === 'ArrowDown') n = '↓';
  else if (e.key === 'ArrowLeft') n = '←';
  else if (e.key === 'ArrowRight') n = '→';
  else if (e.code === 'Backslash') n = '\\';
  else if (e.code === 'Backquote' || e.code === 'IntlBackslash') n = '`';
  else if (e.key === 'Tab') n = 'Tab';
  else if (/^Key[A-Z]$/.test(e.code)) n = e.code.slice(3);
  else if (/^Digit[1-9]$/.test(e.code)) n = e.code.slice(5);
  if (!n) return null;
  return `${conShift && e.shiftKey ? '⇧' : ''}${mando || secundaria ? '⌘' : ''}${e.altKey ? '⌥' : ''}${n}`;
}

const herramienta = (h) => (m) => { m.herr = h; m.avisar(); };
// J (dir −1) and L (+1): the same direction doubles the speed up to 8, else it starts at 1.
export const velocidadJL = (v, dir) => (dir < 0 ? (v < 0 ? Math.max(-8, v * 2) : -1) : v > 0 ? Math.min(8, v * 2) : 1);
const velocidad = (m, dir) => {
  m.ui.vel = velocidadJL(m.ui.vel || 0, dir);
  m.ui.visor?.velocidad?.(m.ui.vel);
};
const zoomTecla = (f) => (m) => {
  const x = m.ui.mx >= COL && m.ui.mx <= m.ui.ancho - BARRA ? m.ui.mx : COL + anchoUtil(m) / 2;
  zoomEn(m, x, f);
  m.avisar();
};
const altoTecla = (f) => (m) => {
  const k = pistas(m).find((p) => !p.plegada);
  m.altos[m.vista] = limitar((k?.h ?? 60) * f, 18, 160);
  m.avisar();
};
const camaraTecla = (c, opcion) => (m) => alternarCamara(m, c, opcion);
const siguienteVista = (d) => (m) => cambiarVista(m, VISTAS[(VISTAS.indexOf(m.vista) + d + VISTAS.length) % VISTAS.length]);

function escape(m) {
  if (m.relojesAbierto) m.relojesAbierto = false;
  else if (m.discursosAbierto) return m.verDiscursos(false);
  else if (m.revisarAbierto) return m.verRevisar(false);
  else if (m.buscarAbierto) return m.verBuscar(false);
  else if (m.ui.maxi) return m.ui.alMaxi?.();
  else m.sel = new Set();
  m.avisar();
}

// Shortcut name -> action on the model (`ctx.mac`, `ctx.windows` pick the platform's redo).
export const atajosLinea = {
  V: herramienta('sel'),
  B: herramienta('maestro'),
  '⇧B': herramienta('sumar'),
  '⌥B': herramienta('quitar'),
  H: herramienta('mano'),
  Z: herramienta('zoom'),
  S: (m, ctx) => { if (!ctx.repite) m.ui.alPincelTemporal?.(); },
  F: (m) => { m.ui.seguir = !m.ui.seguir; m.toast(m.ui.seguir ? 'seguirOn' : 'seguirOff'); m.avisar(); },
  Espacio: (m) => m.ui.visor?.alternar?.(),
  J: (m) => velocidad(m, -1),
  K: (m) => { m.ui.vel = 0; m.ui.visor?.parar?.(); },
  L: (m) => velocidad(m, 1),
  '←': (m) => m.ui.visor?.cuadro?.(-1),
  '→': (m) => m.ui.visor?.cuadro?.(1),
  '↑': (m) => { bordeSiguiente(m, -1); m.avisar(); },
  '↓': (m) => { bordeSiguiente(m, 1); m.avisar(); },
  Tab: siguienteVista(1),
  '⇧Tab': siguienteVista(-1),
  '\\': (m) => { ajustar(m); m.avisar(); },
  '⇧\\': (m) => { delete m.altos[m.vista]; m.plegadas.clear(); m.scrollY = 0; m.avisar(); },
  '+': zoomTecla(1.5),
  '−': zoomTecla(1 / 1.5),
  '⌘+': altoTecla(1.2),
  '⌘−': altoTecla(1 / 1.2),
  Supr: (m) => {
    const ids = m.sel.size ? [...m.sel] : m.hover ? [m.hover] : [];
    if (ids.length) m.aplicar(ids, false);
  },
  '⌘Z': (m) => m.deshacer(),
  '⇧⌘Z': (m) => m.rehacer(),
  '⌘Y': (m, ctx) => { if (ctx.windows) m.rehacer(); },
  esc: escape,
  '`': (m) => m.ui.alMaxi?.(),
  D: (m) => m.ui.alDiscursos?.(),
  '⌘F': (m) => m.ui.alBuscar?.(),
  '?': (m) => m.ui.alAtajos?.(),
};
for (let c = 0; c < 9; c++) {
  atajosLinea[String(c + 1)] = camaraTecla(c, false);
  atajosLinea[`⌥${c + 1}`] = camaraTecla(c, true);
}

// Runs the shortcut of a key event; true when one acted.
export function despacharAtajo(m, e, ctx = {}) {
  const t = e.target;
  const escribe = t && typeof t.closest === 'function' && t.closest('input, textarea, select, [contenteditable]');
  const nombre = nombreTecla(e, ctx.mac);
  if (!nombre) return false;
  if (escribe && !(t.type === 'range' && nombre.includes('⌘'))) return false;
  let f = atajosLinea[nombre];
  if (!f && nombre.startsWith('⇧')) f = atajosLinea[nombre.slice(1)];
  if (!f) return false;
  f(m, { ...ctx, repite: e.repeat });
  return true;
}

// Rows of the shortcuts sheet: [group, [[name, keys]]].
export const TABLA_ATAJOS = [
  ['herramientas', [['seleccion', ['V']], ['maestro', ['B']], ['suma', ['⇧B']], ['quita', ['⌥B']], ['mientras', ['S']],
    ['mano', ['H']], ['zoom', ['Z']], ['seguir', ['F']]]],
  ['reproducir', [['play', ['Espacio']], ['adelante', ['L']], ['atras', ['J']], ['pausa', ['K']], ['cuadro', ['←', '→']], ['borde', ['↑', '↓']]]],
  ['linea', [['secuencia', ['Tab', '⇧Tab']], ['ajustar', ['\\']], ['acercar', ['+', '−']], ['pistas', ['⌘+', '⌘−']],
    ['altoAuto', ['⇧\\']], ['camara', ['1', '…', '9']], ['sola', ['⌥1']]]],
  ['corte', [['invertir', ['doble clic']], ['quitar', ['Supr']], ['deshacer', ['⌘Z']], ['rehacer', ['⇧⌘Z', '⌘Y']], ['soltar', ['esc']]]],
  ['paneles', [['maxi', ['`']], ['discursos', ['D']], ['buscar', ['⌘F']], ['atajos', ['?']], ['analizar', ['⌘↩']]]],
];
