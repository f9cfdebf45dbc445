// Camera clocks on the table: base and shift, the value sent, offset texts and the parser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { estadoRelojes, valorReloj, textoDesfase, leerDesfase, lugarRelojes, pasoConFlecha } from '../mesa/relojes.js';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';

const armada = () => JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'));

test('base, corrimiento y lo que se envía', () => {
  const d = armada();
  const [hora, otra] = d.camaras;
  const camaras = [
    { ...hora, reloj: { ...hora.reloj, corr: 0 } },
    { ...otra, reloj: { metodo: 'manual', corr: 12, auto_corr: 10, confianza: 1, revisar: false } },
    { ...otra, reloj: { metodo: 'manual', corr: 4, confianza: 1, revisar: false } },
    { ...otra, reloj: { metodo: 'audio', corr: 3, confianza: 0.9, revisar: false } },
  ];
  const e = estadoRelojes({ ...d, camaras, camara_hora: 0 });
  assert.deepEqual([e.baseCam[1], e.ajusteCam[1], e.autoCam[1]], [10, 2, true]);
  assert.deepEqual([e.baseCam[2], e.ajusteCam[2], e.autoCam[2]], [4, 0, false]);
  assert.equal(valorReloj(e, 1, 0), 12);
  assert.equal(valorReloj(e, 2, 0), 4);
  assert.equal(valorReloj(e, 3, 0), null);
  e.ajusteCam[3] = 0.0004;
  assert.equal(valorReloj(e, 3, 0), null);
  e.ajusteCam[3] = 0.5;
  assert.equal(valorReloj(e, 3, 0), 3.5);
});

test('textos y lectura de desfases', () => {
  for (const [s, es, en] of [[-68.52, '−1:08,52', '−1:08.52'], [-0.004, '+0:00,00', '+0:00.00'], [3725.5, '+1:02:05,50', '+1:02:05.50']]) {
    assert.equal(textoDesfase(s), es);
    assert.equal(textoDesfase(s, 'en'), en);
  }
  const casos = [
    ['235 d 3:12:05', 235 * 86400 + 3 * 3600 + 12 * 60 + 5], ['1:60', null], ['90:00', 5400], ['2,5', 2.5],
    ['-0,5', -0.5], ['−1:08,52', -68.52], ['3d', 3 * 86400], ['.5', 0.5], ['1:60:00', null], ['abc', null], ['', null],
  ];
  for (const [t, v] of casos) assert.equal(leerDesfase(t), v, t);
  assert.equal(leerDesfase(textoDesfase(-68.52)), -68.52);
});

test('un corrimiento mueve la cámara en el orden y un rechazo lo devuelve', () => {
  const m = new ModeloMesa(validarMesa(armada()));
  const otra = m.datos.camaras.findIndex((_, c) => c !== m.datos.camara_hora);
  const a = m.datos.archivos.findIndex((x) => x.c === otra);
  const t0 = m.orden.t[a];
  m.correrReloj(otra, 30);
  assert.ok(Math.abs(m.orden.t[a] - t0 - 30) < 1e-6);
  m.revertir('reloj', otra);
  assert.ok(Math.abs(m.orden.t[a] - t0) < 1e-6);
});

test('cámara de hora en uso: la del usuario, la de los datos o la elegida sola', async () => {
  const { camaraDeHora, camaraAutomatica, horaElegida } = await import('../mesa/relojes.js');
  const d = armada();
  const [a, b] = d.camaras;
  const con = (cams, extra = {}) => ({ ...d, camaras: cams, camara_hora: null, ...extra });
  const casos = [
    // [cámaras, cámara elegida sola]: la de la red gana a Sony, Sony a la base de sincronía.
    [[a, { ...b, reloj: { ...b.reloj, metodo: 'red' } }, { ...b, modelo: 'Sony A7' }], 1],
    [[a, b, { ...b, modelo: 'SONY FX3' }], 2],
    [[{ ...a, reloj: { ...a.reloj, metodo: 'propio' } }, { ...b, reloj: { ...b.reloj, metodo: 'referencia' } }], 1],
    [[{ ...a, reloj: { ...a.reloj, metodo: 'propio' } }, b], 0],
  ];
  for (const [cams, esperada] of casos) {
    assert.equal(camaraAutomatica(con(cams)), esperada);
    assert.equal(camaraDeHora(con(cams)), esperada);
  }
  assert.equal(camaraDeHora(con(casos[0][0], { camara_hora: 2 })), 2);
  assert.equal(camaraDeHora(con(casos[0][0], { camara_hora: 2 }), 0), 0);
  assert.deepEqual([horaElegida(d), horaElegida(d, 1), horaElegida({ ...d, motivo: 'elegida' })], [false, true, true]);
});

test('elegir la cámara de hora y volver a la automática', () => {
  const m = new ModeloMesa(validarMesa(armada()));
  const guardados = [];
  const avisos = [];
  m.ui = { alHora: (auto) => guardados.push(auto ?? 'elegida') };
  m.toast = (...a) => avisos.push(a);
  m.elegirHora(1);
  assert.equal(m.refCam, 1);
  assert.deepEqual(avisos.at(-1), ['horaDe', 'B']);
  // La propia cámara de hora de los datos no queda como elección del usuario.
  m.elegirHora(0);
  assert.equal(m.refCam, null);
  m.elegirHora(1);
  m.pedirHoraAuto();
  assert.deepEqual([m.refCam, m.horaAuto], [null, true]);
  m.pedirHoraAuto();
  assert.deepEqual(guardados, ['elegida', 'elegida', 'elegida', true]);
});

test('el panel de relojes sobre la línea de tiempo: 8 px a la derecha, su pie 40 px bajo el borde, nunca arriba de 60 px', () => {
  const caja = { ancho: 600, alto: 300 };
  const casos = [
    [{ left: 0, top: 500 }, { ancho: 1400 }, { x: 8, y: 240, ancho: 1384 }],
    [{ left: 200, top: 500 }, { ancho: 1400 }, { x: 208, y: 240, ancho: 1184 }],
    // A short window: the top stays at 60 px.
    [{ left: 0, top: 200 }, { ancho: 1400 }, { x: 8, y: 60, ancho: 1384 }],
    // A canvas left of the window still leaves 8 px; the panel's width keeps 8 px on the right.
    [{ left: -50, top: 500 }, { ancho: 1400 }, { x: 8, y: 240, ancho: 1384 }],
    [{ left: 1000, top: 500 }, { ancho: 1400 }, { x: 1008, y: 240, ancho: 384 }],
  ];
  for (const [tl, ventana, esperado] of casos) assert.deepEqual(lugarRelojes(tl, caja, ventana), esperado, JSON.stringify(tl));
});

test('flechas en el campo del reloj: 1 s, 60 s con ⇧; nada en la cámara de hora ni con texto nuevo', () => {
  const casos = [
    [{ key: 'ArrowUp' }, false, 1], [{ key: 'ArrowDown' }, false, -1],
    [{ key: 'ArrowUp', shiftKey: true }, false, 60], [{ key: 'ArrowDown', shiftKey: true }, false, -60],
    [{ key: 'ArrowUp', shiftKey: true }, true, null], [{ key: 'ArrowLeft' }, false, null],
    [{ key: 'ArrowUp', metaKey: true }, false, null], [{ key: 'Enter' }, false, null],
  ];
  for (const [e, quieto, esperado] of casos) assert.equal(pasoConFlecha(e, quieto), esperado, JSON.stringify(e));
});

test('un corrimiento a mano es una entrada de la historia: deshacer y rehacer lo vuelven a guardar', () => {
  const m = new ModeloMesa(validarMesa(armada()));
  const guardados = [];
  const avisos = [];
  m.ui = { alReloj: (c) => guardados.push([c, m.ajusteCam[c]]) };
  m.toast = (clave, ...r) => avisos.push([clave, ...r]);
  const otra = 1 - m.datos.camara_hora;
  const antes = m.ajusteCam[otra];
  m.relojAMano(otra, antes + 2.5);
  assert.deepEqual(guardados, [[otra, antes + 2.5]]);
  assert.equal(avisos.length, 1);
  assert.equal(avisos[0][0], 'relojCorrido');
  assert.ok(m.relojPendiente.has(otra));
  assert.equal(m.hist.length, 1);
  // The same value again writes nothing and records nothing.
  m.relojAMano(otra, antes + 2.5);
  assert.equal(m.hist.length, 1);
  assert.equal(guardados.length, 1);
  // A drag: the clock followed the pointer; its release records the shift from where it began.
  m.correrReloj(otra, antes + 4);
  m.relojAMano(otra, antes + 4, antes + 2.5);
  assert.equal(m.hist.length, 2);
  m.deshacer();
  assert.equal(m.ajusteCam[otra], antes + 2.5);
  m.deshacer();
  assert.equal(m.ajusteCam[otra], antes);
  m.rehacer();
  assert.equal(m.ajusteCam[otra], antes + 2.5);
  assert.deepEqual(guardados.slice(2), [[otra, antes + 2.5], [otra, antes], [otra, antes + 2.5]]);
});
