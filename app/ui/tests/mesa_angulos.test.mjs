// Other cameras at the same moment (registros/mesa_armada.json: two cameras, two clips each),
// using one of them in the subject's place, and the timeline's right-click menu for linking.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { mismoMomento, instanteAngulo } from '../mesa/angulos.js';
import { menuLinea } from '../mesa/menu_linea.js';
import es from '../src/textos/mesa_es.js';
import en from '../src/textos/mesa_en.js';

const leer = (f) => validarMesa(JSON.parse(readFileSync(fileURLToPath(new URL(`registros/${f}`, import.meta.url)), 'utf8')));

function modelo(f = 'mesa_armada.json') {
  const m = new ModeloMesa(leer(f));
  m.fijados = [];
  m.avisos = [];
  m.toast = (...a) => m.avisos.push(a);
  m.alFijar = (items) => m.fijados.push(items);
  m.alEnlace = async (args) => { (m.enlaces ??= []).push(args); return {}; };
  m.recalcular();
  return m;
}

// Fragments by the start of their id.
const pl = (m, id) => m.datos.planos.find((p) => p.id.startsWith(id));
const ids = (m, s) => mismoMomento(m.datos, m.orden.t, s, (c) => m.camVisible(c)).map((x) => x.plano.id.slice(0, 4));

test('de cada otra cámara, el plano que más se cruza con el sujeto, medio segundo o más', () => {
  const m = modelo();
  // 0223 (cámara A, 9,80–14,80 en tiempo real): b051 (8,82–28,82) lo cubre entero y le gana a
  // aef6 (9,79–14,79), que empieza casi a la par.
  assert.deepEqual(ids(m, pl(m, '0223')), ['b051']);
  // cabd (3,28–8,28) queda antes que todo lo de la cámara B.
  assert.deepEqual(ids(m, pl(m, 'cabd')), []);
  // La propia cámara nunca entra: aef6 (cámara B) recibe 0223 de la A, no b051.
  assert.deepEqual(ids(m, pl(m, 'aef6')), ['0223']);
  // 7077 (0–3,28) con la cámara B corrida hacia atrás: 0,4 s de cruce no bastan, 0,8 sí.
  for (const [corr, esperado] of [[-5.94, []], [-6.34, ['b051']]]) {
    m.correrReloj(1, corr);
    assert.deepEqual(ids(m, pl(m, '7077')), esperado, `corrida ${corr}`);
  }
});

test('una cámara oculta o un clip que no está listo no ofrecen ángulo', () => {
  const m = modelo();
  m.ocultas.add(1);
  m.recalcular();
  assert.deepEqual(ids(m, pl(m, '0223')), []);
  m.ocultas.clear();
  m.datos.archivos[3].estado = 'falta';
  m.recalcular();
  assert.deepEqual(ids(m, pl(m, '0223')), ['aef6']);
});

test('el visor muestra la otra cámara desde donde empieza el sujeto, o desde donde empieza ella', () => {
  const m = modelo();
  const t = m.orden.t;
  // b051 empieza antes que 0223: se ve en el instante de 0223, 0,98 s dentro de su clip.
  assert.ok(Math.abs(instanteAngulo(t, pl(m, '0223'), pl(m, 'b051')) - 0.98) < 0.02);
  // 2e27 empieza antes que b051: se ve b051 desde su propio comienzo.
  assert.ok(Math.abs(instanteAngulo(t, pl(m, '2e27'), pl(m, 'b051')) - pl(m, 'b051').i) < 1e-9);
});

test('usar un ángulo: entra fijo y, si el sujeto estaba elegido, el sujeto sale, en un solo paso', () => {
  const m = modelo();
  const sujeto = pl(m, 'b3a8'), otro = pl(m, 'b051');
  assert.equal(Boolean(m.dec.el[sujeto.id]), true);
  const hist = m.hist.length;
  m.usarAngulo(otro, sujeto);
  assert.equal(m.hist.length, hist + 1);
  assert.deepEqual(m.hist[m.hist.length - 1].map(([id, , v]) => [id, v]), [[otro.id, true], [sujeto.id, false]]);
  assert.equal(Boolean(m.dec.el[otro.id]), true);
  assert.equal(Boolean(m.dec.el[sujeto.id]), false);
  assert.deepEqual([[...m.sel], m.foco], [[otro.id], otro.id]);
  assert.equal(m.fijados.length, 1);
  const [clave, ...args] = m.avisos.at(-1);
  assert.equal(clave, 'usarAngulo');
  assert.equal(es.toast.usarAngulo(...args), `Entra la Cámara ${args[0]} en lugar de la ${args[1]}: queda fija. ⌘Z deshace`);
  m.deshacer();
  assert.equal(Boolean(m.dec.el[sujeto.id]), true);
  assert.equal(m.manual.has(otro.id), false);
});

test('un sujeto rechazado o de discurso no sale al usar otro ángulo', () => {
  for (const [cual, h] of [['0223', false], ['b3a8', true]]) {
    const m = modelo();
    const sujeto = pl(m, cual);
    sujeto.h = h;
    const otro = mismoMomento(m.datos, m.orden.t, sujeto)[0].plano;
    m.usarAngulo(otro, sujeto);
    assert.equal(m.manual.has(sujeto.id), false, cual);
    assert.equal(m.avisos.at(-1)[2], null);
    assert.equal(en.toast.usarAngulo('B', null), 'Camera B goes in: it stays pinned. ⌘Z undoes');
  }
});

test('menú de la línea: enlazar los clips de la selección, buscar en curso y quitar enlaces', async () => {
  const m = modelo('mesa_discursos.json');
  const elegidos = [];
  m.sel = new Set(m.datos.planos.map((p) => p.id));
  // The speech entries come first (the doubtful speech's clip can be marked, the two suggested
  // ones removed); the link entries follow.
  const enlace = (l) => l.filter((i) => !i.clave);
  let items = menuLinea(m, es.visor, (clips) => elegidos.push(clips));
  assert.deepEqual(items.map((i) => [i.texto, i.activo]),
    [['Cambiar a clip de discurso', true], ['Quitar de discursos (2)', true], ['Enlazar audio a 3 clips…', true]]);
  enlace(items)[0].accion();
  assert.deepEqual(elegidos, [[0, 1, 2]]);
  m.enlazando = new Set([1]);
  assert.deepEqual(enlace(menuLinea(m, es.visor, () => {})).map((i) => [i.texto, i.activo]), [['Buscando el audio…', false]]);
  m.enlazando = new Set();
  m.alinear = { a: 0 };
  assert.equal(enlace(menuLinea(m, es.visor, () => {}))[0].activo, false);
  m.alinear = null;
  // Un clip ya enlazado deja de ofrecerse para enlazar y se ofrece para quitar.
  m.enlTocados.set(m.datos.archivos[2].ruta, 'auto');
  items = enlace(menuLinea(m, es.visor, () => {}));
  assert.deepEqual(items.map((i) => i.texto), ['Enlazar audio a 2 clips…', 'Quitar enlace']);
  items[1].accion();
  assert.deepEqual(m.enlaces.at(-1), ['--poner', '[]', '--quitar', m.datos.archivos[2].ruta]);
  assert.equal(m.enlaceDe(2), null);
  m.sel = new Set();
  assert.deepEqual(menuLinea(m, es.visor, () => {}), []);
});
