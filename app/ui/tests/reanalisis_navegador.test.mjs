// Setting a project up again in Debian's Chromium against quelmora-banco and the real engine:
// from the table of a project the engine analysed, the form opens filled from its state, and a
// camera added there reaches the engine as one `camaras` order before the analysis starts again;
// the microphone folder is read back from the state there and on the camera list, and only its
// change goes to the engine as `audio`.
import { it as test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { juntas, omitir, entorno, banco, banco_comun, fondo, ejecutar, abrir, ruvo, esperar, anotar_consultas, ventana, pid_del_trabajo, doble_dialogo } from "./banco.mjs";

// A page on the table of project `p`, the engine queries it sends collected.
async function a_la_mesa(url, p) {
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [p], guiaMesa: true });
  const consultas = await anotar_consultas(page);
  await page.waitForSelector('main[data-motor="listo"]');
  await page.click(`.reciente[data-dir="${p}"]`);
  await page.waitForSelector('[data-pantalla="mesa"]', { timeout: 120000 });
  return { contexto, page, errores, consultas };
}

// Each test has its own project and page, on the file's bridge unless it drags from the window (a
// drag reaches every page of a bridge): they run side by side.
juntas("volver a analizar", 3, () => {

test("volver a analizar un proyecto: el formulario sale de su estado y sólo va lo que cambió", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const p = await fondo.proyecto("otra-vez", 3);
  await fondo.motor(["analizar", "--proyecto", p]);
  const camA = path.join(path.dirname(p), "CamA"), camB = path.join(path.dirname(p), "CamB");
  await fondo.clip(path.join(camB, "B0001.mp4"), 3);
  const { contexto, page, errores, consultas } = await a_la_mesa(url, p);
  await page.click('[data-pantalla="mesa"] button:text-is("Volver a analizar")');
  await page.waitForSelector(`[data-pantalla="nuevo"][data-otra="${p}"]`);
  assert.equal(await page.inputValue('input[name="nombre"]'), "otra-vez");
  // What was chosen at creation stays fixed; Escape would go back to the table untouched.
  assert.equal(await page.locator('[data-pantalla="nuevo"] header h2').textContent(), "Volver a analizar");
  assert.deepEqual(await page.$$eval('[data-guia="orientacion"], [data-guia="analisis"], [data-guia="discursos"]', (l) => l.map((f) => f.disabled)), [true, true, true]);
  assert.equal(await page.isDisabled('input[name="nombre"]'), true);
  await page.waitForSelector('.camara[data-videos="1"]');
  await page.evaluate((r) => window.quelmora.soltar(r), [camB]);
  await page.waitForFunction(() => document.querySelectorAll('.camara[data-videos="1"]').length === 2);
  consultas.length = 0;
  await page.click('button[data-accion="analizar"]');
  await page.waitForSelector('.cabecera-proyecto h1:text-is("otra-vez")');
  const escritas = () => consultas.filter((a) => ["camaras", "reloj", "crear"].includes(a[0]));
  await esperar(async () => escritas().length > 0, 30000);
  assert.deepEqual(escritas(), [["camaras", "--proyecto", p, "--camara", `A=${camA}`, "--camara", `CamB=${camB}`]]);
  const estado = JSON.parse(execFileSync(ruvo(), ["estado", "--proyecto", p], { encoding: "utf8" }).split("\n").find((l) => l.includes('"resultado"')));
  assert.deepEqual(estado.camaras.map((c) => c.carpeta), [camA, camB]);
  const borrador = await page.evaluate((d) => JSON.parse(localStorage.getItem("ruvo.prefs")).borradores[d], p);
  assert.deepEqual(borrador.camaras.map((c) => c.nombre), ["A", "CamB"]);
  await page.click('button[data-accion="pausar"]').catch(() => {});
  assert.deepEqual(errores, []);
  await contexto.close();
});

// Recorder files of a few seconds: one per name under <carpeta>/ZOOM0001.
async function grabadora(carpeta, nombres) {
  for (const n of nombres) {
    fs.mkdirSync(path.join(carpeta, "ZOOM0001"), { recursive: true });
    await ejecutar("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=f=300:sample_rate=8000", "-t", "5", "-ac", "1", "-c:a", "pcm_u8",
      path.join(carpeta, "ZOOM0001", n)]);
  }
  return carpeta;
}

// A project of one camera with the microphone folder M1 (two recordings), made and analysed by the engine.
async function proyecto_con_micros(nombre) {
  const dir = path.join(entorno.tmp, nombre);
  await fondo.clip(path.join(dir, "CamA", "C0001.mp4"), 3);
  const m1 = await grabadora(path.join(dir, "M1"), ["a.wav", "b.wav"]);
  const p = path.join(dir, "p");
  await fondo.motor(["crear", "--proyecto", p, "--nombre", nombre, "--camara", `A=${path.join(dir, "CamA")}`, "--sin-transcribir", "--sin-discursos", "--audio", m1]);
  await fondo.motor(["analizar", "--proyecto", p]);
  return { p, dir, m1 };
}
const estado_de = (p) => JSON.parse(execFileSync(ruvo(), ["estado", "--proyecto", p], { encoding: "utf8" }).split("\n").find((l) => l.includes('"resultado"')));
const frases_de = (p) => JSON.parse(execFileSync(ruvo(), ["frases", "--proyecto", p], { encoding: "utf8" }).split("\n").find((l) => l.includes('"resultado"'))).frases.join(", ");


test("volver a analizar con micrófonos: la carpeta del proyecto se lee de su estado y se suma a los grupos de lo soltado", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const { p, dir, m1 } = await proyecto_con_micros("otra-micros");
  const audio2 = await grabadora(path.join(dir, "Audio2"), ["c.wav"]);
  const { contexto, page, errores, consultas } = await a_la_mesa(url, p);
  await page.click('[data-pantalla="mesa"] button:text-is("Volver a analizar")');
  await page.waitForSelector(`[data-pantalla="nuevo"][data-otra="${p}"]`);
  await page.waitForSelector(`.tarjeta-mic[data-carpeta="${m1}"][data-audios="2"]`);
  // A drop bringing a recorder: the project's folder is listed too, its group first.
  await page.evaluate((r) => window.quelmora.soltar(r), [audio2]);
  await page.waitForFunction(() => document.querySelectorAll(".micro").length === 2);
  assert.deepEqual(await page.$$eval(".micro", (l) => l.map((e) => [e.dataset.carpeta, e.dataset.audios])), [[m1, "2"], [audio2, "1"]]);
  assert.equal(await page.locator(".tarjeta-mic").count(), 0, "the folder is no longer chosen by hand");
  assert.equal(await page.locator(".camara").count(), 1, "a recorder is no camera");
  consultas.length = 0;
  await page.click('button[data-accion="analizar"]');
  await page.waitForSelector('.cabecera-proyecto h1:text-is("otra-micros")');
  const escritas = () => consultas.filter((a) => ["camaras", "audio", "reloj", "crear"].includes(a[0]));
  await esperar(async () => escritas().length > 0, 30000);
  // Two groups from different folders: the larger one goes, with its list; the cameras did not change.
  const [audio, ...resto] = escritas();
  assert.deepEqual(resto, []);
  assert.deepEqual(audio.slice(0, 5), ["audio", "--proyecto", p, "--carpeta", m1]);
  assert.equal(audio[5], "--archivos");
  assert.deepEqual(JSON.parse(audio[6]).sort(), ["ZOOM0001/a.wav", "ZOOM0001/b.wav"]);
  assert.deepEqual(audio.slice(7), ["--frases", frases_de(p)]);
  // The engine holds the list now, and the state reports it back.
  const e = await esperar(async () => estado_de(p).microfonos?.archivos ? estado_de(p) : null, 30000);
  assert.deepEqual(e.microfonos.archivos.sort(), [path.join(m1, "ZOOM0001", "a.wav"), path.join(m1, "ZOOM0001", "b.wav")]);
  await esperar(async () => pid_del_trabajo(p) === null, 120000);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("la lista de cámaras: la carpeta de micrófonos se quita y se suelta otra en su zona, que se ilumina al pasar", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const { p, dir, m1 } = await proyecto_con_micros("lista-micros");
  const m2 = await grabadora(path.join(dir, "M2"), ["d.wav"]);
  const { contexto, page, errores, consultas } = await a_la_mesa(url, p);
  await page.keyboard.press("Control+1");
  await page.waitForSelector('[data-pantalla="camaras"]');
  await page.waitForSelector(`.tarjeta-mic[data-carpeta="${m1}"][data-audios="2"]`);
  await page.waitForSelector('.camara-ok');
  assert.equal(await page.isDisabled('button[data-accion="guardar"]'), true, "nothing changed");
  await page.click('button[data-accion="quitar-mic"]');
  await page.waitForSelector('[data-soltar="microfonos"]');
  await page.waitForSelector('button[data-accion="guardar"]:not([disabled])');
  // A drag from the window: over the zone the zone lights up, elsewhere the list, leaving neither.
  const caja = await page.locator('[data-soltar="microfonos"]').boundingBox();
  const zona = { x: Math.round(caja.x + caja.width / 2), y: Math.round(caja.y + caja.height / 2) };
  const titulo = await page.locator('[data-pantalla="camaras"] header h2').boundingBox();
  const luces = () => page.evaluate(() => [Boolean(document.querySelector(".soltar-mic.encima")), Boolean(document.querySelector(".camaras-proyecto.soltando"))]);
  await ventana(page, { tipo: "encima", ...zona });
  await page.waitForSelector(".soltar-mic.encima");
  assert.deepEqual(await luces(), [true, false]);
  await ventana(page, { tipo: "encima", x: Math.round(titulo.x + 5), y: Math.round(titulo.y + titulo.height / 2) });
  await page.waitForSelector(".camaras-proyecto.soltando");
  assert.deepEqual(await luces(), [false, true]);
  await ventana(page, { tipo: "salir" });
  await page.waitForSelector(".camaras-proyecto:not(.soltando)");
  assert.deepEqual(await luces(), [false, false]);
  await ventana(page, { tipo: "soltar", rutas: [m2], ...zona });
  await page.waitForSelector(`.tarjeta-mic[data-carpeta="${m2}"][data-audios="1"]`);
  assert.equal(await page.locator(".camara").count(), 1, "the zone's drop is no camera");
  consultas.length = 0;
  await page.click('button[data-accion="guardar"]');
  await esperar(async () => consultas.some((a) => a[0] === "audio"), 30000);
  // Only the microphones changed: no `camaras`, the new folder with the project's phrases.
  assert.deepEqual(consultas.filter((a) => ["camaras", "audio"].includes(a[0])), [["audio", "--proyecto", p, "--carpeta", m2, "--frases", frases_de(p)]]);
  // The order is seen as it leaves: the engine's answer comes after.
  await esperar(async () => estado_de(p).microfonos?.carpeta === m2, 30000);
  // The analysis the save started ends before the folder is cleared.
  await esperar(async () => pid_del_trabajo(p) === null, 120000);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("volver a analizar: si la carpeta de micrófonos elegida no se puede listar, no se suma nada y «Volver a intentar» la lee", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const { p, dir, m1 } = await proyecto_con_micros("otra-no-leida");
  const audio2 = await grabadora(path.join(dir, "Audio2"), ["c.wav"]);
  const { contexto, page, errores } = await a_la_mesa(url, p);
  await page.click('[data-pantalla="mesa"] button:text-is("Volver a analizar")');
  await page.waitForSelector(`[data-pantalla="nuevo"][data-otra="${p}"]`);
  await page.waitForSelector(`.tarjeta-mic[data-carpeta="${m1}"][data-audios="2"]`);
  // The project's folder grows past what a listing takes (20,000 media files) after it was counted.
  const relleno = path.join(m1, "relleno");
  fs.mkdirSync(relleno);
  for (let i = 0; i <= 20000; i += 500) {
    await Promise.all(Array.from({ length: Math.min(500, 20001 - i) }, (_, k) => fs.promises.writeFile(path.join(relleno, `${i + k}.mp4`), "")));
  }
  await page.evaluate((r) => window.quelmora.soltar(r), [audio2]);
  await page.waitForSelector('.problema[data-problema="noSeLeyo"]');
  assert.equal(await page.textContent(".problema b"), "No se pudo leer lo que soltaste.");
  assert.equal(await page.textContent(".problema p"), "Nada se sumó y nada se perdió. Revisa que el disco siga conectado.");
  // Nothing of the drop came in and the folder is still the one chosen.
  assert.equal(await page.locator(".micro").count(), 0);
  assert.equal(await page.locator(`.tarjeta-mic[data-carpeta="${m1}"]`).count(), 1);
  assert.equal(await page.locator(".camara").count(), 1);
  // Back to its size, the same drop read again joins both.
  fs.rmSync(relleno, { recursive: true });
  await page.click('.problema button:text-is("Volver a intentar")');
  await page.waitForFunction(() => document.querySelectorAll(".micro").length === 2);
  assert.deepEqual(await page.$$eval(".micro", (l) => l.map((e) => e.dataset.carpeta)), [m1, audio2]);
  assert.equal(await page.locator(".problema").count(), 0);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("la lista de cámaras: su zona dice si hay cámaras, «Elegir carpeta…» suma varias y lo soltado encima entra como cámara", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const p = await fondo.proyecto("lista-zona", 3);
  await fondo.motor(["analizar", "--proyecto", p]);
  const camA = path.join(path.dirname(p), "CamA"), camB = path.join(path.dirname(p), "CamB"), camC = path.join(path.dirname(p), "CamC");
  await fondo.clip(path.join(camB, "B0001.mp4"), 2);
  await fondo.clip(path.join(camC, "C0001.mp4"), 2);
  const { contexto, page, errores, consultas } = await a_la_mesa(url, p);
  // The folder dialog's double: what it was asked, answered with two folders.
  const dialogos = await doble_dialogo(page, () => [camA, camB]);
  await page.keyboard.press("Control+1");
  await page.waitForSelector('[data-pantalla="camaras"] .camara-ok');
  const zona = '[data-pantalla="camaras"] .soltar-camara';
  assert.equal(await page.textContent(`${zona} b`), "Suelta aquí otra carpeta de cámara");
  await page.click(`.camara[data-carpeta="${camA}"] button[data-quitar]`);
  await page.waitForSelector(`${zona}.grande`);
  assert.equal(await page.textContent(`${zona} b`), "Suelta aquí una carpeta de cámara");
  assert.equal(await page.isDisabled('button[data-accion="guardar"]'), true, "no camera to save");
  await page.click(`${zona} button:text-is("Elegir carpeta…")`);
  await page.waitForFunction(() => document.querySelectorAll('[data-pantalla="camaras"] .camara-ok').length === 2);
  assert.deepEqual(dialogos.map((o) => [o.directory, o.multiple]), [[true, true]]);
  // A drop over the zone is the list's: the folder comes in as a camera.
  const caja = await page.locator(zona).boundingBox();
  await ventana(page, { tipo: "soltar", rutas: [camC], x: Math.round(caja.x + caja.width / 2), y: Math.round(caja.y + caja.height / 2) });
  await page.waitForFunction(() => document.querySelectorAll('[data-pantalla="camaras"] .camara-ok').length === 3);
  assert.deepEqual(await page.$$eval('[data-pantalla="camaras"] .camara', (l) => l.map((e) => e.dataset.carpeta)), [camA, camB, camC]);
  consultas.length = 0;
  await page.click('button[data-accion="guardar"]');
  await esperar(async () => consultas.some((a) => a[0] === "camaras"), 30000);
  // The camera taken out and put back goes whole, named anew from its folder.
  assert.deepEqual(consultas.find((a) => a[0] === "camaras"),
    ["camaras", "--proyecto", p, "--camara", `CamA=${camA}`, "--camara", `CamB=${camB}`, "--camara", `CamC=${camC}`, "--entera", camA]);
  await esperar(async () => estado_de(p).camaras?.length === 3, 30000);
  await esperar(async () => pid_del_trabajo(p) === null, 120000);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test("el micrófono de un proyecto existente: audio y audio-camara", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const p = await fondo.proyecto("mic-existente", 3);
  await fondo.motor(["analizar", "--proyecto", p]);
  const m1 = await grabadora(path.join(entorno.tmp, "mic-existente", "M1"), ["a.wav"]);
  const { contexto, page, errores, consultas } = await a_la_mesa(url, p);
  const pedidos = await doble_dialogo(page, () => [m1]);
  await page.click('[data-pantalla="mesa"] button:text-is("Volver a analizar")');
  await page.waitForSelector(`[data-pantalla="nuevo"][data-otra="${p}"]`);
  // The project had no recorder: its folder is chosen in the block, and the camera audio switched on.
  await page.click('button[data-accion="sumar-mic"]');
  await page.click('[data-soltar="microfonos"]');
  await page.waitForSelector(`.tarjeta-mic[data-carpeta="${m1}"][data-audios="1"]`);
  assert.equal(pedidos.length, 1);
  await page.check('input[name="audio-camara"]');
  consultas.length = 0;
  await page.click('button[data-accion="analizar"]');
  await page.waitForSelector('.cabecera-proyecto h1:text-is("mic-existente")');
  const escritas = () => consultas.filter((a) => ["camaras", "audio", "audio-camara", "reloj"].includes(a[0]));
  await esperar(async () => escritas().some((a) => a[0] === "audio-camara"), 30000);
  // The microphone first, then the camera audio; the cameras did not change.
  assert.deepEqual(escritas().map((a) => a.slice(0, 3)), [["audio", "--proyecto", p], ["audio-camara", "--proyecto", p]]);
  assert.deepEqual(escritas()[0].slice(3, 5), ["--carpeta", m1]);
  assert.deepEqual(escritas()[1], ["audio-camara", "--proyecto", p]);
  // The engine holds both: the state names the folder, the manifest the switch.
  const e = await esperar(async () => estado_de(p).microfonos?.carpeta ? estado_de(p) : null, 30000);
  assert.equal(e.microfonos.carpeta, m1);
  assert.equal(JSON.parse(fs.readFileSync(path.join(p, "proyecto.json"), "utf8")).audio_camara, true);
  await esperar(async () => pid_del_trabajo(p) === null, 120000);
  // Set up again with the switch off: only `audio-camara --quitar` goes. The project's step stays
  // open while it works; its table comes back once the cut after the analysis is built.
  await page.waitForFunction((d) => {
    const r = window.quelmora.seguimiento.job_table.get(d);
    return r?.comando === "armar" && r.fin && document.querySelector('[data-pantalla="mesa"]');
  }, p, { timeout: 120000 });
  await page.click('[data-pantalla="mesa"] button:text-is("Volver a analizar")');
  await page.waitForSelector(`[data-pantalla="nuevo"][data-otra="${p}"]`);
  assert.equal(await page.isChecked('input[name="audio-camara"]'), true);
  await page.uncheck('input[name="audio-camara"]');
  consultas.length = 0;
  await page.click('button[data-accion="analizar"]');
  await esperar(async () => escritas().length > 0, 30000);
  assert.deepEqual(escritas(), [["audio-camara", "--proyecto", p, "--quitar"]]);
  await esperar(async () => JSON.parse(fs.readFileSync(path.join(p, "proyecto.json"), "utf8")).audio_camara === false, 30000);
  await esperar(async () => pid_del_trabajo(p) === null, 120000);
  assert.deepEqual(errores, []);
  await contexto.close();
});
});
