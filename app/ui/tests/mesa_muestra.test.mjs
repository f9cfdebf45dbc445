// The table's instant decision against the engine's quick rebuild on the sample event of the demo.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PRESETS } from '../mesa/controles.js';
import { comparar, config, elegidos, omitir, reconstruir, ruvo } from './reconstruccion_comun.mjs';

let tmp = null;
before(() => {
  if (config) tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quelmora-muestra-'));
});
after(() => {
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

// The sample event of the demo, made by the project's own generator: thirteen minutes of a day on
// two cameras and a recorder, analysed once and rebuilt with every setting of the grid.
const generador = () => config.generador;
const sinGenerador = omitir || (fs.existsSync(generador() ?? '') ? false : 'sin generar_medios: compílalo con el motor');
let muestraHecha = null;
function muestra() {
  if (muestraHecha) return muestraHecha;
  const ev = path.join(tmp, 'muestra');
  execFileSync(generador(), ['--dia', '780', '--fps', '5', ev], { stdio: 'ignore' });
  const p = path.join(tmp, 'muestra-p');
  execFileSync(ruvo(), ['crear', '--proyecto', p, '--nombre', 'Evento de muestra', '--camara', `Cámara A=${path.join(ev, 'Camara1')}`,
    '--camara', `Cámara B=${path.join(ev, 'Camara2')}`, '--audio', path.join(ev, 'Audio'), '--sin-transcribir'], { stdio: 'ignore' });
  execFileSync(ruvo(), ['analizar', '--proyecto', p], { stdio: 'ignore' });
  const base = reconstruir(PRESETS.recomendado, p, true);
  assert.ok(elegidos(base).length >= 10, 'el corte recomendado del evento de muestra tiene planos');
  return (muestraHecha = comparar(p, base));
}

// What the user sees once a rebuild arrives: the table it publishes, decided on with the controls
// it was built with, gives the engine's own cut, on every setting of the grid.
test('en el evento de muestra cada mesa rehecha decide el corte que marca el armado', { skip: sinGenerador, timeout: 600000 }, () => {
  assert.deepEqual(muestra().propias, []);
});

// Before it arrives: the looser focus and the permissive preset let in windows the cut left out; the
// rebuild then chooses its take's stretch again around them (B0002 178.4-189 comes back as
// 178.4-190.4, a window inside a row the table holds for hand only) and lays the grid over it; a
// stricter interest drops a scene whose shot covered another scene's stretch, and that scene's own
// shot takes the span. The table does not see those windows, so this stays a to-do until it does.
// (No take of the event gets a last chance: that rule takes no part here.)
test('en el evento de muestra la mesa decide lo que el armado rápido al mover un control', {
  skip: sinGenerador, timeout: 600000,
  todo: 'la mesa aún no vuelve a elegir el tramo de una toma alrededor de una ventana que entra',
}, () => {
  assert.deepEqual(muestra().fallas, []);
});
