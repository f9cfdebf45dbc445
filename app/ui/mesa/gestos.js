// Pointer, wheel and keyboard gestures of the timeline canvas and its overview strip.
import { textoTip, textoPincel } from './lienzo.js';
import {
  COL, REGLA, BARRA, pistas, altura, golpe, sDe, zoomEn, panear, limitarPaneo, totalVista, anchoUtil, desborde,
  ejeRueda, alternarCamara, posicion, tramoDibujado, partesEn, pistaEnAltura, despacharAtajo, volverARef, nombreTecla,
} from './linea.js';

const limitar = (v, a, b) => Math.min(Math.max(v, a), b);
const PINCELES = new Set(['maestro', 'sumar', 'quitar']);
// Keys the table screen itself answers.
const DE_PANTALLA = new Set(['`', '?', 'D', '⌘F']);

const esMac = () => typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform || navigator.userAgent || '');
const esWindows = () => typeof navigator !== 'undefined' && /Win/i.test(navigator.platform || navigator.userAgent || '');
const ahora = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

// Fragments a rectangle strictly overlaps (drawn boxes at least 3 wide).
export function enRectangulo(m, r) {
  const [x0, x1] = [Math.min(r.x0, r.x1), Math.max(r.x0, r.x1)];
  const [y0, y1] = [Math.min(r.y0, r.y1), Math.max(r.y0, r.y1)];
  const lista = pistas(m);
  const t = ahora();
  return m.datos.planos.filter((p) => {
    const q = m.pos.get(p.id);
    if (!q || q.aa < 0.5 || (m.listoEn.get(p.a) ?? -Infinity) > t) return false;
    return partesEn(m, p, q).some((d) => {
      if (d.aa < 0.5) return false;
      const [a, b] = tramoDibujado(m, d.r, d, 3);
      const k = altura(lista, d.y);
      return a < x1 && b > x0 && k.y < y1 && k.y + k.h > y0;
    });
  }).map((p) => p.id);
}

// Fragments of p's row between the last selected one and p.
export function filaEntre(m, desde, p) {
  const q0 = m.pos.get(desde.id);
  const q1 = m.pos.get(p.id);
  if (!q0 || !q1 || Math.round(q0.y) !== Math.round(q1.y)) return [p.id];
  const [a, b] = [Math.min(q0.x, q1.x), Math.max(q0.x, q1.x)];
  return m.datos.planos.filter((r) => {
    const q = m.pos.get(r.id);
    return q && q.aa >= 0.5 && Math.round(q.y) === Math.round(q1.y) && q.x >= a && q.x <= b;
  }).map((r) => r.id);
}

// A press: the scroll bar, the clocks, a camera's clock dragged, the ruler, a track's head, the hand
// and zoom tools, a brush, a fragment (selected, with the modifiers) or a marquee.
function pulsar(g, e) {
  const { m, ui, lienzoEl, mac, local, mando, marcar } = g;
  if (e.button === 2 || (mac && e.ctrlKey && e.button === 0)) return;
  const [x, y] = local(e);
  ui.mx = x;
  ui.my = y;
  const lista = pistas(m);
  const sobra = desborde(m);
  lienzoEl.setPointerCapture?.(e.pointerId);
  if (x >= ui.ancho - BARRA && sobra > 0) {
    ui.barra = { y0: y, s0: m.scrollY };
    return marcar();
  }
  if (m.vista === 'hora' && x < COL && y < REGLA) {
    m.relojesAbierto = !m.relojesAbierto;
    return marcar();
  }
  const k = pistaEnAltura(m, y);
  if (m.vista === 'hora' && e.altKey && m.herr === 'sel' && k && k.cam !== undefined && x >= COL) {
    ui.reloj = { c: k.cam, x0: x, s0: m.ajusteCam[k.cam] ?? 0 };
    return;
  }
  if (y < REGLA && x >= COL) {
    ui.scrub = true;
    m.cabezal = limitar(sDe(m, x), 0, totalVista(m));
    return marcar();
  }
  if (x < COL) {
    const borde = lista.find((t) => Math.abs(y - t.y) <= 5 && t.h >= 20);
    if (borde) {
      ui.redim = { y0: y, h0: borde.h };
      return;
    }
    if (!k || k.cam === undefined) return;
    if (m.vista === 'hora' && x >= 128 && x <= 150 && m.datos.camaras[k.cam]?.reloj?.revisar) {
      m.relojesAbierto = true;
      return marcar();
    }
    if (x > 150 && k.el !== false) return alternarCamara(m, k.cam, e.altKey);
    if (m.plegadas.has(k.cam)) m.plegadas.delete(k.cam);
    else m.plegadas.add(k.cam);
    return marcar();
  }
  if (m.herr === 'mano') {
    ui.paneo = { x0: x, y0: y, t0: m.t0, s0: m.scrollY };
    return;
  }
  if (m.herr === 'zoom') {
    zoomEn(m, x, e.altKey ? 1 / 1.8 : 1.8);
    return marcar();
  }
  const p = golpe(m, x, y, ahora());
  if (PINCELES.has(m.herr)) {
    ui.pincel = true;
    if (p) m.tocarConPincel(p.id, m.herr);
    return marcar();
  }
  if (p) {
    if (mando(e)) {
      if (m.sel.has(p.id)) m.sel.delete(p.id);
      else m.sel.add(p.id);
    } else if (e.shiftKey && m.sel.size) {
      const ultimo = m.plano([...m.sel].pop());
      for (const id of ultimo ? filaEntre(m, ultimo, p) : [p.id]) m.sel.add(id);
    } else if (!m.sel.has(p.id)) m.sel = new Set([p.id]);
    ui.arrastre = { ids: [...m.sel], y0: y, y, activo: false };
    m.foco = p.id;
    const s = posicion(m, p);
    m.cabezal = limitar(sDe(m, x), s, s + p.f - p.i);
    return marcar();
  }
  if (!e.shiftKey && !mando(e)) m.sel = new Set();
  ui.marquee = { x0: x, y0: y, x1: x, y1: y, base: new Set(m.sel) };
  marcar();
}

function ponerCursor(g, x, y, p) {
  const { m, ui, lienzoEl } = g;
  const k = pistaEnAltura(m, y);
  let c = 'default';
  if (x < COL) c = pistas(m).some((t) => Math.abs(y - t.y) <= 5 && t.h >= 20) ? 'row-resize' : 'pointer';
  else if (y < REGLA) c = 'ns-resize';
  else if (m.herr === 'mano') c = ui.paneo ? 'grabbing' : 'grab';
  else if (m.herr === 'zoom') c = 'zoom-in';
  else if (PINCELES.has(m.herr)) c = 'crosshair';
  else if (m.vista === 'hora' && k && k.cam !== undefined && m.herr === 'sel' && ui.alt) c = 'ew-resize';
  else if (p) c = ui.arrastre?.activo ? 'grabbing' : 'pointer';
  lienzoEl.style.cursor = c;
}

// The fragment's tooltip at the pointer, or none.
function mostrarTip(g, e, p) {
  const { m, lienzo, tip } = g;
  const el = tip();
  if (!el) return;
  if (!p) {
    el.hidden = true;
    return;
  }
  const t = lienzo?.t;
  if (!t) return;
  const d = textoTip(m, p, t, lienzo.idioma);
  const linea = (clase, texto) => {
    const n = document.createElement('div');
    n.className = clase;
    n.textContent = texto;
    return n;
  };
  el.replaceChildren(linea('m-tip-nombre', d.nombre));
  for (const [k, v] of d.filas) {
    const fila = linea('m-tip-fila', `${k} `);
    if (k === d.filas[0][0]) {
      const punto = document.createElement('i');
      punto.className = 'm-tip-punto';
      punto.style.background = d.color;
      fila.append(punto);
    }
    fila.append(document.createTextNode(v));
    el.append(fila);
  }
  el.append(linea('m-tip-ultima', d.ultima));
  el.hidden = false;
  el.style.left = `${Math.min(e.clientX + 16, window.innerWidth - 320)}px`;
  el.style.top = `${e.clientY - 14 < 8 ? e.clientY + 20 : e.clientY - 14}px`;
}

// The brush chip follows the pointer while a brush is active.
function chip(g, e, ver) {
  const { m, lienzo } = g;
  const el = typeof document !== 'undefined' ? document.getElementById('pincel') : null;
  const tl = lienzo?.t?.mesa?.lienzo;
  if (!el || !tl) return;
  el.hidden = !ver;
  if (!ver) return;
  el.textContent = textoPincel(m.herr, m.pincel?.valor ?? null, tl);
  el.style.left = `${e.clientX + 14}px`;
  el.style.top = `${e.clientY + 14}px`;
}

// A move: what a press began follows the pointer; else the hover, the brush, the skim and the tooltip.
function moverEn(g, e) {
  const { m, ui, local, marcar } = g;
  const [x, y] = local(e);
  chip(g, e, PINCELES.has(m.herr) || Boolean(ui.pincel));
  ui.mx = x;
  ui.my = y;
  ui.alt = e.altKey;
  if (ui.barra) {
    const sobra = desborde(m);
    const H = ui.alto;
    const largo = Math.max(24, ((H - 40) / (H - 40 + sobra)) * (H - 36));
    const recorrido = Math.max(1, H - 36 - largo);
    m.scrollY = limitar(ui.barra.s0 - ((y - ui.barra.y0) / recorrido) * sobra, 0, sobra);
    return marcar();
  }
  if (ui.reloj) {
    m.correrReloj(ui.reloj.c, ui.reloj.s0 + (x - ui.reloj.x0) / m.pxs);
    return;
  }
  if (ui.scrub) {
    m.cabezal = limitar(sDe(m, x), 0, totalVista(m));
    return marcar();
  }
  if (ui.redim) {
    m.altos[m.vista] = limitar(ui.redim.h0 - (y - ui.redim.y0), 20, 140);
    return marcar();
  }
  if (ui.paneo) {
    m.t0 = ui.paneo.t0 - (x - ui.paneo.x0) / m.pxs;
    m.scrollY = limitar(ui.paneo.s0 + (y - ui.paneo.y0), 0, desborde(m));
    panear(m, 0);
    return marcar();
  }
  if (ui.arrastre) {
    ui.arrastre.y = y;
    if (Math.abs(y - ui.arrastre.y0) >= 10) ui.arrastre.activo = true;
    return marcar();
  }
  if (ui.marquee) {
    ui.marquee.x1 = x;
    ui.marquee.y1 = y;
    m.sel = new Set([...ui.marquee.base, ...enRectangulo(m, ui.marquee)]);
    return marcar();
  }
  const p = golpe(m, x, y, ahora());
  if (ui.pincel && p) m.tocarConPincel(p.id, m.herr);
  const antes = m.hover;
  m.hover = p?.id ?? null;
  if (ui.skim && p) m.foco = p.id;
  if (ui.skim && !ui.visor?.reproduciendo && !ui.pincel && x >= COL) ui.visor?.skimEn?.(sDe(m, x), pistaEnAltura(m, y)?.cam, p);
  mostrarTip(g, e, p);
  ponerCursor(g, x, y, p);
  if (antes !== m.hover) marcar();
}

// A release ends what the press began.
function soltarEn(g, e) {
  const { m, ui, lienzoEl, local, marcar } = g;
  const [x, y] = local(e);
  lienzoEl.releasePointerCapture?.(e.pointerId);
  if (ui.reloj) {
    const { c, s0 } = ui.reloj;
    ui.reloj = null;
    m.relojAMano(c, m.ajusteCam[c] ?? 0, s0);
  }
  if (ui.arrastre?.activo) {
    const k = pistaEnAltura(m, y);
    if (k && k.el !== undefined) m.aplicar(ui.arrastre.ids, k.el);
    volverARef(m);
  }
  const r = ui.marquee;
  if (r && Math.abs(r.x1 - r.x0) < 3 && Math.abs(r.y1 - r.y0) < 3 && r.y0 > REGLA) m.cabezal = limitar(sDe(m, r.x0), 0, totalVista(m));
  if (ui.pincel) {
    m.terminarPincel(true);
    volverARef(m);
  }
  ui.barra = ui.scrub = ui.paneo = ui.arrastre = ui.marquee = ui.pincel = ui.redim = null;
  ponerCursor(g, x, y, golpe(m, x, y, ahora()));
  marcar();
}

function doble(g, e) {
  const { m, local, marcar } = g;
  const [x, y] = local(e);
  if (x < COL) {
    if (pistas(m).some((t) => Math.abs(y - t.y) <= 5)) {
      delete m.altos[m.vista];
      m.toast('altoAuto');
      marcar();
    }
    return;
  }
  const p = m.herr === 'sel' ? golpe(m, x, y, ahora()) : null;
  if (p) m.aplicar([p.id], !m.dec.el[p.id]);
}

function salir(g, e) {
  const { m, ui, tip, marcar } = g;
  chip(g, e, Boolean(ui.pincel));
  m.hover = null;
  if (ui.skim && !ui.visor?.reproduciendo) ui.visor?.bajoCabezal?.();
  const el = tip();
  if (el) el.hidden = true;
  marcar();
}

// The wheel: a track's height, zoom, or a pan along the axis the wheel keeps to.
function rueda(g, e) {
  const { m, ui, ejes, local, marcar } = g;
  e.preventDefault();
  const [x] = local(e);
  const dy = e.deltaY;
  if ((e.altKey || e.shiftKey) && x < COL) {
    const k = pistas(m).find((t) => !t.plegada);
    m.altos[m.vista] = limitar((k?.h ?? 60) - 0.15 * dy, 20, 140);
    return marcar();
  }
  if (e.ctrlKey || e.metaKey || e.altKey) {
    zoomEn(m, x, Math.exp(-dy * (e.ctrlKey ? 0.012 : 0.0025)));
    return marcar();
  }
  const dx = e.shiftKey ? dy : e.deltaX;
  const dv = e.shiftKey ? 0 : dy;
  const eje = ejeRueda(ejes, dx, dv, e.timeStamp ?? ahora());
  if (!eje) return;
  const sobra = desborde(m);
  if (eje === 'y' && sobra > 0) {
    m.scrollY = limitar(m.scrollY + dv, 0, sobra);
    ui.ultimoPaneo = Date.now();
    ui.vistaTocada = true;
    m.cam = null;
  } else panear(m, (eje === 'y' ? dv : dx) / m.pxs);
  marcar();
}

// Overview strip: drag an edge, drag the window, or centre it where pressed.
function gestosGeneral(g) {
  const { m, ui, generalEl, marcar } = g;
  let general = null;
  const escalaGeneral = () => {
    const w = Math.max(1, generalEl.getBoundingClientRect().width - COL - BARRA - 8);
    return w / totalVista(m);
  };
  const enGeneral = (e) => e.clientX - generalEl.getBoundingClientRect().left;
  const abajoGeneral = (e) => {
    const esc = escalaGeneral();
    const x = enGeneral(e);
    const v = anchoUtil(m) / m.pxs;
    const a = COL + m.t0 * esc;
    const b = a + v * esc;
    generalEl.setPointerCapture?.(e.pointerId);
    if (Math.abs(x - a) <= 7) general = { borde: 'a', fin: m.t0 + v };
    else if (Math.abs(x - b) <= 7) general = { borde: 'b', ini: m.t0 };
    else if (x > a && x < b) general = { mover: true, x0: x, t0: m.t0 };
    else {
      m.t0 = (x - COL) / esc - v / 2;
      limitarPaneo(m);
      general = { mover: true, x0: x, t0: m.t0 };
    }
    m.cam = null;
    ui.vistaTocada = true;
    ui.ultimoPaneo = Date.now();
    marcar();
  };
  const moverGeneral = (e) => {
    if (!general) return;
    const esc = escalaGeneral();
    const s = (enGeneral(e) - COL) / esc;
    const w = anchoUtil(m);
    if (general.mover) m.t0 = general.t0 + (enGeneral(e) - general.x0) / esc;
    else if (general.borde === 'a') {
      const ini = Math.min(s, general.fin - 2);
      m.pxs = limitar(w / (general.fin - ini), 1e-6, 400);
      m.t0 = general.fin - w / m.pxs;
    } else {
      const fin = Math.max(s, general.ini + 2);
      m.pxs = limitar(w / (fin - general.ini), 1e-6, 400);
      m.t0 = general.ini;
    }
    limitarPaneo(m);
    ui.ultimoPaneo = Date.now();
    marcar();
  };
  const arribaGeneral = () => { general = null; };
  return { abajo: abajoGeneral, mover: moverGeneral, arriba: arribaGeneral };
}

function teclas(g, e) {
  const { m, ui, lienzo, mac, windows } = g;
  const nombre = nombreTecla(e, mac);
  if (!nombre || DE_PANTALLA.has(nombre) || (nombre === 'esc' && ui.maxi)) return;
  if (despacharAtajo(m, e, { mac, windows })) {
    if (nombre.endsWith('Espacio') || nombre.endsWith('Tab')) e.preventDefault?.();
    lienzo?.marcar?.();
  }
}

function perderFoco(g) {
  const { m, ui } = g;
  if (ui.pincel || m.pincel) m.terminarPincel(false);
  ui.pincel = null;
  ui.visor?.parar?.();
}

// Attaches every gesture; returns the function that removes them.
export function manejarLinea(lienzoEl, m, lienzo, generalEl = null) {
  const mac = esMac();
  const ui = m.ui;
  const g = {
    lienzoEl, m, lienzo, generalEl, mac, windows: esWindows(), ui, ejes: {},
    local: (e) => {
      const r = lienzoEl.getBoundingClientRect();
      return [e.clientX - r.left, e.clientY - r.top];
    },
    mando: (e) => (mac ? e.metaKey : e.ctrlKey),
    marcar: () => { lienzo?.marcar?.(); m.avisar(); },
    tip: () => (typeof document !== 'undefined' ? document.getElementById('tip') : null),
  };
  const con = (f) => (e) => f(g, e);
  const abajo = con(pulsar), mover = con(moverEn), arriba = con(soltarEn), dobleClic = con(doble), fuera = con(salir), ruedaEn = con(rueda);
  const tecla = con(teclas), blur = () => perderFoco(g);
  // A context click opens the table's menu for the selection at the pointer.
  const contexto = (e) => {
    e.preventDefault();
    m.ui?.alMenu?.(e.clientX, e.clientY);
  };
  const general = generalEl ? gestosGeneral(g) : null;
  lienzoEl.addEventListener('contextmenu', contexto);
  lienzoEl.addEventListener('pointerdown', abajo);
  lienzoEl.addEventListener('pointermove', mover);
  lienzoEl.addEventListener('pointerup', arriba);
  lienzoEl.addEventListener('dblclick', dobleClic);
  lienzoEl.addEventListener('pointerleave', fuera);
  lienzoEl.addEventListener('wheel', ruedaEn, { passive: false });
  generalEl?.addEventListener('pointerdown', general.abajo);
  generalEl?.addEventListener('pointermove', general.mover);
  generalEl?.addEventListener('pointerup', general.arriba);
  window.addEventListener('keydown', tecla);
  window.addEventListener('blur', blur);
  return () => {
    lienzoEl.removeEventListener('contextmenu', contexto);
    lienzoEl.removeEventListener('pointerdown', abajo);
    lienzoEl.removeEventListener('pointermove', mover);
    lienzoEl.removeEventListener('pointerup', arriba);
    lienzoEl.removeEventListener('dblclick', dobleClic);
    lienzoEl.removeEventListener('pointerleave', fuera);
    lienzoEl.removeEventListener('wheel', ruedaEn);
    generalEl?.removeEventListener('pointerdown', general.abajo);
    generalEl?.removeEventListener('pointermove', general.mover);
    generalEl?.removeEventListener('pointerup', general.arriba);
    window.removeEventListener('keydown', tecla);
    window.removeEventListener('blur', blur);
    if (m.pincel) m.terminarPincel(false);
    ui.barra = ui.scrub = ui.paneo = ui.arrastre = ui.marquee = ui.pincel = ui.reloj = ui.redim = null;
    general?.arriba();
  };
}
