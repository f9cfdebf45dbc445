// Timeline geometry on a table the engine built (registros/mesa_armada.json): tracks, mapping,
// zoom limits, spots, view switches, hiding cameras, hit testing, wheel lock and shortcuts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import {
  prepararLinea, pistas, xDe, sDe, ajustar, zoomEn, totalVista, anchoUtil, lugarEn, cambiarVista, golpe, ejeRueda,
  nombreTecla, despacharAtajo, atajosLinea, TABLA_ATAJOS, alternarCamara, ocultarCamara, posicion, pistaDe, volverARef,
  desborde, altoAutomatico, COL, revelar,
} from '../mesa/linea.js';

const armada = () => JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'));

// The engine's table with its cameras repeated to `n` (each file keeps its own camera modulo n).
function conCamaras(n) {
  const d = armada();
  const base = d.camaras;
  d.camaras = Array.from({ length: n }, (_, c) => ({ ...base[c % base.length], nombre: String.fromCharCode(65 + c) }));
  d.archivos.forEach((x, a) => { x.c = a % n; });
  return d;
}

function modelo(datos = armada()) {
  const m = new ModeloMesa(validarMesa(datos));
  m.avisos = [];
  m.toast = (k, a) => m.avisos.push(a === undefined ? k : `${k}:${a}`);
  prepararLinea(m);
  ajustar(m, false);
  return m;
}

// Fragment animation state at its targets, as the renderer leaves it when idle.
function asentar(m) {
  for (const p of m.datos.planos) m.pos.set(p.id, { x: posicion(m, p), y: pistaDe(m, p) ?? 0, aa: 1, delay: 0 });
}

test('las pistas de Hora real: dos por cámara hasta tres cámaras, una desde cuatro', () => {
  for (const [n, esperadas] of [[2, 4], [3, 6], [4, 4]]) {
    const m = modelo(conCamaras(n));
    m.vista = 'hora';
    const lista = pistas(m, 410);
    assert.equal(lista.length, esperadas, `${n} cámaras`);
    assert.deepEqual(lista.map((k) => k.nombre), lista.map((_, i) => `V${i + 1}`));
  }
  const m = modelo(conCamaras(4));
  m.vista = 'hora';
  m.ocultas.add(3);
  assert.equal(pistas(m, 410).length, 6, 'with one of four hidden, three cameras take two tracks each');
});

test('apilado: cuelga de 34 cuando entra, y termina 6 sobre el borde cuando desborda', () => {
  const m = modelo();
  m.vista = 'completa';
  const [r, e] = pistas(m, 410);
  assert.equal(e.y, 34);
  assert.ok(r.y > e.y, 'the rejected track is below the chosen one');
  assert.equal(r.y, e.y + e.h + 3);
  assert.equal(e.h, altoAutomatico(410, 0, 2));
  assert.equal(desborde(m, 410), 0);
  m.altos.completa = 300;
  const [r2] = pistas(m, 410);
  assert.equal(r2.y + r2.h, 404);
  assert.equal(desborde(m, 410), 2 * 303 - 370);
  m.plegadas.add(0);
  m.vista = 'hora';
  const pl = pistas(m, 410);
  assert.deepEqual(pl.filter((k) => k.cam === 0).map((k) => k.h), [14, 14]);
});

test('altura automática entre 30 y 110', () => {
  for (const [alto, pleg, abiertas, h] of [[410, 0, 2, 110], [410, 0, 6, (410 - 44) / 6 - 3], [200, 0, 8, 30], [410, 2, 0, 110]])
    assert.equal(altoAutomatico(alto, pleg, abiertas), h);
});

test('segundos y píxeles, ajustar y los topes del zoom', () => {
  const m = modelo();
  const total = totalVista(m);
  assert.equal(m.t0, -total * 0.01);
  assert.ok(Math.abs(m.pxs - anchoUtil(m) / (total * 1.02)) < 1e-12);
  for (const s of [0, 3.5, total]) assert.ok(Math.abs(sDe(m, xDe(m, s)) - s) < 1e-9);
  const x = COL + 300;
  const bajo = sDe(m, x);
  zoomEn(m, x, 2);
  assert.ok(Math.abs(sDe(m, x) - bajo) < 1e-9, 'the seconds under the pointer stay');
  assert.equal(m.ui.vistaTocada, true);
  for (let n = 0; n < 40; n++) zoomEn(m, x, 1.8);
  assert.equal(m.pxs, 400);
  for (let n = 0; n < 80; n++) zoomEn(m, x, 1 / 1.8);
  assert.ok(Math.abs(m.pxs - 0.9 * anchoUtil(m) / (total * 1.05)) < 1e-9);
  const v = anchoUtil(m) / m.pxs;
  assert.ok(m.t0 >= -v / 2 - 1e-9 && m.t0 <= total - v / 2 + 1e-9, 'pan clamped');
});

test('lo que hay bajo el cabezal se conserva al cambiar de secuencia', () => {
  const m = modelo();
  const p = m.datos.planos.find((q) => m.dec.el[q.id]);
  m.cabezal = posicion(m, p) + 0.5;
  m.foco = p.id;
  const antes = lugarEn(m, m.cabezal);
  assert.equal(antes.a, p.a);
  for (const v of ['seleccionados', 'hora', 'completa']) {
    cambiarVista(m, v);
    assert.equal(m.vista, v);
    const ahora = lugarEn(m, m.cabezal);
    assert.equal(ahora.a, p.a, v);
    assert.ok(Math.abs(ahora.off - antes.off) < 1e-6, v);
    assert.equal(m.ui.vistaTocada, false);
  }
  assert.equal(lugarEn(m, -5), null);
});

test('Mis cambios vacía guarda el lugar, y un fijado lo devuelve', () => {
  const m = modelo();
  const p = m.datos.planos.find((q) => m.dec.el[q.id]);
  m.cabezal = posicion(m, p) + 1;
  cambiarVista(m, 'cambios');
  assert.equal(m.refVacia.a, p.a);
  m.aplicar([p.id], false);
  volverARef(m);
  assert.equal(m.refVacia, null);
  assert.equal(lugarEn(m, m.cabezal).clave, p.id);
});

test('ocultar cámaras: la última queda, sola y todas', () => {
  const m = modelo();
  ocultarCamara(m, 0, true);
  assert.equal(ocultarCamara(m, 1, true), false);
  assert.deepEqual(m.avisos, ['unaCamara']);
  assert.deepEqual([...m.ocultas], [0]);
  m.avisos = [];
  alternarCamara(m, 0);
  alternarCamara(m, 1, true);
  assert.deepEqual([...m.ocultas], [0]);
  alternarCamara(m, 1, true);
  assert.deepEqual([...m.ocultas], []);
  alternarCamara(m, 1);
  assert.deepEqual(m.avisos, ['camaraVisible:A', 'camaraSola:B', 'todasVisibles', 'camaraOculta:B']);
  assert.ok(m.datos.planos.filter((p) => m.datos.archivos[p.a].c === 1).every((p) => !(p.id in m.dec.selX)));
});

test('golpe: fuera de columna y regla, el del corte gana al superponerse', () => {
  const m = modelo();
  asentar(m);
  const [r, e] = pistas(m);
  const dentro = m.datos.planos.find((q) => m.dec.el[q.id]);
  const x = xDe(m, posicion(m, dentro)) + 2;
  assert.equal(golpe(m, x, e.y + e.h / 2)?.id, dentro.id);
  assert.equal(golpe(m, 100, e.y + 5), null, 'label column');
  assert.equal(golpe(m, x, 10), null, 'ruler');
  assert.equal(golpe(m, x, r.y + r.h / 2)?.id ?? null, m.datos.planos.find((q) => !m.dec.el[q.id] &&
    xDe(m, posicion(m, q)) - 1 <= x && x <= xDe(m, posicion(m, q)) + Math.max(4, (q.f - q.i) * m.pxs) + 1)?.id ?? null);
  const fuera = m.datos.planos.find((q) => !m.dec.el[q.id]);
  m.pos.set(fuera.id, { ...m.pos.get(dentro.id) });
  m.datos.planos.unshift(m.datos.planos.splice(m.datos.planos.indexOf(fuera), 1)[0]);
  assert.equal(golpe(m, x, e.y + e.h / 2)?.id, dentro.id, 'the one in the cut wins');
  m.pos.get(dentro.id).aa = 0.4;
  assert.equal(golpe(m, x, e.y + e.h / 2)?.id, fuera.id, 'a faded fragment is not hit');
  m.listoEn.set(fuera.a, 1000);
  assert.equal(golpe(m, x, e.y + e.h / 2, 500), null, 'a file that has not appeared is not hit');
});

test('bloqueo de eje de la rueda', () => {
  const casos = [
    // [events [dx, dy, t]], expected axes
    [[[0, 10, 0], [3, 2, 50]], ['y', 'y']],
    [[[0, 10, 0], [5, 2, 50]], ['y', 'x']],
    [[[10, 0, 0], [0, 20, 50], [0, 3, 100]], ['x', 'y', 'y']],
    [[[0, 10, 0], [3, 1, 50]], ['y', 'y']],
    [[[0, 10, 0], [6, 2, 200]], ['y', 'x']],
    [[[1, 1, 0]], [null]],
    [[[5, 5, 0]], ['y']],
  ];
  for (const [evs, esperado] of casos) {
    const e = {};
    assert.deepEqual(evs.map(([dx, dy, t]) => ejeRueda(e, dx, dy, t)), esperado, JSON.stringify(evs));
  }
});

test('nombres de teclas', () => {
  const casos = [
    [{ key: '=', code: 'Equal', shiftKey: true }, '+'],
    [{ key: '-', code: 'Minus', metaKey: true }, '⌘−', true],
    [{ key: 'Z', code: 'KeyZ', shiftKey: true, metaKey: true }, '⇧⌘Z', true],
    [{ key: 'z', code: 'KeyZ', ctrlKey: true }, '⌘Z', false],
    [{ key: 'a', code: 'KeyA', ctrlKey: true }, null, true],
    [{ key: ' ', code: 'Space' }, 'Espacio'],
    [{ key: 'Backspace', code: 'Backspace' }, 'Supr'],
    [{ key: '¡', code: 'Digit1', altKey: true }, '⌥1'],
    [{ key: 'Tab', code: 'Tab', shiftKey: true }, '⇧Tab'],
    [{ key: '\\', code: 'Backslash', shiftKey: true }, '⇧\\'],
    [{ key: '<', code: 'IntlBackslash' }, '`'],
  ];
  for (const [e, n, mac = false] of casos) assert.equal(nombreTecla(e, mac), n, JSON.stringify(e));
});

test('atajos: ⇧V cae en V, ⇧⌘Z rehace, nada mientras se escribe', () => {
  const m = modelo();
  m.herr = 'mano';
  assert.equal(despacharAtajo(m, { key: 'V', code: 'KeyV', shiftKey: true }), true);
  assert.equal(m.herr, 'sel');
  const p = m.datos.planos.find((q) => m.dec.el[q.id]);
  m.aplicar([p.id], false);
  despacharAtajo(m, { key: 'z', code: 'KeyZ', metaKey: true }, { mac: true });
  assert.equal(m.dec.el[p.id], true);
  despacharAtajo(m, { key: 'z', code: 'KeyZ', metaKey: true, shiftKey: true }, { mac: true });
  assert.equal(m.dec.el[p.id], false);
  const campo = { closest: (s) => (s.includes('input') ? {} : null), type: 'text' };
  assert.equal(despacharAtajo(m, { key: 'h', code: 'KeyH', target: campo }), false);
  assert.equal(m.herr, 'sel');
  const rango = { closest: () => ({}), type: 'range' };
  assert.equal(despacharAtajo(m, { key: 'z', code: 'KeyZ', ctrlKey: true, target: rango }), true, 'a slider takes command shortcuts');
  cambiarVista(m, 'hora');
  despacharAtajo(m, { key: 'Tab', code: 'Tab', shiftKey: true });
  assert.equal(m.vista, 'cambios');
  despacharAtajo(m, { key: 'Tab', code: 'Tab' });
  assert.equal(m.vista, 'hora');
});

test('J y L doblan la velocidad hasta 8', () => {
  const m = modelo();
  const seq = [];
  for (const k of ['L', 'L', 'L', 'L', 'L', 'J', 'J', 'K', 'J']) {
    despacharAtajo(m, { key: k.toLowerCase(), code: `Key${k}` });
    seq.push(m.ui.vel);
  }
  assert.deepEqual(seq, [1, 2, 4, 8, 8, -1, -2, 0, -1]);
});

test('la tabla de atajos sólo lista teclas que existen', () => {
  const sueltas = new Set(['…', 'doble clic', '⌘↩']);
  assert.deepEqual(TABLA_ATAJOS.map(([g]) => g), ['herramientas', 'reproducir', 'linea', 'corte', 'paneles']);
  for (const [, filas] of TABLA_ATAJOS)
    for (const [nombre, teclas] of filas)
      for (const t of teclas) assert.ok(sueltas.has(t) || t in atajosLinea, `${nombre}: ${t}`);
});

test('↑ y ↓ van al borde anterior y siguiente de los fragmentos', () => {
  const m = modelo();
  asentar(m);
  const todos = m.datos.planos.flatMap((p) => [posicion(m, p), posicion(m, p) + p.f - p.i]).sort((a, b) => a - b);
  const bordes = todos.filter((b, n) => n === 0 || b - todos[n - 1] > 0.001);
  const en = (k) => assert.ok(Math.abs(m.cabezal - bordes[k]) < 0.001, `${m.cabezal} vs ${bordes[k]}`);
  m.cabezal = bordes[2];
  despacharAtajo(m, { key: 'ArrowDown', code: 'ArrowDown' });
  en(3);
  despacharAtajo(m, { key: 'ArrowUp', code: 'ArrowUp' });
  despacharAtajo(m, { key: 'ArrowUp', code: 'ArrowUp' });
  en(1);
  m.cabezal = bordes.at(-1);
  despacharAtajo(m, { key: 'ArrowDown', code: 'ArrowDown' });
  assert.equal(m.cabezal, bordes.at(-1), 'nothing beyond the last edge');
});

test('revelar: cambia a Completa cuando la vista no lo muestra y lo centra', () => {
  const m = modelo();
  cambiarVista(m, 'seleccionados');
  const fuera = m.datos.planos.find((p) => !m.dec.el[p.id]);
  for (let n = 0; n < 6; n++) zoomEn(m, COL, 1.8);
  m.cam = null;
  revelar(m, fuera.id);
  assert.equal(m.vista, 'completa');
  assert.ok(m.cam, 'the camera moves to it');
  const v = anchoUtil(m) / m.cam.pxs;
  const x = posicion(m, fuera);
  if (fuera.f - fuera.i > v) assert.equal(m.cam.t0, x, 'a fragment longer than the window starts at its left edge');
  else assert.ok(m.cam.t0 <= x && x + fuera.f - fuera.i <= m.cam.t0 + v);
  assert.equal(m.ui.vistaTocada, true);
  m.ocultas.add(m.datos.archivos[fuera.a].c);
  m.vista = 'seleccionados';
  revelar(m, fuera.id);
  assert.equal(m.vista, 'seleccionados', 'a hidden camera is not revealed');
});

test('Mis cambios vacía no se ajusta, y una cámara oculta no tiene pista en Hora real', () => {
  const m = modelo();
  m.vista = 'cambios';
  const antes = [m.t0, m.pxs];
  ajustar(m);
  assert.deepEqual([m.t0, m.pxs], antes);
  assert.equal(m.cam, null);
  m.vista = 'hora';
  m.ocultas.add(1);
  const p = m.datos.planos.find((q) => m.datos.archivos[q.a].c === 1);
  assert.equal(pistaDe(m, p), null);
  assert.equal(pistas(m).length, 2);
});

test('⇧\\ olvida el alto y despliega; ⌘+ crece el alto entre 18 y 160', () => {
  const m = modelo();
  for (let n = 0; n < 30; n++) despacharAtajo(m, { key: '+', code: 'Equal', ctrlKey: true });
  assert.equal(m.altos.completa, 160);
  m.plegadas.add(0);
  m.scrollY = 40;
  despacharAtajo(m, { key: '|', code: 'Backslash', shiftKey: true });
  assert.deepEqual([m.altos.completa, m.plegadas.size, m.scrollY], [undefined, 0, 0]);
  for (let n = 0; n < 30; n++) despacharAtajo(m, { key: '-', code: 'Minus', ctrlKey: true });
  assert.equal(m.altos.completa, 18);
});
