// The waveform cache: shared fetches, a failed address left alone for 30 s, column levels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { crearOndas } from '../mesa/ondas.js';

const espera = () => new Promise((r) => setTimeout(r, 0));

test('un 404 no se vuelve a pedir antes de 30 s; una carga se comparte', async () => {
  let ahora = 0;
  const pedidas = [];
  const ondas = crearOndas(async (url) => {
    pedidas.push(url);
    return url.includes('falta') ? { ok: false, status: 404 } : { ok: true, arrayBuffer: async () => new Uint8Array([1, 2, 3]).buffer };
  }, () => ahora);
  assert.equal(ondas.cargar('/o/falta'), undefined);
  await espera();
  ahora = 29999;
  ondas.cargar('/o/falta');
  assert.equal(pedidas.length, 1);
  ahora = 30000;
  ondas.cargar('/o/falta');
  assert.equal(pedidas.length, 2);

  let llegaron = 0;
  ondas.cargar('/o/a', () => llegaron++);
  ondas.cargar('/o/a', () => llegaron++);
  await espera();
  await espera();
  assert.equal(pedidas.filter((u) => u === '/o/a').length, 1);
  assert.equal(llegaron, 1);
  assert.deepEqual([...ondas.cargar('/o/a')], [1, 2, 3]);
});

test('columnas: promedio redondeado, 0 fuera de los niveles, caché por plano', () => {
  const ondas = crearOndas(async () => ({ ok: false }));
  const v = Uint8Array.from({ length: 40 }, (_, i) => i);
  assert.deepEqual(ondas.columnas(v, 0, 2, 4), [2, 7, 12, 17]);
  assert.deepEqual(ondas.columnas(v, 3.5, 4.5, 2), [37, 0]);
  const c = ondas.delPlano(v, 'p', 0, 2, 4);
  assert.equal(ondas.delPlano(v, 'p', 0, 2, 4), c);
  assert.equal(ondas.delPlano(v, 'p', 0, 2, 2).length, 2);
});
