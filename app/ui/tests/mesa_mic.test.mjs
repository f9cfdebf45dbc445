// Following the microphone audio: starts, the learned lead and re-synchronisation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { estadoMic, seguirMic } from '../mesa/mic.js';

const TOL = 0.1;
const tramo = { a: 0, ruta: '/mic/z.wav', o: 3 };

// A jump, then 1.2 s of playback with the audio `adelante` seconds past the target.
function tras(adelante) {
  const e = estadoMic();
  const audio = { t: 0, pausado: false, listo: true, src: '/m/z' };
  seguirMic(e, true, tramo, '/m/z', 10, audio, 0, TOL);
  const arranque = seguirMic(e, true, tramo, '/m/z', 20, audio, 0.04, TOL);
  assert.deepEqual(arranque, { ir: 20.45, tocar: true });
  for (let k = 1; k <= 30; k++) {
    const t = 20 + k * 0.04;
    seguirMic(e, true, tramo, '/m/z', t, { ...audio, t: t + adelante - 0.03 }, 0.04 + k * 0.04, TOL);
  }
  return e;
}

test('el adelanto de un salto se aprende una vez: 0,45 pasa a 0,12 o a 0,385', () => {
  assert.ok(Math.abs(tras(0.33).adelanto.salto - 0.12) < 1e-9);
  assert.ok(Math.abs(tras(0.13).adelanto.salto - 0.385) < 1e-9);
});

test('arranques: otra dirección, audio en pausa, dejar de seguir', () => {
  const e = estadoMic();
  assert.deepEqual(seguirMic(e, true, tramo, '/m/z', 5, { t: 0, pausado: true, listo: false, src: null }, 0, TOL),
    { src: '/m/z', ir: 5.8, tocar: true });
  assert.deepEqual(seguirMic(e, true, tramo, '/m/z', 5.04, { t: 5, pausado: true, listo: true, src: '/m/z' }, 0.04, TOL),
    { ir: 5.39, tocar: true });
  assert.deepEqual(seguirMic(e, false, null, null, 0, { t: 5, pausado: false, listo: true, src: '/m/z' }, 0.08, TOL), { parar: true });
  assert.deepEqual(seguirMic(e, false, null, null, 0, { t: 5, pausado: true, listo: true, src: '/m/z' }, 0.12, TOL), {});
});

test('fuera de tolerancia más de medio segundo, pasado el segundo 2, vuelve a saltar', () => {
  const e = estadoMic();
  const audio = { t: 0, pausado: false, listo: true, src: '/m/z' };
  seguirMic(e, true, tramo, '/m/z', 0, audio, 0, TOL);
  let salto = null;
  for (let k = 1; k <= 100 && !salto; k++) {
    const t = k * 0.04;
    const r = seguirMic(e, true, tramo, '/m/z', t, { ...audio, t: t + 0.05 }, t, TOL);
    if (k > 1 && r.ir !== undefined) salto = t;
  }
  assert.equal(salto, null);  // 0.08 s of drift is within tolerance
  for (let k = 101; k <= 200 && !salto; k++) {
    const t = k * 0.04;
    const r = seguirMic(e, true, tramo, '/m/z', t, { ...audio, t: t + 0.3 }, t, TOL);
    if (r.ir !== undefined) salto = k;
  }
  assert.ok(salto !== null && salto >= 113 && salto <= 115, `salto en ${salto}`);
});
