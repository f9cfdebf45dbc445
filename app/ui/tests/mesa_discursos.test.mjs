// Speech decisions on the table model (registros/mesa_discursos.json, from
// grabar_mesa_discursos.sh) and the speeches panel's pieces without a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import {
  discursoActivo, accionTecla, lineaMic, textoPieza, estadosAngulos, cuentaAngulos, barrasOnda,
} from '../mesa/discursos.js';
import es from '../src/textos/mesa_es.js';
import en from '../src/textos/mesa_en.js';

const leida = () => validarMesa(JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_discursos.json', import.meta.url)), 'utf8')));
const estados = (m) => m.datos.discursos.map((d) => d.estado);

function modelo() {
  const m = new ModeloMesa(leida());
  m.escritos = [];
  m.alDiscurso = (dec) => m.escritos.push(dec);
  return m;
}

test('decidir, confirmar los sugeridos y deshacer: una entrada cada vez, escrita por ruta', () => {
  const m = modelo();
  const [a, b, c] = m.datos.discursos.map((d) => d.vfs[0]);
  assert.deepEqual(estados(m), ['sugerido', 'dudoso', 'sugerido']);
  m.decidirDiscurso(m.datos.discursos[1].id, false);
  m.decidirDiscurso(m.datos.discursos[1].id, false); // the same answer again records nothing
  m.confirmarSugeridos();
  assert.deepEqual(estados(m), ['si', 'no', 'si']);
  assert.deepEqual(m.escritos, [{ [b]: false }, { [a]: true, [c]: true }]);
  assert.equal(m.hist.length, 2);
  m.deshacer();
  assert.deepEqual(estados(m), ['sugerido', 'no', 'sugerido']);
  assert.deepEqual(m.escritos.at(-1), { [a]: null, [c]: null });
  m.rehacer();
  assert.deepEqual(estados(m), ['si', 'no', 'si']);
  // Back to the engine's own decision: a strong speech is suggested, a weak one doubtful.
  m.decidirDiscurso(m.datos.discursos[0].id, null);
  m.decidirDiscurso(m.datos.discursos[1].id, null);
  assert.deepEqual(estados(m), ['sugerido', 'dudoso', 'si']);
  assert.deepEqual(m.escritos.slice(-2), [{ [a]: null }, { [b]: null }]);
});

test('una revisión del motor: lo que el usuario decidió sigue encima hasta que el motor lo publica', () => {
  const m = modelo();
  const id = m.datos.discursos[1].id;
  m.decidirDiscurso(id, true);
  const vieja = leida();
  m.reemplazarDatos({ ...vieja, rev: vieja.rev + 1 });
  assert.deepEqual(estados(m), ['sugerido', 'si', 'sugerido']);
  assert.equal(m.hist.length, 1, 'the speech entry survives the revision');
  const nueva = leida();
  nueva.discursos[1].estado = 'si';
  m.reemplazarDatos({ ...nueva, rev: nueva.rev + 2 });
  assert.equal(m.discTocados.size, 0);
  m.deshacer();
  assert.deepEqual(estados(m), ['sugerido', 'dudoso', 'sugerido']);
});

test('el discurso activo y lo que hace cada tecla', () => {
  const lista = [{ id: 'x', estado: 'si' }, { id: 'y', estado: 'dudoso' }, { id: 'z', estado: 'sugerido' }];
  for (const [ids, id, esperado] of [
    [lista, 'z', 'z'], [lista, 'perdido', 'y'], [lista, null, 'y'],
    [[{ id: 'x', estado: 'si' }, { id: 'w', estado: 'no' }], null, 'x'], [[], 'x', null],
  ]) assert.equal(discursoActivo(ids, id)?.id ?? null, esperado, `${id}`);
  const tecla = (key, extra = {}) => ({ key, shiftKey: false, altKey: false, ...extra });
  for (const [e, primario, accion] of [
    [tecla('ArrowLeft'), false, 'no'], [tecla('ArrowRight'), false, 'si'], [tecla(' '), false, 'espacio'],
    [tecla('ArrowUp'), false, 'arriba'], [tecla('ArrowDown'), false, 'abajo'], [tecla('z'), true, 'deshacer'],
    [tecla('Z', { shiftKey: true }), true, null], [tecla('ArrowLeft'), true, null], [tecla('ArrowLeft', { altKey: true }), false, null],
    [tecla('z'), false, null], [tecla('d'), false, null],
  ]) assert.equal(accionTecla(e, primario), accion, JSON.stringify([e, primario]));
});

test('la línea del micrófono: parcial por pedazos o por clips, si no el estado del discurso', () => {
  for (const [d, esperado] of [
    [{ mic: 'ambar', piezas: [{ mic: true }, { mic: false }, { mic: false }] }, { parcial: true, con: 1, total: 3, piezas: true }],
    [{ mic: 'verde', piezas: [{ mic: true }, { mic: true }] }, { parcial: false, luz: 'verde' }],
    [{ mic: 'ambar', mics: { a: 'verde', b: 'gris' } }, { parcial: true, con: 1, total: 2, piezas: false }],
    [{ mic: 'gris', mics: { a: 'gris' } }, { parcial: false, luz: 'gris' }],
    [{ mic: 'rojo' }, { parcial: false, luz: 'gris' }],
  ]) assert.deepEqual(lineaMic(d), esperado, JSON.stringify(d));
});

test('cómo se sumó cada pedazo, con el hueco en dos decimales y la coma en castellano', () => {
  const es_ = es.discursosPanel.pieza;
  for (const [p, dur, esperado] of [
    [{ hueco_s: 0.5, mic: true }, 65, '1:05, sumado solo: sigue al anterior tras 0,50 s, con micrófono'],
    [{ hueco_s: 1.256, antes: true }, undefined, 'sumado solo: el siguiente lo sigue tras 1,26 s, audio de cámara'],
    [{ regla: 'pegado', hueco_s: 0 }, 0, 'sumado solo: la cámara partió el archivo, audio de cámara'],
    [{ por: 'usuario', mic: true }, 4, '0:04, lo elegiste tú, con micrófono'],
    [{ falta: true, por: 'usuario' }, undefined, 'no se encuentra el archivo, audio de cámara'],
    [{}, undefined, 'sumado solo: sigue al anterior, audio de cámara'],
  ]) assert.equal(textoPieza(p, dur, es_, ','), esperado);
  assert.equal(textoPieza({ hueco_s: 0.5 }, undefined, en.discursosPanel.pieza, '.'), 'added by itself: follows the previous one after 0.50 s, camera audio');
});

test('los ángulos de un discurso: apilado, traído o fuera, y la cuenta', () => {
  const datos = { archivos: [{}, {}, {}], planos: [{ id: 'p1' }, { id: 'p2' }, { id: 'p3' }] };
  const d = { angulos: [
    { a: 1, ids: ['p1'], dentro: true }, { a: 2, ids: ['p2', 'p3'], dentro: false },
    { a: 7, ids: ['p1'] }, { a: 0, ids: ['borrado'] },
  ] };
  const estados_ = (el) => estadosAngulos(datos, el, d).map((g) => [g.a, g.estado]);
  assert.deepEqual(estados_({ p1: true, p3: true }), [[1, 'apilado'], [2, 'traido']]);
  assert.deepEqual(estados_({}), [[1, 'fuera'], [2, 'fuera']]);
  assert.equal(cuentaAngulos(estadosAngulos(datos, {}, d)), 1);
  assert.equal(cuentaAngulos(estadosAngulos(datos, { p1: true }, d)), 2);
});

test('la onda de una fila: cien barras a lo largo del clip, centradas', () => {
  const niveles = new Uint8Array(100).fill(255); // 10 s at ten levels a second
  niveles.fill(0, 50);
  const barras = barrasOnda(niveles, 10);
  assert.equal(barras.length, 100);
  assert.deepEqual(barras[0], { x: 0.5, y: 1, alto: 20 });
  assert.deepEqual(barras[99], { x: 297.5, y: 10.5, alto: 1 });
  assert.equal(barras.filter((b) => b.alto === 20).length, 50);
  // A clip longer than its levels: the slices past the end are flat, not missing.
  assert.equal(barrasOnda(new Uint8Array(10).fill(255), 10).filter((b) => b.alto === 20).length, 10);
  assert.deepEqual(barrasOnda(null, 10), []);
  assert.deepEqual(barrasOnda(niveles, 0), []);
});
