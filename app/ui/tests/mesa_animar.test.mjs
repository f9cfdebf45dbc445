// The controls' animation to a preset: the easing, the jumps at the end, a newer animation taking
// over and finishing at once, on a clock and frames the test drives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { suave, pasoControles, animarControles, DURACION_ANIMACION } from '../mesa/animar.js';

// A model that records its controls at every recalculation, and frames fired by hand.
function escena(aj) {
  const m = { aj: { ...aj }, vistos: [], recalcular() { this.vistos.push({ ...this.aj }); } };
  let t = 0;
  const cola = new Map();
  let n = 0;
  const reloj = { ahora: () => t, cuadro: (f) => { cola.set(++n, f); return n; }, cancelar: (h) => cola.delete(h) };
  const avanzar = (ms) => {
    t += ms;
    const fs = [...cola.values()];
    cola.clear();
    for (const f of fs) f();
  };
  return { m, reloj, avanzar, pendientes: () => cola.size };
}

const desde = { mov: 0, foc: 1, luz: 0.5, exi: 0.5, dur: 0, frag: 0, cont: -4 };
const hasta = { mov: 1, foc: 0, luz: 0.5, exi: 0.5, dur: 1, frag: 3, cont: 1 };

test('la curva: lenta al empezar y al terminar, simétrica', () => {
  for (const [t, v] of [[0, 0], [0.25, 0.125], [0.5, 0.5], [0.75, 0.875], [1, 1]]) assert.ok(Math.abs(suave(t) - v) < 1e-12, `${t}`);
  const medio = pasoControles(desde, hasta, 0.5);
  assert.deepEqual([medio.mov, medio.foc, medio.dur], [0.5, 0.5, 0.5]);
  assert.deepEqual([medio.frag, medio.cont], [0, -4], 'frag y cont no se mueven hasta el final');
  assert.deepEqual(pasoControles(desde, hasta, 1.3), hasta);
});

test('450 ms de cuadros, un recálculo por cuadro y el salto de frag y cont al final', () => {
  const { m, reloj, avanzar, pendientes } = escena(desde);
  let fin = 0;
  animarControles(m, hasta, { ...reloj, alTerminar: () => fin++ });
  for (let k = 0; k < 8; k++) avanzar(50);
  assert.equal(fin, 0);
  assert.ok(m.vistos.every((v) => v.frag === 0 && v.cont === -4));
  assert.ok(m.vistos.every((v, i) => i === 0 || v.mov > m.vistos[i - 1].mov));
  avanzar(DURACION_ANIMACION - 8 * 50);
  assert.deepEqual(m.aj, hasta);
  assert.equal(fin, 1);
  assert.equal(pendientes(), 0);
  assert.equal(m.animacion, null);
});

test('otra animación para la anterior donde está; terminar pone el destino en el acto', () => {
  const { m, reloj, avanzar, pendientes } = escena(desde);
  let fines = [];
  animarControles(m, hasta, { ...reloj, alTerminar: () => fines.push('a') });
  avanzar(225);
  const donde = m.aj.mov;
  assert.ok(donde > 0.4 && donde < 0.6);
  const b = animarControles(m, desde, { ...reloj, alTerminar: () => fines.push('b') });
  assert.equal(pendientes(), 1, 'la primera dejó de pedir cuadros');
  avanzar(10);
  assert.ok(m.aj.mov < donde && m.aj.mov > 0.4, 'parte desde donde quedó la primera');
  b.terminar();
  assert.deepEqual(m.aj, desde);
  assert.deepEqual(fines, ['b']);
  assert.equal(pendientes(), 0);
  b.terminar();
  assert.deepEqual(fines, ['b']);
});
