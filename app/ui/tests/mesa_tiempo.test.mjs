// Active time on the table: counted only while visible and in use, written every 60 s and on
// closing, only into an existing project entry, with the material's length.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { contarTiempo, CLAVE_TIEMPO } from '../mesa/tiempo.js';
import { ahorroEstimado } from '../mesa/ahorro.js';

function almacen(inicial) {
  const d = new Map(inicial === undefined ? [] : [[CLAVE_TIEMPO, inicial]]);
  return { getItem: (k) => d.get(k) ?? null, setItem: (k, v) => d.set(k, String(v)), leer: () => JSON.parse(d.get(CLAVE_TIEMPO)) };
}

function escena(inicial, { mat = 3600 } = {}) {
  let t = 0;
  const estado = { visible: true, reproduce: false, mat };
  const alm = almacen(inicial);
  const c = contarTiempo({ almacen: alm, carpeta: '/p', material: () => estado.mat, visible: () => estado.visible,
    reproduce: () => estado.reproduce, ahora: () => t });
  const pasar = (s) => { for (let k = 0; k < s / 5; k++) { t += 5000; c.tic(); } };
  return { c, alm, estado, pasar, ahora: () => t };
}

test('cuenta mientras se usa, se corta tras 120 s quieto y vuelca cada 60 s', () => {
  const { c, alm, estado, pasar } = escena(JSON.stringify({ '/p': { s: 100, mat: 0 }, '/otro': { s: 7, mat: 9 } }));
  c.actividad();
  pasar(55);
  assert.deepEqual(alm.leer()['/p'], { s: 100, mat: 0 }, 'below 60 s nothing is written');
  pasar(5);
  assert.deepEqual(alm.leer()['/p'], { s: 160, mat: 3600 });
  pasar(120); // still within 120 s of the last press at 0: counts until then
  pasar(60); // idle: nothing
  assert.equal(alm.leer()['/p'].s, 160 + 60);
  // Playing counts without presses; a hidden page does not.
  estado.reproduce = true;
  pasar(60);
  estado.visible = false;
  pasar(60);
  assert.equal(alm.leer()['/p'].s, 280);
  estado.visible = true;
  pasar(15);
  estado.mat = 0;
  c.cerrar();
  assert.deepEqual(alm.leer()['/p'], { s: 295, mat: 3600 }, 'closing writes the rest and keeps the old length when none is known');
  assert.deepEqual(alm.leer()['/otro'], { s: 7, mat: 9 });
});

test('sin entrada del proyecto no se crea ninguna; un almacén ilegible cuenta como vacío', () => {
  for (const inicial of [undefined, '{roto', '[1]']) {
    const { c, alm, pasar } = escena(inicial);
    c.actividad();
    pasar(120);
    c.cerrar();
    const guardado = alm.getItem(CLAVE_TIEMPO);
    assert.ok(guardado === null || guardado === inicial || !('/p' in JSON.parse(guardado)), String(inicial));
  }
});

test('una hora de mesa sobre 1 h 30 de material: el ahorro que sale de lo contado', () => {
  const { c, alm, estado, pasar } = escena(JSON.stringify({ '/p': { s: 0, mat: 0 } }), { mat: 5400 });
  estado.reproduce = true;
  pasar(3600);
  c.cerrar();
  assert.deepEqual(alm.leer()['/p'], { s: 3600, mat: 5400 });
  assert.equal(ahorroEstimado(alm.leer()['/p']), 3600);
});
