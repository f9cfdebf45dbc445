// Settling the table's changes: one settle per burst with a shared completion, the controls handed
// first, and the flags and toasts of a refused settle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { programarAsiento } from '../mesa/asiento.js';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';

const armada = () => JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'));

function relojes() {
  const pendientes = new Map();
  let n = 0;
  return {
    programar: (f) => { pendientes.set(++n, f); return n; },
    cancelar: (h) => pendientes.delete(h),
    disparar: () => { const l = [...pendientes.values()]; pendientes.clear(); l.forEach((f) => f()); },
    cuantos: () => pendientes.size,
  };
}

function colaDe(m, falla = null) {
  const llamadas = [];
  return {
    llamadas,
    ajustes: (aj) => llamadas.push(['ajustes', aj.mov]),
    asentar: async () => { llamadas.push(['asentar']); if (falla) throw new Error(falla); },
    leer: async () => ({ ...armada(), rev: m.datos.rev + 1 }),
  };
}

test('una ráfaga de cambios asienta una vez y todos esperan lo mismo', async () => {
  const m = new ModeloMesa(validarMesa(armada()));
  m.ui = {};
  const cola = colaDe(m);
  const r = relojes();
  const asiento = programarAsiento(m, cola, 700, r.programar, r.cancelar);
  m.aj = { ...m.aj, mov: 0.3 };
  const a = asiento();
  m.aj = { ...m.aj, mov: 0.4 };
  const b = asiento();
  assert.equal(r.cuantos(), 1);
  assert.deepEqual(cola.llamadas, []);
  const rev = m.datos.rev;
  r.disparar();
  await Promise.all([a, b]);
  assert.deepEqual(cola.llamadas, [['ajustes', 0.4], ['asentar']]);
  assert.equal(m.datos.rev, rev + 1);
  assert.equal(m.ui.sinAsentar, false);
});

test('un asiento rechazado deja las marcas y avisa', async () => {
  for (const [codigo, retenido, aviso] of [['retenido', true, 'retenido'], ['ocupado', false, 'sinAsentar']]) {
    const m = new ModeloMesa(validarMesa(armada()));
    m.ui = {};
    const avisos = [];
    m.toast = (k) => avisos.push(k);
    const asiento = programarAsiento(m, colaDe(m, codigo));
    const mov = (m.aj = { ...m.aj, mov: 0.2 }).mov;
    await asiento(false);
    assert.deepEqual([m.ui.sinAsentar, m.ui.retenido, avisos], [true, retenido, [aviso]]);
    assert.equal(m.aj.mov, mov);
  }
});

// Leaving the table: the settle still waiting out its delay starts at once, the queue busy with
// it before anything else runs, and those waiting on it are answered; with none waiting, nothing.
test('al dejar la mesa el asiento que esperaba su demora empieza enseguida', async () => {
  const m = new ModeloMesa(validarMesa(armada()));
  m.ui = {};
  const cola = colaDe(m);
  const r = relojes();
  const asiento = programarAsiento(m, cola, 700, r.programar, r.cancelar);
  asiento.ya();
  assert.deepEqual(cola.llamadas, []);
  m.aj = { ...m.aj, mov: 0.31 };
  const a = asiento();
  asiento.ya();
  assert.equal(r.cuantos(), 0);
  assert.deepEqual(cola.llamadas, [['ajustes', 0.31], ['asentar']]);
  await a;
  assert.equal(m.ui.sinAsentar, false);
  asiento.ya();
  assert.equal(cola.llamadas.length, 2);
});

// From the first call of a burst, through its delay, its settle and the table read after it, the
// model carries the settle's completion, so what names the cut's run can wait on it; an immediate
// settle too, a refused one included. After it, nothing.
test('el modelo lleva el asiento en curso desde el primer cambio hasta la mesa leída otra vez', async () => {
  for (const falla of [null, 'el motor no respondió']) {
    const m = new ModeloMesa(validarMesa(armada()));
    m.ui = {};
    const cola = colaDe(m, falla);
    let soltar;
    const leer = cola.leer;
    cola.leer = () => new Promise((ok) => { soltar = () => ok(leer()); });
    const r = relojes();
    const asiento = programarAsiento(m, cola, 700, r.programar, r.cancelar);
    m.toast = () => {};
    assert.equal(m.ui.asentando ?? null, null);
    const a = asiento();
    const enCurso = m.ui.asentando;
    assert.ok(enCurso instanceof Promise);
    asiento();
    assert.equal(m.ui.asentando, enCurso, 'one burst, one completion');
    r.disparar();
    await new Promise((ok) => setTimeout(ok, 0));
    if (!falla) {
      assert.equal(m.ui.asentando, enCurso, 'the table is being read again');
      assert.equal(cola.llamadas.at(-1)[0], 'asentar');
      soltar();
    }
    await a;
    await new Promise((ok) => setTimeout(ok, 0));
    assert.equal(m.ui.asentando, null, `${falla}: settled`);
    const b = asiento(false);
    assert.ok(m.ui.asentando instanceof Promise);
    if (!falla) setTimeout(() => soltar(), 0);
    await b;
    await new Promise((ok) => setTimeout(ok, 0));
    assert.equal(m.ui.asentando, null);
  }
});
