// Speeches on the table in Debian's Chromium against quelmora-banco and the real engine, from the
// engine's own candidates file: the speeches panel answered with the arrow keys and the mouse
// (the decisions reach the engine and come back in its next table revision), and an audio file
// linked to a speech clip through the file dialog, not found, then aligned by hand.
import { it as test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { juntas, config, omitir, entorno, banco_comun, esperar, abrir, fondo, ejecutar, grabar_consultas, modelo, entrarMesa, doble_dialogo } from "./banco.mjs";

const texto = (page, sel) => page.locator(sel).first().textContent();

// A clip of 4 s with a steady tone, so the link search has sound to compare.
async function conTono(ruta) {
  fs.mkdirSync(path.dirname(ruta), { recursive: true });
  await ejecutar("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4",
    "-f", "lavfi", "-i", "sine=f=440:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", ruta]);
}

async function proyecto(nombre, hacer = (v) => fondo.clip(v, 4)) {
  const dir = path.join(entorno.tmp, nombre);
  const videos = ["a", "b", "c"].map((n) => path.join(dir, "CamA", `${n}.mp4`));
  for (const v of videos) await hacer(v);
  const p = path.join(dir, "p");
  await fondo.motor(["crear", "--proyecto", p, "--nombre", nombre, "--camara", `A=${path.join(dir, "CamA")}`, "--sin-transcribir"]);
  await fondo.motor(["analizar", "--proyecto", p]);
  // Candidates the engine cannot be made to find on demand: its own file, as its probe writes it.
  const candidatos = videos.map((v, i) => ({ video_file: v, file_name: path.basename(v), speech_duration: 4, strong: i !== 1, transcript_excerpt: `parte ${i}` }));
  // The first speech's picture, a frame of its clip inside the project folder.
  const miniatura = path.join(p, "miniaturas", "a.jpg");
  fs.mkdirSync(path.dirname(miniatura), { recursive: true });
  await ejecutar("ffmpeg", ["-nostdin", "-loglevel", "error", "-i", videos[0], "-frames:v", "1", "-vf", "scale=160:-2", miniatura]);
  candidatos[0].thumbnail = miniatura;
  fs.writeFileSync(path.join(p, "speech_candidates.json"), JSON.stringify({ candidates: candidatos }));
  // Answered beforehand, so the project opens on its table.
  const dec = { [videos[0]]: true, [videos[1]]: false, [videos[2]]: true };
  await fondo.motor(["decidir-discursos", "--proyecto", p, "--decisiones", JSON.stringify(dec)]);
  await fondo.motor(["armar", "--proyecto", p]);
  return { p, videos };
}

// Each test has its own project and page on the file's one bridge: they run side by side.
juntas("discursos en la mesa", 3, () => {

test("el panel de discursos: teclas, ratón y decisiones que vuelven del motor", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const { p: dir, videos } = await proyecto("Discursos");
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  await entrarMesa(page, dir);
  if (await page.locator(".m-guia").count()) await page.keyboard.press("Escape");

  await page.keyboard.press("d");
  await page.waitForSelector("#discursosPanel");
  assert.equal(await texto(page, "#discursosTitulo"), "Discursos");
  assert.equal(await page.locator("#confirmarSugeridos").count(), 0);
  const filas = () => page.$$eval(".dc-fila", (l) => l.map((f) => [f.dataset.discurso, f.dataset.estado, f.classList.contains("dc-act")]));
  assert.deepEqual(await filas(), [[videos[0], "si", true], [videos[1], "no", false], [videos[2], "si", false]]);
  assert.equal(await texto(page, ".dc-fila .dc-mic"), "Audio de cámara, sin micrófono aparte");
  // The first row shows its picture through the table's media address; the others an empty frame.
  await esperar(async () => page.$eval(`.dc-fila[data-discurso="${videos[0]}"] img.m-miniatura`, (i) => i.complete && i.naturalWidth === 160), 30000);
  assert.equal(await page.locator(`.dc-fila[data-discurso="${videos[1]}"] img.m-miniatura`).count(), 0);
  const estados = async () => (await filas()).map((f) => f[1]);
  const activos = async () => (await filas()).map((f) => f[2]);
  // The rows follow the model on the next frame.
  const llegan = async (leer, esperado) => {
    await esperar(async () => JSON.stringify(await leer()) === JSON.stringify(esperado), 5000).catch(() => {});
    assert.deepEqual(await leer(), esperado);
  };

  const decisiones = () => consultas.filter((c) => c.args[0] === "decidir-discursos").map((c) => JSON.parse(c.args[c.args.indexOf("--decisiones") + 1]));
  const clipActual = () => modelo(page, dir, "return m.lugarDelCabezal()?.a ?? null;");
  const rutaDe = async (a) => (a === null ? null : modelo(page, dir, `return m.datos.archivos[${a}].ruta;`));

  // A click on a row makes it active and plays it; then left says no to the active speech, down
  // moves to the next and plays it, right says yes.
  await page.click(`.dc-fila[data-discurso="${videos[0]}"] .dc-cabeza`);
  assert.equal(await rutaDe(await clipActual()), videos[0]);
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowDown");
  assert.equal(await rutaDe(await clipActual()), videos[1]);
  await page.keyboard.press("ArrowRight");
  await llegan(estados, ["no", "si", "si"]);
  // Up on the first speech keeps it active and plays it again.
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowUp");
  await llegan(activos, [true, false, false]);
  assert.equal(await rutaDe(await clipActual()), videos[0]);
  // Undo takes back the last answer.
  await page.keyboard.press("Control+z");
  await llegan(estados, ["no", "no", "si"]);

  // A decision button makes its speech active without playing it.
  await page.click(`.dc-fila[data-discurso="${videos[2]}"] .dc-no`);
  await llegan(estados, ["no", "no", "no"]);
  await llegan(activos, [false, false, true]);
  assert.equal(await rutaDe(await clipActual()), videos[0]);
  await page.screenshot({ path: path.join(config.capturas, "mesa-discursos-es.png") });

  // Every answer reached the engine by video path, in order, and comes back in its next revision,
  // after which the table holds no answer of its own.
  // A busy engine lets the queue fold answers given meanwhile into one write, the last per video
  // winning: the writes are the answers' runs in order.
  const respuestas = [[videos[0], false], [videos[1], true], [videos[1], false], [videos[2], false]];
  const tramos = (lista) => {
    let i = 0;
    for (const d of lista) {
      let k = 1;
      for (; i + k <= respuestas.length; ++k) {
        const junto = Object.fromEntries(respuestas.slice(i, i + k));
        if (JSON.stringify(Object.entries(junto).sort()) === JSON.stringify(Object.entries(d).sort())) break;
      }
      if (i + k > respuestas.length) return -1;
      i += k;
    }
    return i;
  };
  await esperar(async () => tramos(decisiones()) === respuestas.length, 180000).catch(() => {});
  assert.equal(tramos(decisiones()), respuestas.length, JSON.stringify(decisiones()));
  await esperar(async () => modelo(page, dir, `return m.discTocados.size === 0 && m.datos.discursos.map((d) => d.estado).join() === "no,no,no";`), 180000)
    .catch(async (e) => {
      const visto = await modelo(page, dir, "return JSON.stringify([m.datos.rev, [...m.discTocados], m.datos.discursos.map((d) => d.estado)]);");
      throw new Error(`${e.message}: ${visto} ${JSON.stringify(consultas.map((c) => c.args[0]))}`);
    });

  // A keyboard answer while a text field has the focus does not reach the speeches.
  await page.evaluate(() => { const c = document.createElement("input"); c.id = "campoPrueba"; document.body.append(c); });
  await page.click("#discursosTitulo");
  await page.focus("#campoPrueba");
  await page.keyboard.press("ArrowLeft");
  await llegan(estados, ["no", "no", "no"]);
  assert.deepEqual(errores, []);
  // The writes still in the queue finish before the project folder goes.
  await page.evaluate((d) => window.quelmora.tablas.de(d).cola.esperar(), dir);
  await contexto.close();
});

const RARO = "<img src=x onerror=window.pwned=1>.wav";

test("enlazar un audio por el diálogo: no se encuentra, se alinea a mano y se usa ese punto", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const { p: dir, videos } = await proyecto("Enlace", conTono);
  const wav = path.join(path.dirname(dir), RARO);
  await ejecutar("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "anoisesrc=color=pink:duration=10:amplitude=0.3", "-ar", "48000", wav]);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  // The file dialog's double: records what it was asked and answers with the WAV.
  const dialogos = await doble_dialogo(page, () => wav);
  await entrarMesa(page, dir);
  const a = await modelo(page, dir, `return m.datos.archivos.findIndex((x) => x.ruta === ${JSON.stringify(videos[0])});`);
  await page.click(`.fila-clip[data-clip="${a}"]`);
  await page.click("#accEnlazar");

  await esperar(async () => page.locator("#tlEnlace").count(), 60000);
  assert.equal(dialogos.length, 1);
  assert.equal(dialogos[0].title, "Elige el audio de este clip");
  assert.equal(dialogos[0].multiple, false);
  assert.equal(dialogos[0].directory, false);
  assert.deepEqual(dialogos[0].filters.map((f) => f.name), ["Audio"]);
  assert.ok(["wav", "WAV", "flac", "FLAC", "aiff"].every((e) => dialogos[0].filters[0].extensions.includes(e)));
  const busqueda = consultas.find((c) => c.args[0] === "enlazar-audio");
  assert.deepEqual(busqueda.args, ["enlazar-audio", "--proyecto", dir, "--archivo", wav, "--clip", videos[0]]);
  assert.equal(await texto(page, "#tlEnlace span"),
    `No se encontró «a.mp4» en «${RARO}»: la voz no lo confirma en ningún lugar del archivo. No se cambió nada.`);
  assert.equal(await page.evaluate(() => window.pwned), undefined);

  // "Alinear a mano" opens the waves of the clip and the file, from the starting point.
  await page.click('#tlEnlace button:has-text("Alinear a mano")');
  await page.waitForSelector(".m-alinear");
  assert.equal(await page.locator("#tlEnlace").count(), 0);
  assert.equal(await texto(page, ".m-alinear-cabeza b"), `Alinear «${RARO}» con «a.mp4»`);
  assert.equal(await texto(page, ".m-corrido"), "En el punto de partida");
  await esperar(async () => consultas.some((c) => c.args[0] === "enlazar-audio" && c.args.includes("--ondas")), 30000);
  await page.waitForSelector(".m-onda-nota", { state: "detached", timeout: 60000 });
  assert.ok(await modelo(page, dir, "return m.alinear.ondas.cam.length > 0 && m.alinear.ondas.audio.length > 0;"));
  const corrido = (esperado) => page.waitForFunction((e) => document.querySelector(".m-corrido")?.textContent === e, esperado, { timeout: 5000 });
  await page.keyboard.press("ArrowRight");
  await corrido("Corrido +1 cuadro (+0,040 s)");
  await page.keyboard.press("Shift+ArrowLeft");
  await corrido("Corrido −9 cuadros (−0,360 s)");
  await page.click('.m-alinear button:has-text("+10")');
  await page.keyboard.press("ArrowRight");
  await corrido("Corrido +2 cuadros (+0,080 s)");
  await page.screenshot({ path: path.join(config.capturas, "mesa-alinear-es.png") });

  // "Usar este punto" links the file by hand there; the next revision shows the link.
  await page.click('.m-alinear button:has-text("Usar este punto")');
  assert.equal(await page.locator(".m-alinear").count(), 0);
  const poner = await esperar(async () => consultas.find((c) => c.args[0] === "enlazar-audio" && c.args.includes("--poner")), 30000);
  assert.deepEqual(JSON.parse(poner.args[poner.args.indexOf("--poner") + 1]), [{ clip: videos[0], audio: wav, pos_s: 0.08, modo: "a mano" }]);
  await esperar(async () => modelo(page, dir, `return m.datos.enlazados.some((e) => e.a === ${a} && e.modo === "a mano");`), 60000);
  assert.equal(await page.locator("#accEnlazar").count(), 0);
  assert.deepEqual(errores, []);
  // The writes still in the queue finish before the project folder goes.
  await page.evaluate((d) => window.quelmora.tablas.de(d).cola.esperar(), dir);
  await contexto.close();
});

test("un archivo de discursos marcados que no se puede leer: el aviso de Revisar lo nombra", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco_comun();
  const { p: dir } = await proyecto("Ilegible");
  fs.writeFileSync(path.join(dir, "firolento.json"), '{"discursos": [');
  await fondo.motor(["armar", "--proyecto", dir]);
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  await entrarMesa(page, dir);
  await page.click("#revisarBtn");
  const aviso = page.locator('#revisarPanel .m-aviso[data-codigo="discursos_ilegibles"]');
  // The panel's notices come with the table's data, which may arrive after the click.
  await aviso.first().waitFor({ timeout: 60000 });
  assert.equal(await aviso.count(), 1);
  assert.equal(await aviso.locator("b").textContent(), "firolento.json: no se pudo leer una parte de los discursos que marcaste");
  assert.equal(await aviso.locator("p").textContent(),
    "Esos discursos no entran al corte y el archivo quedó como estaba, sin borrar nada. Envíanos el registro desde Ayuda.");
  assert.equal(fs.readFileSync(path.join(dir, "firolento.json"), "utf8"), '{"discursos": [');
  assert.deepEqual(errores, []);
  // The writes still in the queue finish before the project folder goes.
  await page.evaluate((d) => window.quelmora.tablas.de(d).cola.esperar(), dir);
  await contexto.close();
});
});
