// The remembered place on the table (`ruvo.recuerdo`) over the real built table
// (registros/mesa_armada.json): what is stored, when, and how it is taken back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { validarMesa } from '../mesa/datos.js';
import { ModeloMesa } from '../mesa/modelo.js';
import { CLAVE_RECUERDO, registroLugar, guardarLugar, leerLugar, volverAlLugar } from '../mesa/recuerdo.js';

const modelo = () => {
  const m = new ModeloMesa(validarMesa(JSON.parse(readFileSync(fileURLToPath(new URL('registros/mesa_armada.json', import.meta.url)), 'utf8'))));
  m.vista = 'completa';
  return m;
};

function almacen(inicial = {}) {
  const d = new Map(Object.entries(inicial));
  let escrituras = 0;
  return {
    getItem: (k) => d.get(k) ?? null,
    setItem: (k, v) => { escrituras += 1; d.set(k, String(v)); },
    escrituras: () => escrituras,
  };
}

test('se guarda por carpeta, sólo cuando cambia, con a lo más 500 seleccionados', () => {
  const m = modelo();
  const alm = almacen({ [CLAVE_RECUERDO]: JSON.stringify({ '/otro': { v: 'hora' } }) });
  m.vista = 'rechazados';
  m.sel = new Set(Array.from({ length: 600 }, (_, i) => `id${i}`));
  m.foco = 'id3';
  const ruta = m.datos.archivos[1].ruta;
  let ultimo = guardarLugar(alm, '/boda', registroLugar(m, { ruta, off: 4.5, vis: 30 }));
  ultimo = guardarLugar(alm, '/boda', registroLugar(m, { ruta, off: 4.5, vis: 30 }), ultimo);
  assert.equal(alm.escrituras(), 1);
  const r = leerLugar(alm, '/boda');
  assert.deepEqual([r.v, r.ruta, r.off, r.vis, r.sel.length, r.sel[499], r.foco], ['rechazados', ruta, 4.5, 30, 500, 'id499', 'id3']);
  assert.deepEqual(leerLugar(alm, '/otro'), { v: 'hora' });
  m.foco = null;
  guardarLugar(alm, '/boda', registroLugar(m, { ruta, off: 4.5, vis: 30 }), ultimo);
  assert.equal(alm.escrituras(), 2);
});

test('un almacén ilegible o que no deja escribir no rompe nada', () => {
  const roto = { getItem: () => '{no', setItem: () => { throw new Error('lleno'); } };
  assert.equal(leerLugar(roto, '/boda'), null);
  const m = modelo();
  assert.equal(typeof guardarLugar(roto, '/boda', registroLugar(m)), 'string');
  assert.equal(volverAlLugar(m, null), false);
});

test('volver al lugar: sólo lo que todavía existe, y si difiere de empezar de cero', () => {
  const m0 = modelo();
  const [p0, p1] = m0.datos.planos;
  const ruta = m0.datos.archivos[2].ruta;
  const casos = [
    // [registro, total de la secuencia, vista, selección, foco, zoom pedido, cabezal puesto, distinto]
    [{ v: 'completa', sel: [], foco: null, ruta, off: 0.5, vis: 0 }, 100, 'completa', [], null, null, [ruta, 0.5], false],
    [{ v: 'nada', sel: ['borrado'], foco: 'borrado', ruta: '/ya/no.mp4', off: 9, vis: 0 }, 100, 'completa', [], null, null, null, false],
    [{ v: 'hora', sel: [], foco: null, ruta: null, off: 0, vis: 0 }, 100, 'hora', [], null, null, null, true],
    [{ v: 'completa', sel: [p0.id, 'borrado'], foco: p1.id, ruta: null, off: 0, vis: 0 }, 100, 'completa', [p0.id], p1.id, null, null, true],
    [{ v: 'completa', sel: [], foco: null, ruta: null, off: 0, vis: 30 }, 100, 'completa', [], null, 30, null, true],
    [{ v: 'completa', sel: [], foco: null, ruta: null, off: 0, vis: 100 }, 100, 'completa', [], null, null, null, false],
    [{ v: 'completa', sel: [], foco: null, ruta, off: 12, vis: 0 }, 100, 'completa', [], null, null, [ruta, 12], true],
  ];
  for (const [rec, total, vista, sel, foco, zoom, cabezal, distinto] of casos) {
    const m = modelo();
    m.foco = 'antes';
    let vis = null, puesto = null;
    const d = volverAlLugar(m, rec, { colocar: (r, o) => { puesto = [r, o]; return true; }, ver: (s) => { vis = s; }, total });
    assert.deepEqual([m.vista, [...m.sel], vis, puesto, d], [vista, sel, zoom, cabezal, distinto], JSON.stringify(rec));
    assert.equal(m.foco, rec.foco === 'borrado' ? 'antes' : foco);
  }
});

test('el largo que limita el zoom es el de la secuencia recuperada, no el de la que había', () => {
  // "seleccionados" is shorter than "completa": 50 s visible fits the whole first and zooms into the second.
  const largos = { completa: 100, seleccionados: 40 };
  for (const [v, zoom] of [['completa', 50], ['seleccionados', null]]) {
    const m = modelo();
    let vis = null;
    volverAlLugar(m, { v, sel: [], foco: null, ruta: null, off: 0, vis: 50 }, { ver: (s) => { vis = s; }, total: () => largos[m.vista] });
    assert.equal(vis, zoom, v);
  }
});
