// Timeline gestures on a table the engine built, through a stand-in canvas element: clicks select
// and move the playhead, shift-click takes a row, drags pin, the wheel zooms and pans, a brush
// stroke is one entry, and removing the handlers leaves nothing held.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { prepararLinea, ajustar, pistas, posicion, pistaDe, xDe, sDe, COL } from '../mesa/linea.js';
import { manejarLinea } from '../mesa/gestos.js';

const armada = () => JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'));

class Elemento extends EventTarget {
  constructor(w, h) {
    super();
    this.w = w;
    this.h = h;
    this.style = {};
  }
  getBoundingClientRect() { return { left: 0, top: 0, width: this.w, height: this.h }; }
}
globalThis.window ??= Object.assign(new EventTarget(), { innerWidth: 1400 });

function evento(tipo, datos) {
  const e = new Event(tipo, { cancelable: true });
  Object.defineProperty(e, 'timeStamp', { value: datos.timeStamp ?? 0 });
  delete datos.timeStamp;
  return Object.assign(e, { button: 0, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, pointerId: 1, deltaX: 0, deltaY: 0 }, datos);
}

function preparar() {
  const m = new ModeloMesa(validarMesa(armada()));
  m.avisos = [];
  m.toast = (k, a) => m.avisos.push(a === undefined ? k : `${k}:${a}`);
  prepararLinea(m);
  ajustar(m, false);
  for (const p of m.datos.planos) m.pos.set(p.id, { x: posicion(m, p), y: pistaDe(m, p) ?? 0, aa: 1, delay: 0 });
  const el = new Elemento(1200, 410);
  const fuera = manejarLinea(el, m, null, null);
  const clic = (x, y, extra = {}) => {
    el.dispatchEvent(evento('pointerdown', { clientX: x, clientY: y, ...extra }));
    el.dispatchEvent(evento('pointerup', { clientX: x, clientY: y, ...extra }));
  };
  const centro = (p) => {
    const k = pistas(m)[pistaDe(m, p)];
    return [xDe(m, posicion(m, p)) + Math.max(2, ((p.f - p.i) * m.pxs) / 2), k.y + k.h / 2];
  };
  return { m, el, fuera, clic, centro };
}

test('un clic en el vacío mueve el cabezal y limpia la selección', () => {
  const { m, clic } = preparar();
  const [r] = pistas(m);
  m.sel = new Set([m.datos.planos[0].id]);
  const x = COL + 200;
  clic(x, r.y + r.h + 1);
  assert.equal(m.sel.size, 0);
  assert.ok(Math.abs(m.cabezal - sDe(m, x)) < 1e-9, `${m.cabezal} ${sDe(m, x)}`);
});

test('clic selecciona, ⌘/Ctrl alterna, shift toma la fila', () => {
  const { m, clic, centro } = preparar();
  const fila = m.datos.planos.filter((p) => m.dec.el[p.id]).sort((a, b) => posicion(m, a) - posicion(m, b));
  assert.ok(fila.length >= 3);
  clic(...centro(fila[0]));
  assert.deepEqual([...m.sel], [fila[0].id]);
  assert.equal(m.foco, fila[0].id);
  const s = m.cabezal;
  assert.ok(s >= posicion(m, fila[0]) && s <= posicion(m, fila[0]) + fila[0].f - fila[0].i, 'playhead inside the fragment');
  clic(...centro(fila[2]), { shiftKey: true });
  assert.deepEqual(new Set(m.sel), new Set(fila.slice(0, 3).map((p) => p.id)));
  clic(...centro(fila[1]), { ctrlKey: true });
  assert.equal(m.sel.has(fila[1].id), false);
});

test('arrastrar un fragmento elegido a la pista de rechazados lo quita a mano', () => {
  const { m, el, centro } = preparar();
  const p = m.datos.planos.find((q) => m.dec.el[q.id]);
  const [x, y] = centro(p);
  const [r] = pistas(m);
  el.dispatchEvent(evento('pointerdown', { clientX: x, clientY: y }));
  el.dispatchEvent(evento('pointermove', { clientX: x, clientY: y + 5 }));
  assert.equal(m.ui.arrastre.activo, false, 'not active before 10 pixels');
  el.dispatchEvent(evento('pointermove', { clientX: x, clientY: r.y + r.h / 2 }));
  el.dispatchEvent(evento('pointerup', { clientX: x, clientY: r.y + r.h / 2 }));
  assert.equal(m.dec.el[p.id], false);
  assert.equal(m.manual.get(p.id), false);
  assert.equal(m.hist.length, 1);
});

test('rueda: Ctrl acerca alrededor del puntero, sin tecla desplaza el tiempo', () => {
  const { m, el } = preparar();
  const x = COL + 400;
  const bajo = sDe(m, x);
  const pxs = m.pxs;
  el.dispatchEvent(evento('wheel', { clientX: x, clientY: 100, deltaY: -50, ctrlKey: true, timeStamp: 0 }));
  assert.ok(Math.abs(m.pxs - pxs * Math.exp(0.6)) < 1e-9);
  assert.ok(Math.abs(sDe(m, x) - bajo) < 1e-9);
  assert.equal(m.ui.vistaTocada, true);
  const t0 = m.t0;
  el.dispatchEvent(evento('wheel', { clientX: x, clientY: 100, deltaX: 30, timeStamp: 1000 }));
  assert.ok(Math.abs(m.t0 - (t0 + 30 / m.pxs)) < 1e-9);
});

test('un trazo de pincel es una sola entrada; soltar los manejadores no deja nada agarrado', () => {
  const { m, el, fuera, centro } = preparar();
  m.herr = 'quitar';
  const el1 = m.datos.planos.filter((p) => m.dec.el[p.id]).sort((a, b) => posicion(m, a) - posicion(m, b));
  el.dispatchEvent(evento('pointerdown', { clientX: centro(el1[0])[0], clientY: centro(el1[0])[1] }));
  el.dispatchEvent(evento('pointermove', { clientX: centro(el1[1])[0], clientY: centro(el1[1])[1] }));
  el.dispatchEvent(evento('pointerup', { clientX: centro(el1[1])[0], clientY: centro(el1[1])[1] }));
  assert.equal(m.hist.length, 1);
  assert.equal(m.hist[0].length, 2);
  el.dispatchEvent(evento('pointerdown', { clientX: centro(el1[2])[0], clientY: centro(el1[2])[1] }));
  fuera();
  assert.equal(m.pincel, null);
  assert.equal(m.ui.pincel, null);
  assert.equal(m.hist.length, 2, 'the held stroke ends as its own entry');
  const antes = m.hist.length;
  el.dispatchEvent(evento('pointerdown', { clientX: centro(el1[3] ?? el1[0])[0], clientY: 200 }));
  assert.equal(m.hist.length, antes, 'removed handlers do nothing');
});

test('teclas: 1 oculta la cámara A y avisa; la ventana sin foco termina el trazo sin aviso', () => {
  const { m, el, fuera, centro } = preparar();
  window.dispatchEvent(Object.assign(evento('keydown', { key: '1', code: 'Digit1' })));
  assert.deepEqual([...m.ocultas], [0]);
  assert.deepEqual(m.avisos, ['camaraOculta:A']);
  window.dispatchEvent(Object.assign(evento('keydown', { key: '1', code: 'Digit1' })));
  m.herr = 'maestro';
  const p = m.datos.planos.find((q) => m.dec.el[q.id]);
  el.dispatchEvent(evento('pointerdown', { clientX: centro(p)[0], clientY: centro(p)[1] }));
  m.avisos = [];
  window.dispatchEvent(evento('blur', {}));
  assert.equal(m.pincel, null);
  assert.deepEqual(m.avisos, []);
  fuera();
});
