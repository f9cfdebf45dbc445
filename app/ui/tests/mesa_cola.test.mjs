// The table's write queue against a stand-in for the engine that records each command.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { crearColaMesa, trozos, TOPE_ARGUMENTO } from '../mesa/cola.js';

const rechazo = (codigo) => Object.assign(new Error(codigo), { codigo });

// Runs the commands in order; `responder` may throw or return a result; `frenar` holds a command.
function motor(responder = () => ({})) {
  const hechos = [];
  const correr = async (args) => {
    hechos.push(args);
    return responder(args, hechos.length);
  };
  return { hechos, correr, de: (orden) => hechos.filter((a) => a[0] === orden) };
}

test('diez cambios de controles durante una escritura dan un solo ajustes más', async () => {
  let soltar;
  const frenado = new Promise((r) => { soltar = r; });
  const m = motor((args, n) => (n === 1 ? frenado : {}));
  const cola = crearColaMesa('/p', m.correr);
  const aj = { mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5, dur: 0.5, frag: 3, cont: 1 };
  cola.ajustes(aj);
  await new Promise((r) => setTimeout(r, 1));
  for (let k = 1; k <= 10; k++) cola.ajustes({ ...aj, mov: k / 100 + 0.00004 });
  soltar({});
  await cola.asentar();
  const ajustes = m.de('ajustes');
  assert.equal(ajustes.length, 2);
  assert.equal(ajustes[1][ajustes[1].indexOf('--mov') + 1], '0.1');
  assert.deepEqual(m.hechos.at(-1), ['armar', '--proyecto', '/p', '--rapido']);
});

const chinchetas = (n) => Array.from({ length: n }, (_, k) => {
  const base = { video_file: '', start: k, end: k + 1, estado: 'dentro' };
  base.video_file = `/v/${String(k).padStart(4, '0')}`.padEnd(120 - JSON.stringify(base).length, 'x');
  return base;
});

test('3000 chinchetas de 120 caracteres van en 4 fijar, ninguno de 100000 bytes o más', async () => {
  const items = chinchetas(3000);
  assert.ok(items.every((x) => JSON.stringify(x).length === 120));
  const m = motor();
  const cola = crearColaMesa('/p', m.correr);
  cola.fijar(items);
  await cola.asentar();
  const fijar = m.de('fijar');
  assert.equal(fijar.length, 4);
  assert.ok(fijar.every((a) => Buffer.byteLength(a[4]) < TOPE_ARGUMENTO));
  assert.deepEqual(fijar.flatMap((a) => JSON.parse(a[4])), items);
  // Bytes, not characters: two-byte letters make more chunks.
  const anchos = trozos(items.map((x) => ({ ...x, video_file: x.video_file.replace(/x/g, 'ñ') })));
  assert.ok(anchos.length > 4);
  assert.ok(anchos.every((t) => Buffer.byteLength(JSON.stringify(t)) < TOPE_ARGUMENTO));
});

test('un E2BIG parte más chico y nada se pierde ni se repite', async () => {
  const items = chinchetas(3000);
  const m = motor((args) => {
    if (args[0] === 'fijar' && Buffer.byteLength(args[4]) > 30000) throw new Error('spawn E2BIG');
    return {};
  });
  const cola = crearColaMesa('/p', m.correr);
  cola.fijar(items);
  await cola.asentar();
  const enviados = m.de('fijar').filter((a) => Buffer.byteLength(a[4]) <= 30000);
  assert.deepEqual(enviados.flatMap((a) => JSON.parse(a[4])), items);
});

test('relojes: rechazos superados, retenido y cerrar', async () => {
  const rechazados = [];
  let retener = true;
  const m = motor((args) => {
    if (args[0] === 'reloj' && args.includes('--corr') && args[args.indexOf('--corr') + 1] === '5') throw rechazo('reloj_invalido');
    if (args[0] === 'armar' && retener) throw new Error('retenido');
    return {};
  });
  const cola = crearColaMesa('/p', m.correr, (e, op) => rechazados.push([e.message, op]));
  // Camera 2 refused while a newer shift of camera 2 waits behind camera 1: not reported.
  cola.reloj(2, 5);
  cola.reloj(1, 3);
  await assert.rejects(cola.reloj(2, 7), /retenido/);
  assert.deepEqual(rechazados, []);
  const antes = m.de('reloj').length;
  retener = false;
  await cola.asentar();
  const segunda = m.de('reloj').slice(antes).map((a) => a.slice(3));
  assert.deepEqual(segunda, [['--camara', '1', '--corr', '3'], ['--camara', '2', '--corr', '7']]);
  cola.reloj(3, 5);
  await cola.asentar();
  assert.deepEqual(rechazados, [['reloj_invalido', { tipo: 'reloj', c: 3 }]]);

  const n = m.hechos.length;
  cola.cerrar();
  cola.ajustes({ mov: 0 });
  await assert.rejects(cola.asentar(), /descartado/);
  assert.equal(m.hechos.length, n);
  m.hechos.length = 0;
  assert.deepEqual(await cola.leer(), {});
  assert.deepEqual(m.hechos, [['mesa', '--proyecto', '/p']]);
});

test('el estado ocupado se apaga cuando terminan las escrituras, también con una vuelta más en cola', async () => {
  let soltar;
  const frenado = new Promise((r) => { soltar = r; });
  const m = motor((args, n) => (n === 1 ? frenado : {}));
  const cola = crearColaMesa('/p', m.correr);
  const estados = [];
  cola.suscribir((o) => estados.push(o));
  cola.ajustes({ mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5, dur: 0.5, frag: 3, cont: 1 });
  const primero = cola.asentar();
  const segundo = cola.asentar();
  soltar({});
  await primero;
  await segundo;
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(estados, [false, true, false]);
  assert.equal(cola.pendiente(), false);
  // A lone settle, once its rebuild answered.
  await cola.asentar();
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(estados, [false, true, false, true, false]);
});

// The project is read again after each quick rebuild, also a failed one, and the queue is idle
// only once that read has come back.
test('tras cada reconstrucción rápida se lee el proyecto antes de que la cola quede libre', async () => {
  for (const falla of [false, true]) {
    const m = motor((args) => {
      if (falla && args[0] === 'armar') throw new Error('el motor no respondió');
      return {};
    });
    let soltar;
    const leido = [];
    const cola = crearColaMesa('/p', m.correr, () => {}, () => {
      leido.push(m.hechos.map((a) => a[0]));
      return new Promise((r) => { soltar = r; });
    });
    cola.ajustes({ mov: 0.51, foc: 0.5, luz: 0.5, exi: 0.5, dur: 0.5, frag: 3, cont: 1 });
    const fin = cola.asentar();
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(leido, [['ajustes', 'armar']], `falla ${falla}`);
    assert.equal(cola.pendiente(), true, 'the settle lasts until the read is back');
    soltar();
    await (falla ? assert.rejects(fin) : fin);
    assert.equal(cola.pendiente(), false);
  }
});
