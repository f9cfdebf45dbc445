// The table model and its write queue against the real engine on a generated project.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { result_of_events } from '../src/motor.js';
import { crearColaMesa } from '../mesa/cola.js';
import { cargarMesa } from '../mesa/modelo.js';

const config = fs.existsSync('prueba.json') ? JSON.parse(fs.readFileSync('prueba.json', 'utf8')) : null;
const omitir = config ? false : 'sin prueba.json: corre desde la carpeta de la interfaz de la compilación';
const ruvo = () => path.join(config.recursos, 'motor', 'ruvo');
let tmp = null;
let dir = null;
let largo = null;  // a clip whose pin items are 120 characters long

before(() => {
  if (!config) return;
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quelmora-mesa-'));
  const cam = path.join(tmp, 'CamA');
  fs.mkdirSync(cam);
  const molde = JSON.stringify({ video_file: '', start: 1000.0001, end: 1000.5001, estado: 'dentro' }).length;
  const nombre = `${'c'.repeat(120 - molde - path.join(cam, '.mp4').length)}.mp4`;
  largo = path.join(cam, nombre);
  for (const [n, fuente] of [['a.mp4', 'testsrc2'], ['b.mp4', 'mandelbrot'], [nombre, 'testsrc']])
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-f', 'lavfi', '-i', `${fuente}=size=320x240:rate=25`,
      '-t', '12', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', path.join(cam, n)]);
  dir = path.join(tmp, 'p');
  execFileSync(ruvo(), ['crear', '--proyecto', dir, '--nombre', 'Mesa', '--camara', `A=${cam}`,
    '--sin-transcribir', '--sin-discursos'], { stdio: 'ignore' });
  execFileSync(ruvo(), ['analizar', '--proyecto', dir], { stdio: 'ignore' });
  execFileSync(ruvo(), ['armar', '--proyecto', dir], { stdio: 'ignore' });
});

after(() => {
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

// One engine command: the `resultado` event, or the engine's error code as the message.
const correr = (args) => new Promise((ok, mal) => {
  execFile(ruvo(), args, { maxBuffer: 64 << 20 }, (err, salida) => {
    try {
      const eventos = salida.split('\n').filter(Boolean).map((l) => JSON.parse(l));
      ok(result_of_events(eventos));
    } catch (e) {
      mal(err && !salida ? err : e);
    }
  });
});

test('una chincheta escrita vuelve en la revisión siguiente y deja tocados', { skip: omitir }, async () => {
  const cola = crearColaMesa(dir, correr);
  const m = await cargarMesa(cola, () => null);
  assert.ok(m);
  const rev = m.datos.rev;
  m.alFijar = (items) => cola.fijar(items);
  const fuera = m.datos.planos.find((p) => !m.dec.el[p.id] && m.visible(p));
  assert.ok(fuera, 'la tabla tiene un plano fuera del corte');
  m.aplicar([fuera.id], true);
  assert.deepEqual([...m.tocados], [fuera.id]);
  await cola.asentar();
  assert.equal(await cargarMesa(cola, () => m), m);
  assert.ok(m.datos.rev > rev);
  // The rebuild may give the pinned span a new id; the pin is the engine's now, on the same span.
  const fijo = m.datos.planos.find((p) => p.a === fuera.a && p.i < fuera.f && p.f > fuera.i && p.fijado === 'dentro');
  assert.ok(fijo, 'el motor guardó la chincheta');
  assert.equal(m.tocados.size, 0);
  assert.equal(m.manual.get(fijo.id), true);
  assert.equal(m.dec.el[fijo.id], true);
});

test('el motor rechaza mover el reloj de la cámara de hora y se avisa', { skip: omitir }, async () => {
  const rechazos = [];
  const cola = crearColaMesa(dir, correr, (e, op) => rechazos.push([e.message, op, e.evento?.mensaje?.es]));
  const m = await cargarMesa(cola, () => null);
  await cola.reloj(m.datos.camara_hora, 5);
  assert.equal(rechazos.length, 1);
  assert.deepEqual(rechazos[0].slice(0, 2), ['camara_de_hora', { tipo: 'reloj', c: m.datos.camara_hora }]);
  assert.ok(rechazos[0][2]);
});

test('3000 chinchetas de 120 caracteres llegan al motor en 4 fijar', { skip: omitir }, async () => {
  const items = Array.from({ length: 3000 }, (_, k) => ({
    video_file: largo, start: Number((1000.0001 + k / 10).toFixed(4)), end: Number((1000.5001 + k / 10).toFixed(4)), estado: 'dentro',
  }));
  assert.ok(items.every((x) => JSON.stringify(x).length === 120));
  const enviados = [];
  let guardados = 0;
  const cola = crearColaMesa(dir, async (args) => {
    const r = await correr(args);
    if (args[0] === 'fijar') {
      enviados.push(args);
      guardados += r.fijados.filter((f) => f.video_file === largo).length;
    }
    return r;
  });
  cola.fijar(items);
  await cola.asentar();
  assert.equal(enviados.length, 4);
  assert.ok(enviados.every((a) => Buffer.byteLength(a[a.indexOf('--cambios') + 1]) < 100000));
  assert.equal(guardados, 3000);
});
