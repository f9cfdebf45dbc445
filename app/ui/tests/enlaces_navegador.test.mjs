// A hand link the cut cannot use, in Debian's Chromium against quelmora-banco and the real engine:
// the engine leaves it out of the cut and says so, and the table tells it in its review list and
// where links are made; screenshots kept.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco, abrir, entrarMesa, esperar, modelo, fondo, ejecutar, CAMARAS_REALES } from "./banco.mjs";

// A recording of `segundos` at `ruta`, as a recorder writes one.
const grabacion = (ruta, segundos) => ejecutar("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
  "-t", String(segundos), "-ac", "1", "-c:a", "pcm_s16le", ruta]);

test("un enlace a mano que el corte no puede usar se dice en la lista de revisión y donde se enlaza", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const dir = await fondo.armarConNombres("enlaces", "Enlaces a mano");
  const sonido = path.join(entorno.tmp, "enlaces", "ZOOM H6");
  fs.mkdirSync(sonido, { recursive: true });
  const [uno, dos] = ["ZOOM0001.WAV", "ZOOM0002.WAV"].map((n) => path.join(sonido, n));
  await grabacion(uno, 8);
  await grabacion(dos, 8);
  // The user linked a recording by hand to the first clip; then its card was taken away.
  const clip = path.join(entorno.tmp, "enlaces", CAMARAS_REALES[0], "C0001.MP4");
  await fondo.motor(["enlazar-audio", "--proyecto", dir, "--poner", JSON.stringify([{ clip, audio: uno, pos_s: 0, modo: "a mano" }])]);
  fs.rmSync(uno);
  await fondo.motor(["armar", "--proyecto", dir]);

  const contexto = await entorno.navegador.newContext({ viewport: { width: 1280, height: 860 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  await entrarMesa(page, dir);
  await page.click("#revisarBtn");
  const aviso = page.locator('#revisarPanel .m-aviso[data-codigo="enlace_inutil"]');
  await aviso.waitFor();
  assert.equal(await aviso.locator("b").textContent(), "ZOOM0001.WAV: el corte no puede usar su enlace");
  assert.equal(await aviso.locator("p").textContent(),
    "Lo enlazaste a C0001.MP4, pero el audio no está en su lugar (¿disco desconectado?). Enlázalo otra vez desde el visor.");
  // It leads to the clip it was linked to.
  await aviso.click();
  const a = await modelo(page, dir, `return m.datos.archivos.findIndex((x) => x.ruta === ${JSON.stringify(clip)});`);
  await esperar(() => page.evaluate((a) => document.querySelector(`.fila-clip[data-clip="${a}"]`)?.classList.contains("m-activo"), a), 10000);
  await page.screenshot({ path: path.join(config.capturas, "enlace-inutil-revisar.png") });
  await page.click('#revisarPanel [aria-label^="Cerrar"]');

  // Linking another recording to another clip: the engine's answer names the unusable link again,
  // and the table says it over the timeline, once the notice of this link (a tone is found in no
  // clip) is put away.
  const otro = await modelo(page, dir, `return m.datos.archivos.findIndex((x) => x.n === "C0002.MP4");`);
  await modelo(page, dir, `m.enlazarAudio([${otro}], ${JSON.stringify(dos)}); return null;`);
  await page.waitForSelector("#tlEnlace, #tlInutiles", { timeout: 60000 });
  if (await page.locator("#tlEnlace").count()) await page.click("#tlEnlace button:has-text('Cerrar')");
  const linea = page.locator('#tlInutiles[data-codigo="enlace_inutil"]');
  await linea.waitFor({ timeout: 10000 });
  assert.match(await linea.textContent(), /^ZOOM0001\.WAV: el corte no puede usar su enlace Lo enlazaste a C0001\.MP4, pero el audio no está en su lugar/);
  await page.screenshot({ path: path.join(config.capturas, "enlace-inutil-mesa.png") });
  await linea.locator("button").click();
  await page.waitForSelector("#tlInutiles", { state: "detached", timeout: 10000 });
  assert.deepEqual(errores, []);
  await contexto.close();
});
