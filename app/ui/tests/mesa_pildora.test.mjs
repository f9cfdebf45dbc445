// The progress pill of the table: phase, button, fraction and text in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { faseMesa, estadoPildora, textoDuracion, avanzarEstimacion } from '../mesa/pildora.js';
import { validarMesa } from '../mesa/datos.js';
import { texts_for } from '../src/catalogo.js';

const armada = () => validarMesa(JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8')));
const con = (estados) => armada().archivos.slice(0, estados.length).map((x, k) => ({ ...x, estado: estados[k], d: 600 }));
const T = { es: texts_for('es').mesa.pildora, en: texts_for('en').mesa.pildora };

test('la fase sale de los estados de los clips', () => {
  const casos = [
    [['listo'], 'fin', 1], [['falta', 'falta'], 'fin', 2], [['listo', 'analizando'], 'fina', 1],
    [['provisorio', 'cola'], 'previa', 1], [['provisorio', 'listo'], 'fina', 1], [['cola', 'analizando'], 'espera', 0], [[], 'espera', 0],
  ];
  for (const [estados, fase, hechos] of casos) assert.deepEqual(faseMesa(estados.map((estado) => ({ estado }))), { fase, hechos }, estados.join());
});

test('textos de la píldora por fase e idioma', () => {
  const corre = { estado: 'corre', comando: 'analizar', fraccion: 0.4, restante: 150, etapa: null };
  const casos = [
    [{ archivos: con(['provisorio', 'cola', 'cola', 'cola']), trabajo: corre },
      'Vista previa rápida 25 % · 1/4', 'Quick preview 25% · 1/4', 'pausa', 0.25],
    [{ archivos: con(['provisorio', 'provisorio']), trabajo: corre },
      'Analizando 40 %, quedan ~3 min', 'Analyzing 40%, ~3 min left', 'pausa', 0.4],
    [{ archivos: con(['listo', 'analizando']), trabajo: { ...corre, estado: 'pausado' }, cuenta: 5 },
      'En pausa · Análisis fino 50 % · 1/2', 'Paused · Fine analysis 50% · 1/2', 'seguir', 0.5],
    [{ archivos: con(['listo', 'analizando']), trabajo: corre, cuenta: 6 },
      'Análisis fino 50 % · 1/2 · quedan ~6 s', 'Fine analysis 50% · 1/2 · ~6 s left', 'pausa', 0.5],
    [{ archivos: con(['cola', 'cola']), trabajo: { ...corre, estado: 'parado' } },
      'Detenido · Preparando el análisis 40 % · 2 clips · 20 min de material',
      'Stopped · Getting ready to analyze 40% · 2 clips · 20 min of footage', 'seguir', 0.4],
    [{ archivos: con(['listo', 'listo']), trabajo: { ...corre, comando: 'armar', etapa: 'Armando', fraccion: 0.9, restante: 4000 } },
      'Armando 90 %, quedan ~1 h 7 min', 'Armando 90%, ~1 h 7 min left', 'pausa', 0.9],
    [{ archivos: con(['listo', 'falta']), trabajo: null },
      'Listo · 2 clips · 20 min de material', 'Done · 2 clips · 20 min of footage', 'volver', 1],
    [{ archivos: con(['listo', 'falta']), trabajo: null, confirmando: true },
      'Confirmando… · 2 clips · 20 min de material', 'Confirming… · 2 clips · 20 min of footage', 'volver', 1],
    [{ archivos: con(['listo']), trabajo: null, sinRazones: true },
      'Corte de una versión anterior · 1 clips · 10 min de material', 'Cut from an earlier version · 1 clips · 10 min of footage', 'rearmar', 1],
    [{ archivos: con(['listo']), trabajo: null, esperan: 1 }, 'Listo. 1 discurso espera tu OK', 'Done. 1 speech needs your review', 'volver', 1],
    [{ archivos: con(['listo']), trabajo: null, esperan: 3 }, 'Listo. 3 discursos esperan tu OK', 'Done. 3 speeches need your review', 'volver', 1],
    [{ archivos: con(['listo']), trabajo: null, sello: true }, 'Corte listo', 'Cut ready', 'volver', 1],
    [{ archivos: con(['provisorio', 'cola']), trabajo: null }, 'Vista previa rápida 50 % · 1/2', 'Quick preview 50% · 1/2', null, 0.5],
  ];
  for (const [e, es, en, boton, fraccion] of casos) {
    const r = estadoPildora(e, T.es);
    assert.equal(r.texto, es);
    assert.equal(estadoPildora(e, T.en).texto, en);
    assert.equal(r.boton, boton, es);
    assert.ok(Math.abs(r.fraccion - fraccion) < 1e-9, es);
  }
  const lista = estadoPildora({ archivos: con(['provisorio', 'provisorio']), trabajo: { ...corre, comando: 'armar' } }, T.es);
  assert.equal(lista.previaLista, true);
  assert.equal(lista.texto, 'Preparando tu corte 40 %, quedan ~3 min');
});

test('duraciones y la estimación de la fase fina', () => {
  for (const [s, t] of [[59.4, '59 s'], [59.6, '60 s'], [60, '1 min'], [3599, '60 min'], [3600, '1 h 0 min'], [5400, '1 h 30 min']]) assert.equal(textoDuracion(s), t);
  let c = 0;
  for (let i = 0; i < 4; i++) c = avanzarEstimacion(c, 'fina', { estado: 'corre' });
  assert.ok(Math.abs(c - 1.2) < 1e-9);
  assert.equal(avanzarEstimacion(c, 'fina', { estado: 'pausado' }), c);
  assert.equal(avanzarEstimacion(c, 'fin', null), 0);
});
