// Tooltips of the table: the `data-tip` fields, where tooltips, info popups and the tour balloon go,
// and the learned-shortcut hint.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { leerTip, lugarTip, lugarInfo, lugarGlobo, resalte, contarClic, tocaPista } from '../mesa/ayudas.js';
import { texts_for } from '../src/catalogo.js';

const rect = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height });
const V = { ancho: 1000, alto: 700 };

test('campos del tooltip', () => {
  assert.deepEqual(leerTip('Reproducir|Reproduce desde el cabezal.\nOtra línea|Espacio, L'),
    { titulo: 'Reproducir', lineas: ['Reproduce desde el cabezal.', 'Otra línea'], teclas: ['Espacio', 'L'], clave: 'Espacio, L' });
  assert.deepEqual(leerTip('Sonido|En silencio.|'), { titulo: 'Sonido', lineas: ['En silencio.'], teclas: [], clave: '' });
  assert.deepEqual(leerTip('Solo'), { titulo: 'Solo', lineas: [], teclas: [], clave: '' });
});

test('lugar del tooltip y del aviso de información', () => {
  assert.deepEqual(lugarTip(rect(480, 100, 40, 20), 200, 50, V), { x: 400, y: 128 });
  assert.deepEqual(lugarTip(rect(480, 630, 40, 20), 200, 50, V), { x: 400, y: 572 });
  assert.deepEqual(lugarTip(rect(0, 100, 40, 20), 200, 50, V), { x: 8, y: 128 });
  assert.deepEqual(lugarTip(rect(990, 100, 10, 20), 200, 50, V), { x: 792, y: 128 });
  assert.deepEqual(lugarTip(rect(0, 680, 48, 20), 200, 50, V, true), { x: 58, y: 642 });
  assert.deepEqual(lugarInfo(rect(480, 100, 40, 20), 200, 50, V), { x: 400, y: 40 });
  assert.deepEqual(lugarInfo(rect(480, 40, 40, 20), 200, 50, V), { x: 400, y: 70 });
});

test('globo del recorrido', () => {
  assert.deepEqual(lugarGlobo(rect(100, 100, 200, 50), 200, V), { x: 25, y: 166 });
  assert.deepEqual(lugarGlobo(rect(300, 500, 200, 50), 200, V), { x: 225, y: 284 });
  // Too tall for below or above, no room on the right: left of the target, 12 px from the edges.
  const chico = { ancho: 500, alto: 300 };
  assert.deepEqual(lugarGlobo(rect(300, 100, 150, 100), 280, chico), { x: 12, y: 12 });
  assert.deepEqual(lugarGlobo(null, 200, V), { x: 325, y: 250 });
  assert.deepEqual(lugarGlobo(rect(10, 10, 0, 0), 200, V), { x: 325, y: 250 });
  assert.deepEqual(resalte(rect(1, 1, 10, 10)), { x: 2, y: 2, ancho: 15, alto: 15 });
});

class Almacen {
  constructor() { this.d = {}; }
  getItem(k) { return k in this.d ? this.d[k] : null; }
  setItem(k, v) { this.d[k] = String(v); }
}

test('la pista del atajo aparece una vez, al cuarto tooltip tras tres clics', () => {
  const a = new Almacen();
  const vistas = [];
  for (let i = 0; i < 3; i++) {
    vistas.push(tocaPista(a, 'Espacio, L'));
    contarClic(a, 'Espacio, L');
  }
  vistas.push(tocaPista(a, 'Espacio, L'));
  contarClic(a, 'Espacio, L');
  vistas.push(tocaPista(a, 'Espacio, L'));
  assert.deepEqual(vistas, [false, false, false, true, false]);
  assert.equal(JSON.parse(a.d['ruvo.atajos'])['Espacio, L'], -1);
  assert.equal(tocaPista(a, 'D'), false);
  const roto = { getItem() { return '[1,2'; }, setItem() { throw new Error('lleno'); } };
  contarClic(roto, 'D');
  assert.equal(tocaPista(roto, 'D'), false);
  assert.equal(texts_for('es').mesa.pistaAtajo(['Espacio', 'L']), 'Espacio o L hacen lo mismo');
  assert.equal(texts_for('en').mesa.pistaAtajo(['D']), 'D does the same');
});
