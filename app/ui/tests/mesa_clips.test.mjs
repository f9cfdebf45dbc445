// The clips table's columns by width, frame rates and technical cells; the excess text of a
// rejected fragment.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { columnasVisibles, normalizarFps, textoFps, fpsComun, fpsDistinto, textoAudio, textoMb, textoReloj, rejillaClips } from '../mesa/clips.js';
import { textoExceso } from '../mesa/exceso.js';
import { texts_for } from '../src/catalogo.js';

test('columnas según el ancho', () => {
  const claves = (w) => columnasVisibles(w).map((c) => c.clave);
  assert.deepEqual(claves(329), []);
  assert.deepEqual(claves(330), ['dur']);
  assert.deepEqual(claves(590), ['dur', 'fps', 'res', 'cam']);
  assert.equal(claves(1150).length, 10);
  assert.equal(rejillaClips(columnasVisibles(410)), '58px minmax(0,1fr) 58px 74px');
});

test('cuadros por segundo normalizados y la velocidad distinta', () => {
  assert.equal(normalizarFps(30000 / 1001), normalizarFps(29.97));
  assert.equal(normalizarFps(23.976), 24000 / 1001);
  assert.equal(normalizarFps(25.0004), 25);
  assert.equal(normalizarFps(12.3456), 12.346);
  for (const [f, es, en] of [[29.97, '29,97', '29.97'], [30000 / 1001, '29,97', '29.97'], [25, '25', '25'], [23.976, '23,976', '23.976']]) {
    assert.equal(textoFps(f, 'es'), es);
    assert.equal(textoFps(f, 'en'), en);
  }
  const clips = [30, 30, 29.97, 30000 / 1001, 30].map((fps) => ({ tec: { fps } }));
  const comun = fpsComun([...clips, { tec: null }]);
  assert.equal(comun, 30);
  assert.deepEqual(clips.map((x) => fpsDistinto(x.tec.fps, comun)), [false, false, true, true, false]);
  assert.equal(fpsComun([{ tec: { fps: 25 } }, { tec: { fps: 50 } }]), 25);
});

test('celdas técnicas y duraciones', () => {
  assert.equal(textoAudio('PCM_S24LE · 48 kHz'), 'PCM 24 bit · 48 kHz');
  assert.equal(textoAudio('AAC 48 kHz'), 'AAC 48 kHz');
  assert.deepEqual([textoMb(999), textoMb(1250), textoMb(1250, 'en')], ['999 MB', '1,3 GB', '1.3 GB']);
  assert.deepEqual([textoReloj(59.6), textoReloj(754), textoReloj(3725)], ['1:00', '12:34', '1:02:05']);
});

test('texto del exceso', () => {
  const t = texts_for('es').mesa.exceso;
  const casos = [
    [{ medida: 'temblor', valor: 2, limite: 1, sentido: 'mayor' }, 'tiembla 2 veces más de lo permitido'],
    [{ medida: 'temblor', valor: 1.3, limite: 1, sentido: 'mayor' }, 'tiembla 30 % más de lo permitido'],
    [{ medida: 'nitidez', valor: 0.6, limite: 1, sentido: 'menor' }, 'nitidez 40 % debajo del mínimo'],
    [{ medida: 'quemado', valor: 0.6, limite: 1, sentido: 'mayor' }, ''],
    [{ medida: 'quemado', valor: 1.004, limite: 1, sentido: 'mayor' }, ''],
    [{ medida: 'zoom', valor: 3, limite: 0, sentido: 'mayor' }, ''],
    [{ medida: 'zoom', valor: -1, limite: 1, sentido: 'mayor' }, ''],
    [null, ''],
  ];
  for (const [r, s] of casos) assert.equal(textoExceso(r, t), s, JSON.stringify(r));
  assert.equal(textoExceso(casos[0][0], texts_for('en').mesa.exceso), 'shake 2 times more than allowed');
});
