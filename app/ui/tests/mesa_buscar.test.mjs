// Search over what was said: normalising, the index, the place in the event, merging and snippets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { normalizarDicho, indiceDicho, buscarDicho, ubicarEnEvento, recorteFrase } from '../mesa/dicho.js';

const T0 = 1700000000;
const archivos = [
  { n: 'a.mp4', ruta: '/v/a.mp4', c: 0, t: T0, d: 100, estado: 'listo' },
  { n: 'b.mp4', ruta: '/v/b.mp4', c: 1, t: T0 + 10, d: 100, estado: 'listo' },
  { n: 'q.mp4', ruta: '/v/q.mp4', c: 0, t: T0 + 500, d: 100, estado: 'cola' },
];
const fuente = (k, ruta, x = {}) => ({ k, ruta, n: ruta.split('/').pop(), ...x });

test('normalizar: acentos, mayúsculas y signos, con la posición de origen', () => {
  const casos = [
    ['¡Sí, Señor!', 'si senor'], ['  Ça  va...  ', 'ca va'], ['Ω-ßeta 3', 'ω ßeta 3'], ['...', ''], ['😀 hola', 'hola'],
  ];
  for (const [t, n] of casos) assert.equal(normalizarDicho(t).t, n, t);
  const { t, pos } = normalizarDicho('¡Sí, Señor!');
  assert.equal(pos.length, t.length);
  assert.deepEqual(pos, [1, 2, 3, 5, 6, 7, 8, 9]);
  assert.deepEqual(normalizarDicho('😀x').pos, [2]);
});

test('acentos y mayúsculas no importan; dos veces en una frase es un resultado', () => {
  const d = { camaras: 'si', fuentes: [fuente('cam', '/v/a.mp4')], frases: [
    [0, 5, 8, 'El Corazón, corazón mío', false], [0, 20, 22, 'Y el CORAZON otra vez.', true], [0, 30, 31, '', false],
  ] };
  const ix = indiceDicho(d, archivos);
  const r = buscarDicho(ix, 'corazon');
  assert.equal(r.total, 2);
  assert.deepEqual(r.resultados.map((x) => [x.inicio, x.dudosa, x.texto.slice(x.desde, x.hasta)]), [[5, false, 'Corazón'], [20, true, 'CORAZON']]);
  assert.deepEqual(r.resultados[0].destino, { clip: 0, off: 5, exacto: true });
  assert.equal(r.resultados[0].hora, T0 + 5);
  assert.equal(r.destinos, 1);
  // Punctuation between words counts as one blank; a match across two phrases spans both.
  const cruzado = buscarDicho(ix, 'mio y el');
  assert.equal(cruzado.total, 1);
  assert.equal(cruzado.resultados[0].texto, 'El Corazón, corazón mío Y el CORAZON otra vez.');
  assert.equal(cruzado.resultados[0].texto.slice(cruzado.resultados[0].desde, cruzado.resultados[0].hasta), 'mío Y el');
  for (const q of ['c', '¡!', '']) assert.equal(buscarDicho(ix, q).corto, true, q);
  assert.equal(buscarDicho(ix, 'xyz').corto, false);
});

test('cámara y micrófono a menos de 2 s: un resultado, el micrófono primero', () => {
  const d = { camaras: 'si', fuentes: [fuente('cam', '/v/b.mp4'), fuente('mic', '/m/solapa.wav', { ubicado: false, clips: [] }),
      fuente('mic', '/m/consola.wav', { ubicado: true, epoch: T0 + 250, clips: [] })],
    frases: [[0, 40, 42, 'Que vivan los novios', false], [1, 41.5, 46, 'que vivan los novios!', false], [2, 300, 301, 'que vivan', false]] };
  const ix = indiceDicho(d, archivos);
  const r = buscarDicho(ix, 'que vivan');
  assert.equal(r.total, 2);
  const [uno, lejos] = r.resultados;
  assert.deepEqual(uno.fuentes, [1, 0]);
  assert.equal(uno.texto, 'que vivan los novios!');
  // The microphone is not placed: the camera's clip is the destination.
  assert.deepEqual(uno.destino, { clip: 1, off: 40, exacto: true });
  // Outside every clip (the queued one does not count): only the time of day.
  assert.deepEqual(lejos.destino, { clip: null, hora: T0 + 550 });
  assert.equal(lejos.hora, T0 + 550);
  assert.equal(r.destinos, 2);
});

test('lugar en el evento de cada clase de fuente', () => {
  const d = { fuentes: [fuente('cam', '/v/otro.mp4'), fuente('mic', '/m/x.wav', { clips: [['/v/b.mp4', 20], ['/v/a.mp4', 0], ['/v/nada.mp4', 0]] }),
    fuente('mic', '/m/y.wav', { ubicado: false, epoch: T0 }), fuente('mic', '/m/z.wav', { ubicado: true, epoch: T0 + 490 })], frases: [] };
  const ix = indiceDicho(d, archivos);
  assert.equal(ubicarEnEvento(ix, 0, 3), null);
  assert.deepEqual(ix.fuentes[1].colocados.map((c) => c.clip), [0, 1]);
  assert.deepEqual(ubicarEnEvento(ix, 1, 50), { clip: 0, off: 50, exacto: true });
  assert.deepEqual(ubicarEnEvento(ix, 1, 110), { clip: 1, off: 90, exacto: true });
  assert.equal(ubicarEnEvento(ix, 1, 500), null);
  assert.equal(ubicarEnEvento(ix, 2, 5), null);
  // A queued clip does not cover the moment.
  assert.deepEqual(ubicarEnEvento(ix, 3, 20), { clip: null, hora: T0 + 510 });
});

test('250 coincidencias: el total y los primeros 200', () => {
  const frases = Array.from({ length: 250 }, (_, k) => [0, k * 3, k * 3 + 1, `brindis número ${k}`, false]);
  const r = buscarDicho(indiceDicho({ fuentes: [fuente('cam', '/v/a.mp4')], frases }, archivos), 'BRINDIS');
  assert.equal(r.total, 250);
  assert.equal(r.resultados.length, 200);
  // Word starts come first.
  const mezcla = indiceDicho({ fuentes: [fuente('cam', '/v/a.mp4')], frases: [[0, 1, 2, 'desbrindis', false], [0, 9, 10, 'brindis', false]] }, archivos);
  assert.deepEqual(buscarDicho(mezcla, 'brindis').resultados.map((x) => [x.inicio, x.borde]), [[9, true], [1, false]]);
});

test('recorte de la frase con la coincidencia marcada', () => {
  const largo = `${'palabra '.repeat(12)}AQUÍ${' otra'.repeat(20)}`;
  const a = largo.indexOf('AQUÍ');
  const r = recorteFrase(largo, a, a + 4);
  assert.equal(r.marca, 'AQUÍ');
  assert.equal(r.antes, '…');
  assert.equal(r.despues, '…');
  assert.ok(r.previo.startsWith('palabra') && r.previo.length <= 60);
  assert.ok(r.posterior.endsWith('otra') && r.posterior.length <= 60);
  assert.deepEqual(recorteFrase('hola mundo', 5, 10), { antes: '', previo: 'hola ', marca: 'mundo', posterior: '', despues: '' });
});
