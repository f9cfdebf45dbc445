// Clock texts on the engine's recorded table: each camera's explanation by how its clock was set,
// the review mark, correction sizes and the time of day at a timeline position.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { explicacionReloj, relojARevisar, tamanoCorreccion, horaEn, segundosConDecimal } from '../mesa/horas.js';
import es from '../src/textos/mesa_es.js';
import en from '../src/textos/mesa_en.js';

const armada = () => validarMesa(JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8')));

// The recorded table with camera B's clock set another way (the engine's own keys).
function conRelojB(reloj, cambio = {}) {
  const d = armada();
  d.camaras = d.camaras.map((cam, c) => (c === 1 ? { ...cam, ...cambio, reloj: { ...cam.reloj, ...reloj } } : cam));
  return d;
}

test('explicación del reloj de cada cámara', () => {
  const casos = [
    ['la de hora, elegida sola', armada(), 0, {}, 'Hora correcta · elegida sola: es la que más filmó'],
    ['la de hora, elegida por el usuario', armada(), 1, { refCam: 1 }, 'Hora correcta · la elegiste tú'],
    ['la de hora por la red', { ...armada(), motivo: 'red' }, 0, {}, 'Hora correcta · elegida sola: tiene la hora de la red'],
    ['la de hora, una Sony', conRelojB({}, { modelo: 'Sony ILCE-7M4' }), 1, { refCam: null, hora: 1 },
      'Hora correcta · elegida sola: guarda su zona horaria en cada archivo'],
    ['la base, cuando otra da la hora', armada(), 0, { refCam: 1 }, 'Base de la sincronía: las demás se alinean a ella'],
    ['propio, a revisar', armada(), 1, {}, 'Según su propio reloj · revísala, puede estar corrida'],
    ['propio corrido: ya no se marca', armada(), 1, { ajuste: -68.52 }, 'Según su propio reloj · corrida a mano −1:08,52'],
    ['sin hora de grabación propia: correrla no cambia su orden',
      { ...armada(), revisar: [{ c: 'hora_dudosa', n: 'B', cam: 1, motivo: 'sin_hora_propia' }] }, 1, {},
      'Solo tiene la fecha de sus archivos · correrla cambia su hora en Hora real y qué tomas filman el mismo momento que otra cámara, no su orden en el corte'],
    ['otra cámara sin hora propia no cambia esta', { ...armada(), revisar: [{ c: 'hora_dudosa', n: 'C', cam: 2, motivo: 'sin_hora_propia' }] }, 1, {},
      'Según su propio reloj · revísala, puede estar corrida'],
    ['audio', conRelojB({ metodo: 'audio', corr: -75, confianza: 0.925, revisar: false }), 1, {},
      'Su reloj adelantaba 1:15 · alineada por audio (confianza 93 %)'],
    ['audio, poca confianza', conRelojB({ metodo: 'audio', corr: 12, confianza: 0.0925, revisar: true }), 1, {},
      'Su reloj atrasaba 0:12 · alineada por audio (confianza 9,3 %) · revísala, puede estar corrida'],
    ['audio, confianza entera', conRelojB({ metodo: 'audio', corr: 12, confianza: 0.05, revisar: false }), 1, {},
      'Su reloj atrasaba 0:12 · alineada por audio (confianza 5 %)'],
    ['zona sin corrimiento', conRelojB({ metodo: 'zona', corr: 18000, revisar: false }), 1, {},
      'Corregida 5 h sólo por la zona horaria, sin audio · revísala, puede estar corrida'],
    ['zona corrida', conRelojB({ metodo: 'zona', corr: 18000 }), 1, { ajuste: 2 },
      'Corregida 5 h por la zona horaria, sin audio · corrida a mano +0:02,00'],
    ['red', conRelojB({ metodo: 'red', corr: 90061, revisar: false }), 1, { refCam: 0 },
      'Corregida 1 días 1 h por la hora de la red · sin audio en común'],
    ['a mano', conRelojB({ metodo: 'manual', corr: 7 }), 1, {}, 'Corrida a mano'],
    ['a mano y corrida', conRelojB({ metodo: 'manual', corr: 7 }), 1, { ajuste: 2 }, 'Corrida a mano +0:02,00'],
  ];
  for (const [nombre, d, c, { refCam = null, ajuste = 0, hora }, esperado] of casos) {
    if (hora !== undefined) d.camara_hora = hora;
    const ajusteCam = d.camaras.map((_, k) => (k === c ? ajuste : 0));
    assert.equal(explicacionReloj(d, c, { refCam, ajusteCam }, es.horas), esperado, nombre);
  }
  const audio = conRelojB({ metodo: 'audio', corr: -75, confianza: 0.925, revisar: false });
  assert.equal(explicacionReloj(audio, 1, { refCam: null, ajusteCam: [0, -0.5] }, en.horas, 'en'),
    'Its clock was ahead by 1:15 · aligned by audio (confidence 93%) · shifted by hand −0:00.50');
});

test('qué reloj pide revisión', () => {
  const casos = [
    [{ metodo: 'propio', revisar: true }, 0, true],
    [{ metodo: 'propio', revisar: true }, 1, false],
    [{ metodo: 'zona', revisar: false }, 0, true],
    [{ metodo: 'manual', revisar: true }, 0, false],
    [{ metodo: 'audio', revisar: false }, 0, false],
  ];
  for (const [reloj, ajuste, esperado] of casos)
    assert.equal(relojARevisar(conRelojB(reloj), 1, ajuste), esperado, JSON.stringify([reloj, ajuste]));
});

test('tamaño de una corrección y segundos con decimal', () => {
  const casos = [[59.6, '1:00'], [-75, '1:15'], [3600, '1 h'], [3660, '1 h 1 min'], [86400, '1 días'],
    [86400 + 7200, '1 días 2 h'], [2 * 86400 + 1700, '2 días']];
  for (const [s, t] of casos) assert.equal(tamanoCorreccion(s, es.horas), t, String(s));
  assert.equal(tamanoCorreccion(86400 + 7200, en.horas), '1 days 2 h');
  assert.equal(segundosConDecimal(4.46), '4,5 s');
  assert.equal(segundosConDecimal(4.46, 'en'), '4.5 s');
});

test('hora del día en una posición: con el reloj de la cámara de hora, o el tiempo desde el inicio', () => {
  const m = new ModeloMesa(conRelojB({ corr: 3600 }));
  const p = m.orden.segs[0].r0 + 5;
  const hora = (s, segundos) => new Intl.DateTimeFormat('es', {
    hour: '2-digit', minute: '2-digit', ...(segundos ? { second: '2-digit' } : {}), hourCycle: 'h23' }).format(new Date(s * 1000));
  assert.equal(horaEn(m, p), hora(p, false));
  assert.match(horaEn(m, p, { segundos: true }), /^\d\d:\d\d:\d\d$/);
  m.refCam = 1;
  assert.equal(horaEn(m, p, { segundos: true }), hora(p + 3600, true), 'la hora sale del reloj de la Cámara B');
  m.reglaTrans = true;
  assert.equal(horaEn(m, p), '+0:05');
  assert.equal(horaEn(m, p + 3600), '+1:00:05');
});
